#include "data/HtmlToPlainText.h"

namespace talma {

QByteArray HtmlToPlainText(const QByteArray& s)
{
    QByteArray r;
    if (s.isEmpty())
        return r;
    r.reserve(s.size());
    bool inTag = false;
    const int n = int(s.size());
    for (int i = 0; i < n; ++i) {
        const char ch = s[i];
        if (ch == '\0')
            break;
        const char next = i + 1 < n ? s[i + 1] : '\0';
        if (ch == '\n' || ch == '\r')
            continue;
        if (ch == '<') {
            inTag = true;
            continue;
        }
        if (ch == '>') {
            inTag = false;
            continue;
        }
        if (inTag)
            continue;
        if ((ch == '\t' || ch == ' ') &&
            (next == '\t' || next == '\n' || next == '\r' || next == ' ' || next == '<'))
            continue;
        r.append(ch);
    }
    // Order matters: "&amp;lt;" must come out as "&lt;", not "<".
    r.replace("&quot;", "\"");
    r.replace("&apos;", "'");
    r.replace("&gt;", ">");
    r.replace("&lt;", "<");
    r.replace("&amp;", "&");
    r.replace("&nbsp;", " ");
    return r;
}

QString HtmlToPlainText(const QString& s)
{
    return QString::fromLatin1(HtmlToPlainText(s.toLatin1()));
}

} // namespace talma
