#pragma once

#include <QByteArray>
#include <QString>

namespace talma {

// The plain-text form of a stored report text (HTML from the report editor, or plain text) as
// the report sheet prints it: tags and raw line breaks go, blank runs shrink, six entities are
// turned back. The end of a paragraph, list item or division and a <br> become one line feed (an
// empty paragraph an empty line, none at the very end), so findings keep their own lines. Every
// character other than those passes through untouched, in both forms.
QByteArray HtmlToPlainText(const QByteArray& s);
QString HtmlToPlainText(const QString& s);

} // namespace talma
