#include "data/HtmlToPlainText.h"

namespace talma {

namespace {

// One scan for both forms. The text form works on the characters themselves: a round trip
// through an 8-bit form would turn every character beyond it into "?".
template <typename Text, typename Char> Text convert(const Text& s, Char (*at)(const Text&, qsizetype))
{
    Text r;
    if (s.isEmpty())
        return r;
    r.reserve(s.size());
    bool inTag = false;
    // A blank in front of a tag is held back rather than dropped: "a <b>b</b>" must not come out
    // as one word. It goes out only between two characters of text, and only where no blank of
    // the text itself stands in for it.
    Char held = Char('\0');
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const Char ch = at(s, i);
        if (ch == '\0')
            break;
        const Char next = i + 1 < n ? at(s, i + 1) : Char('\0');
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
        const bool blank = ch == '\t' || ch == ' ';
        if (blank && next == '<') {
            held = ch;
            continue;
        }
        if (blank && (next == '\t' || next == '\n' || next == '\r' || next == ' '))
            continue;
        if (held != Char('\0') && !blank && !r.isEmpty() && r.back() != ' ' && r.back() != '\t')
            r.append(held);
        held = Char('\0');
        r.append(ch);
    }
    return r;
}

char byteAt(const QByteArray& s, qsizetype i)
{
    return s.at(i);
}

char16_t unitAt(const QString& s, qsizetype i)
{
    return s.at(i).unicode();
}

// Order matters: "&amp;lt;" must come out as "&lt;", not "<".
template <typename Text> Text turnEntities(Text r)
{
    r.replace("&quot;", "\"");
    r.replace("&apos;", "'");
    r.replace("&gt;", ">");
    r.replace("&lt;", "<");
    r.replace("&amp;", "&");
    r.replace("&nbsp;", " ");
    return r;
}

} // namespace

QByteArray HtmlToPlainText(const QByteArray& s)
{
    return turnEntities(convert<QByteArray, char>(s, byteAt));
}

QString HtmlToPlainText(const QString& s)
{
    return turnEntities(convert<QString, char16_t>(s, unitAt));
}

} // namespace talma
