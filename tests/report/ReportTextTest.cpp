/*
 * Tests, with no database or web server, of the report's text handling: the locale-dependent time
 * stamp, how text splits into words for spelling, the spell engine with a learned-words file, the
 * correction window and live underlining over a RichTextBox, and the rich-text tool bar, whose
 * formatting must keep its look through reportHtml and still give HtmlToPlainText its text. The
 * Spelling fixture gives each test a fresh engine over a custom dictionary in its own temporary
 * folder.
 */
#include "data/HtmlToPlainText.h"
#include "report/core/ReportHtml.h"
#include "report/core/ReportTimeStamp.h"
#include "report/core/SpellEngine.h"
#include "report/gui/RichTextToolBar.h"
#include "report/gui/SpellHighlighter.h"
#include "report/gui/TSpellCheckForm.h"
#include "ui/Dialogs.h"
#include "ui/RichTextBox.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

// Lets gtest print QString values as quoted text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace talma;
using namespace talma::report;

namespace {

TEST(ReportTimeStamp, FourDigitYearAndNoTimeZoneInEveryRegion)
{
    // One afternoon moment, so a 12-hour region shows 2:05:07 PM and the others 14:05:07.
    const QDateTime when(QDate(2009, 3, 14), QTime(14, 5, 7));
    const struct
    {
        QLocale locale;
        const char* stamp;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Date: 3/14/2009 - Time: 2:05:07 PM"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "Date: 14/03/2009 - Time: 14:05:07"},
        {QLocale(QLocale::German, QLocale::Germany), "Date: 14.03.2009 - Time: 14:05:07"},
        {QLocale(QLocale::French, QLocale::France), "Date: 14/03/2009 - Time: 14:05:07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(reportTimeStamp(when, c.locale), QString::fromUtf8(c.stamp));
    }
}

TEST(SpellEngine, WordsSkipDigitsAndKeepInnerApostrophes)
{
    const struct
    {
        const char* text;
        // Each span is a start and a length: "don't" is {0, 5}, "C5" and "3mm" hold digits and
        // give no span, "'quoted'" keeps only the inner six letters from 1, and neither the dash
        // nor the full stop belongs to "Fémur" or "intact".
        QList<WordSpan> words;
    } cases[] = {
        {"don't stop", {{0, 5}, {6, 4}}},
        {"C5 and 3mm", {{3, 3}}},
        {"'quoted'", {{1, 6}}},
        {"Fémur—intact.", {{0, 5}, {6, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wordsOf(QString::fromUtf8(c.text)), c.words);
    }
}

class Spelling : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The learned-words file lives in the fixture's temporary folder, so words added in one
        // test never reach another.
        engine = std::make_unique<SpellEngine>(SpellEngine::defaultDictionary(), customFile());
        // The dictionary comes with the build's packages (hunspell-en-us), so its absence is a fault.
        ASSERT_TRUE(engine->available())
            << "no en_US dictionary at " << SpellEngine::defaultDictionary().toStdString()
            << "; ./run installs the package hunspell-en-us";
    }
    QString customFile() const { return dir.filePath(QStringLiteral("custom.dic")); }

    QTemporaryDir dir;
    std::unique_ptr<SpellEngine> engine;
};

TEST_F(Spelling, LearnedWordsSurviveARestart)
{
    EXPECT_FALSE(engine->isCorrect(QStringLiteral("Talmagram")));
    EXPECT_TRUE(engine->suggestions(QStringLiteral("recieve")).contains(QStringLiteral("receive")));
    ASSERT_TRUE(engine->addToDictionary(QStringLiteral("Talmagram")));
    ASSERT_TRUE(engine->addToDictionary(QStringLiteral("spondylolisthesys")));
    EXPECT_TRUE(engine->isCorrect(QStringLiteral("Talmagram")));

    // A second engine on the same file knows both words, so they were written to the file.
    SpellEngine restarted(SpellEngine::defaultDictionary(), customFile());
    EXPECT_TRUE(restarted.isCorrect(QStringLiteral("Talmagram")));
    EXPECT_TRUE(restarted.isCorrect(QStringLiteral("spondylolisthesys")));
    // A word with a typographic apostrophe is accepted too.
    EXPECT_TRUE(restarted.isCorrect(QStringLiteral("don’t")));
}

// Replace, Ignore and Add walk the box word by word and leave the rest of the text as it was.
TEST_F(Spelling, CorrectionWindowWalksTheBox)
{
    // Collects the texts of dialogs shown while it lives, so the closing message can be checked by
    // kind.
    ui::ScriptedDialogs dialogs;
    ui::RichTextBox box;
    box.loadHtml("<p>The <b>patinet</b> has a <i>fractur</i> of the Talmagram bone.</p><p>Recieve it.</p>");
    TSpellCheckForm window(*engine);
    window.check(&box);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.currentWord(), QStringLiteral("patinet"));
    EXPECT_TRUE(window.currentSuggestions().contains(QStringLiteral("patient")));
    window.Replace(); // the first suggestion
    EXPECT_EQ(window.currentWord(), QStringLiteral("fractur"));
    // Ignore leaves "fractur" in the text, as the plain text checked below shows.
    window.Ignore();
    EXPECT_EQ(window.currentWord(), QStringLiteral("Talmagram"));
    window.AddToDictionary();
    EXPECT_EQ(window.currentWord(), QStringLiteral("Recieve"));
    // Corrects the last unknown word; with none left the window hides and reports completion.
    window.Replace();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(dialogs.texts(ui::Dialogs::Kind::Information),
              QStringList{QStringLiteral("The spelling check is complete.")});
    EXPECT_EQ(box.plainText(),
              QStringLiteral("The patient has a fractur of the Talmagram bone.\nReceive it."));
    // The replacement keeps the bold around the word.
    EXPECT_TRUE(box.html().contains(QStringLiteral("font-weight:700;\">patient<")));
    EXPECT_TRUE(engine->isCorrect(QStringLiteral("Talmagram")));
}

TEST_F(Spelling, LiveCheckingUnderlinesWithoutChangingTheText)
{
    ui::RichTextBox box;
    box.loadHtml("<p>good wrd here</p>");
    SpellHighlighter live(*engine, nullptr);
    live.setDocument(box.document());
    live.rehighlight();
    const QList<QTextLayout::FormatRange> marks = box.document()->firstBlock().layout()->formats();
    ASSERT_EQ(marks.size(), 1);
    // In "good wrd here" only "wrd" is marked: it starts after "good " at 5 and is 3 long.
    EXPECT_EQ(marks.first().start, 5);
    EXPECT_EQ(marks.first().length, 3);
    EXPECT_EQ(marks.first().format.underlineStyle(), QTextCharFormat::WaveUnderline);
    // The underline lives in the layout's formats, not in the text, so the document stays
    // unmodified.
    EXPECT_FALSE(box.document()->isModified());
    live.setDocument(nullptr);
    EXPECT_TRUE(box.document()->firstBlock().layout()->formats().isEmpty());
}

// What the tool bar formats is stored as HTML that reads back into the box with the same text
// and look (and from then on as the same HTML), and gives the sheet its plain text.
TEST(RichTextToolBar, FormattingSurvivesTheStoredHtml)
{
    ui::RichTextBox box;
    // A fixed size, copied to the second box, so the two grabs compare images of equal size.
    box.resize(400, 200);
    RichTextToolBar bar(&box, QStringLiteral("ResultText1"), QStringLiteral("Results"));
    box.loadHtml("<p>Plain start</p><p>Second line</p>");
    QTextCursor c(box.document());
    // Selects from the start to the end of the first word, "Plain".
    c.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    box.setTextCursor(c);
    bar.bold()->trigger();
    bar.italic()->trigger();
    bar.underline()->trigger();
    bar.fontSize()->setCurrentText(QStringLiteral("14"));
    // Setting the combo's text does not send textActivated, which QComboBox sends only for user
    // choices, so the test emits it to run the tool bar's handler; the same holds for activated
    // below.
    emit bar.fontSize()->textActivated(QStringLiteral("14"));
    bar.fontColour()->setCurrentIndex(bar.fontColour()->findText(QStringLiteral("Red")));
    emit bar.fontColour()->activated(bar.fontColour()->currentIndex());
    // The cursor moves into "Second line" with no selection, so the paragraph fill goes to that
    // paragraph.
    c.movePosition(QTextCursor::NextBlock);
    box.setTextCursor(c);
    bar.paragraphColour()->setCurrentIndex(bar.paragraphColour()->findText(QStringLiteral("Yellow")));
    emit bar.paragraphColour()->activated(bar.paragraphColour()->currentIndex());
    box.moveCursor(QTextCursor::Start);

    EXPECT_EQ(RichTextToolBar::fontSizes().first(), 8);
    const QString html = reportHtml(box.html());
    for (const char* piece : {"font-weight:700", "font-style:italic", "text-decoration: underline",
                              "font-size:14pt", "color:#ff0000", "background-color:#ffff00"})
        EXPECT_TRUE(html.contains(QLatin1String(piece))) << piece;
    // The stored HTML carries its formatting inline, with no style block.
    EXPECT_FALSE(html.contains(QLatin1String("<style")));

    ui::RichTextBox again;
    again.resize(box.size());
    again.loadHtml(html.toUtf8());
    EXPECT_EQ(again.plainText(), box.plainText());
    // Loading the stored HTML gives the same text and the same pixels.
    EXPECT_EQ(again.grab().toImage(), box.grab().toImage());
    ui::RichTextBox third;
    third.loadHtml(reportHtml(again.html()).toUtf8());
    // After one pass through reportHtml the HTML no longer changes.
    EXPECT_EQ(reportHtml(third.html()), reportHtml(again.html()));

    const QString plain = HtmlToPlainText(html);
    EXPECT_TRUE(plain.contains(QStringLiteral("Plain start"))) << plain.toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("Second line"))) << plain.toStdString();

    // Taking the fill away leaves no fill behind.
    c.movePosition(QTextCursor::End);
    box.setTextCursor(c);
    // The cursor at the end sits in the filled paragraph; entry 0 of the paragraph colours takes
    // the fill away.
    bar.paragraphColour()->setCurrentIndex(0);
    emit bar.paragraphColour()->activated(0);
    EXPECT_FALSE(box.html().contains(QLatin1String("background-color:#ffff00")));
}

} // namespace
