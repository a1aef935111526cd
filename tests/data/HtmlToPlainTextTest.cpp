/*
 * Checks HtmlToPlainText against stored report texts. A parameterised suite runs byte-array cases
 * through it, each named for the rule it shows, and a plain test feeds QString input in scripts
 * beyond Latin-1 to show the text form keeps every character.
 */
#include "data/HtmlToPlainText.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char* name;
    QByteArray in;
    QByteArray out;
};
// Lets googletest print a case by its name instead of its bytes in failure messages.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class HtmlToPlainTextCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(HtmlToPlainTextCases, Converts)
{
    const Case& c = GetParam();
    // The case name also goes into the failure message.
    EXPECT_EQ(talma::HtmlToPlainText(c.in), c.out) << c.name;
}

// Test names use the case index, since the case names hold characters googletest does not take in
// test names; the NUL case builds its QByteArray with an explicit length of 8, since a literal
// would end at the NUL, and "&amp;lt;" giving "&lt;" shows each entity is replaced once, in order.
INSTANTIATE_TEST_SUITE_P(
    StoredReportTexts, HtmlToPlainTextCases,
    ::testing::Values(
        Case{"empty", "", ""},
        Case{"two paragraphs print on two lines", "<p>Hello</p>\r\n<p>World</p>", "Hello\nWorld"},
        Case{"a <br> in any spelling is one line break", "a<br>b<BR/>c<br />d<br\n>e", "a\nb\nc\nd\ne"},
        Case{"an empty paragraph as the editor writes it is an empty line",
             "<p>a</p><p style=\"-qt-paragraph-type:empty;\"><br /></p><p>b</p>", "a\n\nb"},
        Case{"a bare empty paragraph is an empty line", "<p>a</p><p></p><p>b</p>", "a\n\nb"},
        Case{"a <br> closing its paragraph counts once", "<p>a<br></p><p>b</p>", "a\nb"},
        Case{"list items are lines", "<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
        Case{"a paragraph inside a division counts once", "<div><p>a</p></div><div>b</div>", "a\nb"},
        Case{"no line break at the very end", "<p>a</p><p></p><br>", "a"},
        Case{"a blank before a paragraph end goes", "<p>a </p><p>b</p>", "a\nb"},
        Case{"other tags break nothing", "<pre>a</pre><link>b<body>c</span>d</br0>e", "abcde"},
        Case{"raw line feeds still go", "a\nb\rc", "abc"},
        Case{"blank before a tag goes, blank after it stays", "a <b> b", "a b"},
        Case{"blank before a tag keeps two words apart", "a <b>b</b>", "a b"},
        Case{"blank before a run of tags and a line break", "x </span>\r\n<span>y", "x y"},
        Case{"blank before a tag and a blank after it give one", "a <i> <b>b", "a b"},
        Case{"blank before a tag at either end goes", " <p>a </p>", "a"},
        Case{"blank before a line break goes with it", "a \nb", "ab"},
        Case{"a run of blanks keeps its last", "a    b\t\tc", "a b\tc"},
        Case{"a single leading blank stays", " a", " a"},
        Case{"entities are turned back in order, once", "&amp;lt;", "&lt;"},
        Case{"nbsp is turned last", "&amp;nbsp;", " "},
        Case{"all six entities", "&quot;&apos;&gt;&lt;&amp;x&nbsp;y", "\"'><&x y"},
        Case{"upper-case and numeric entities stay", "&AMP; &#160;", "&AMP; &#160;"},
        Case{"a lone < swallows up to the next >", "a < b > c", "a c"},
        Case{"a lone < swallows to the end", "x < y", "x"},
        Case{"8-bit characters pass", "caf\xe9 \xb0", "caf\xe9 \xb0"},
        Case{"a NUL ends the scan", QByteArray("ab\0<p>cd", 8), "ab"},
        Case{"plain text stays", "No acute findings.", "No acute findings."}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

// The text form keeps every character: names and words in any script come out as they went in.
TEST(HtmlToPlainText, TextFormKeepsCharactersBeyondLatin1)
{
    // QString input and expected output, in Latin-1, Greek, Polish, Vietnamese and a character
    // beyond the Basic Multilingual Plane.
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("<b>Ca\u00e9</b>&nbsp;x"), QStringLiteral("Ca\u00e9 x")},
        {QStringLiteral("<p>\u0391\u03ba\u03c4\u03b9\u03bd\u03bf\u03b3\u03c1\u03b1\u03c6\u03af\u03b1 "
                        "\u03b8\u03ce\u03c1\u03b1\u03ba\u03bf\u03c2</p>"),
         QStringLiteral("\u0391\u03ba\u03c4\u03b9\u03bd\u03bf\u03b3\u03c1\u03b1\u03c6\u03af\u03b1 "
                        "\u03b8\u03ce\u03c1\u03b1\u03ba\u03bf\u03c2")},
        {QStringLiteral("<p>Zdj\u0119cie p\u0142uc,  \u017c\u00f3\u0142\u0107 &amp; \u015a\u0106</p>"),
         QStringLiteral("Zdj\u0119cie p\u0142uc, \u017c\u00f3\u0142\u0107 & \u015a\u0106")},
        {QStringLiteral("<p>Ch\u1ee5p X-quang ph\u1ed5i: b\u00ecnh th\u01b0\u1eddng</p>\r\n"),
         QStringLiteral("Ch\u1ee5p X-quang ph\u1ed5i: b\u00ecnh th\u01b0\u1eddng")},
        {QStringLiteral("x \U0001F600<br>y"), QStringLiteral("x \U0001F600\ny")},
    };
    // The expected text goes into the failure message to tell the cases apart.
    for (const auto& c : cases)
        EXPECT_EQ(talma::HtmlToPlainText(c.in), c.out) << c.out.toStdString();
}

} // namespace
