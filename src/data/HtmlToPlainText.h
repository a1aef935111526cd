#pragma once

#include <QByteArray>
#include <QString>

namespace talma {

// The plain-text form of a stored report text (HTML from the report editor, or plain text) as
// the report sheet prints it: tags and line breaks go, blank runs shrink, six entities are
// turned back. Works on 8-bit text, so characters above 127 pass through untouched.
QByteArray HtmlToPlainText(const QByteArray& s);
QString HtmlToPlainText(const QString& s);

} // namespace talma
