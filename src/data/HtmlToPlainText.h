#pragma once

#include <QByteArray>
#include <QString>

namespace talma {

// The plain-text form of a stored report text (HTML from the report editor, or plain text) as
// the report sheet prints it: tags and line breaks go, blank runs shrink, six entities are
// turned back. Every character other than those passes through untouched, in both forms.
QByteArray HtmlToPlainText(const QByteArray& s);
QString HtmlToPlainText(const QString& s);

} // namespace talma
