// What a screen reader gets from a label whose text the program changes.
#include "ui/DataLabel.h"
#include "common/widgets/Heard.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using talma::test::HeardChanges;
using talma::test::heardFaults;
using talma::test::heardWell;
using talma::ui::DataLabel;

namespace {

// Each change of the shown text is announced once, with the name the reader then gets; setting
// the same text again announces nothing.
TEST(DataLabel, EveryChangeOfItsTextIsAnnounced)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* status = new DataLabel(QStringLiteral("Download status"), &window);
    status->setObjectName(QStringLiteral("statuslabel"));
    layout->addWidget(status);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Traced: the first text is announced with the label's caption prefixed. Setting the same text
    // again announces nothing. A text that already begins with the caption is announced as it
    // stands, without the caption doubled. The empty text is announced as the caption alone.
    const struct
    {
        const char* shown;
        const char* heard; // nullptr: no announcement
    } steps[] = {
        {"Download completed, please close to continue",
         "Download status: Download completed, please close to continue"},
        {"Download completed, please close to continue", nullptr},
        {"Download status: 3 of 4 images", "Download status: 3 of 4 images"},
        {"", "Download status"},
    };
    HeardChanges changes;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.shown);
        // Cleared at each step, so each check sees only the announcements caused by that step's
        // setText.
        changes.clear();
        status->setText(QString::fromUtf8(step.shown));
        const QStringList announced = changes.announced(status, QAccessible::NameChanged);
        if (!step.heard) {
            EXPECT_TRUE(announced.isEmpty()) << announced.join('|').toStdString();
            continue;
        }
        EXPECT_EQ(announced, QStringList{QString::fromUtf8(step.heard)});
        // The window is rendered with grab() before each heardWell walk, here and in the next
        // test.
        window.grab();
        // After each announced change, the whole window must also pass the fault walk.
        EXPECT_TRUE(heardWell(&window));
    }
}

// The walk names the faults a reader meets: a label heard without its text, a control without a
// name, two controls that speak alike. A caption's closing colon is not spoken.
TEST(DataLabel, TheWalkNamesWhatAReaderMisses)
{
    // spokenForm drops the closing colon and the spaces around it and the & marker. It also folds
    // a line break and its indent into a single space.
    EXPECT_EQ(talma::test::spokenForm(QStringLiteral("Study ID : ")), QStringLiteral("Study ID"));
    EXPECT_EQ(talma::test::spokenForm(QStringLiteral("&Save\n  now:")), QStringLiteral("Save now"));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* caption = new QLabel(QStringLiteral("Your ID : "), &window);
    caption->setObjectName(QStringLiteral("YourIDCaption"));
    // A name equal to the caption's spoken form is not a fault, so this label is absent from the
    // list below.
    caption->setAccessibleName(QStringLiteral("Your ID"));
    auto* hidden = new QLabel(QStringLiteral("A long explanation"), &window);
    hidden->setObjectName(QStringLiteral("Label2"));
    // The label is heard as "About it", which contains none of its shown text, so it is reported.
    hidden->setAccessibleName(QStringLiteral("About it"));
    auto* first = new QPushButton(QStringLiteral("Play"), &window);
    first->setObjectName(QStringLiteral("first"));
    first->setAccessibleName(QStringLiteral("Play dictation"));
    auto* second = new QPushButton(QStringLiteral("Play"), &window);
    second->setObjectName(QStringLiteral("second"));
    second->setAccessibleName(QStringLiteral("Play dictation"));
    // The button has no text and no accessible name, so it has no spoken name.
    auto* nameless = new QPushButton(&window);
    nameless->setObjectName(QStringLiteral("nameless"));
    for (QWidget* w : std::initializer_list<QWidget*>{caption, hidden, first, second, nameless})
        layout->addWidget(w);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.grab();
    // The faults are compared as a whole list and in this order: the nameless control, then the
    // pair that speak alike (in lower case), then the label.
    EXPECT_EQ(heardFaults(&window),
              (QStringList{QStringLiteral("control nameless (QPushButton) has no spoken name"),
                           QStringLiteral("controls first, second all speak \"play dictation\""),
                           QStringLiteral("label Label2 shows \"A long explanation\" but is heard as \"About "
                                          "it\" / \"\" / \"\"")}));
    // Each of these three lines clears one fault. The label's description now carries its text,
    // the second button gets a name of its own, and the nameless button gets a name.
    hidden->setAccessibleDescription(hidden->text());
    second->setAccessibleName(QStringLiteral("Play recording"));
    nameless->setAccessibleName(QStringLiteral("Nameless"));
    EXPECT_TRUE(heardWell(&window));
}

} // namespace
