#include "data/HtmlToPlainText.h"

namespace talma {

namespace {

// What a tag means for the lines of the printed text: a line break, the end of a paragraph, the
// end of a block that holds paragraphs or text (a list item, a division), or nothing.
enum class Mark { None, LineBreak, ParagraphEnd, BlockEnd };

// The tag's text between "<" and ">"; only its name counts, and names are ASCII.
Mark markOf(const QByteArray& tag)
{
    qsizetype i = 0;
    const qsizetype n = tag.size();
    auto skipBlanks = [&] {
        while (i < n && (tag.at(i) == ' ' || tag.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    const bool closing = i < n && tag.at(i) == '/';
    if (closing)
        ++i;
    QByteArray name;
    while (i < n && ((tag.at(i) >= 'a' && tag.at(i) <= 'z') || (tag.at(i) >= 'A' && tag.at(i) <= 'Z')))
        name.append(tag.at(i++));
    // A name must end the word: "<pre>" and "<link>" are no paragraph and no break.
    if (i < n && tag.at(i) != ' ' && tag.at(i) != '\t' && tag.at(i) != '/')
        return Mark::None;
    name = name.toLower();
    if (name == "br")
        return Mark::LineBreak;
    if (!closing)
        return Mark::None;
    if (name == "p")
        return Mark::ParagraphEnd;
    if (name == "li" || name == "div")
        return Mark::BlockEnd;
    return Mark::None;
}

QByteArray latin1(const QByteArray& s)
{
    return s;
}

QByteArray latin1(const QString& s)
{
    return s.toLatin1();
}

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
    // The printed report keeps its paragraphs and line breaks apart. What went out last decides
    // whether a closing tag adds a line: a paragraph ending right after its own <br> (how the
    // editor writes an empty paragraph) adds none, and a list item or division adds one only after
    // text, so a paragraph inside it does not count twice.
    enum class Last { Words, LineBreak, Block } last = Last::Block;
    Text tag;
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
            tag.clear();
            continue;
        }
        if (ch == '>') {
            if (!inTag)
                continue;
            inTag = false;
            const Mark mark = markOf(latin1(tag));
            bool breakLine = false;
            if (mark == Mark::LineBreak)
                breakLine = true;
            else if (mark == Mark::ParagraphEnd)
                breakLine = last != Last::LineBreak;
            else if (mark == Mark::BlockEnd)
                breakLine = last == Last::Words;
            if (breakLine) {
                r.append(Char('\n'));
                held = Char('\0');
            }
            if (mark == Mark::LineBreak)
                last = Last::LineBreak;
            else if (mark != Mark::None)
                last = Last::Block;
            continue;
        }
        if (inTag) {
            tag.append(ch);
            continue;
        }
        const bool blank = ch == '\t' || ch == ' ';
        if (blank && next == '<') {
            held = ch;
            continue;
        }
        if (blank && (next == '\t' || next == '\n' || next == '\r' || next == ' '))
            continue;
        if (held != Char('\0') && !blank && !r.isEmpty() && r.back() != ' ' && r.back() != '\t' &&
            r.back() != '\n')
            r.append(held);
        held = Char('\0');
        r.append(ch);
        last = Last::Words;
    }
    // Every line feed left in the text ends a paragraph or is a <br>: one at the very end would
    // only add an empty line under the field.
    while (!r.isEmpty() && r.back() == '\n')
        r.chop(1);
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
