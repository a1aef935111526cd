// The Qt boxes of the dialog seam with texts that carry values from the database or the network.
#include "ui/Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>

using talma::ui::QtDialogs;

namespace {

// What the first modal box showed: its tallest label, measured as laid out.
struct Seen
{
    bool found = false;
    int tallestLabel = 0;
    QString text;
};

// Opens a box and reports what it showed. open() runs a modal dialog with its own event loop, and
// that loop delivers the 10 ms poll. On its first tick with an active modal dialog, the poll
// records the labels whose text contains "img" and rejects the box, so open() returns. If no modal
// dialog ever becomes active, found stays false.
Seen answerFirstBox(const std::function<void()>& open)
{
    Seen seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before the box is inspected, so a later tick during the reject cannot act on
        // another box.
        poll.stop();
        seen.found = true;
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().contains(QLatin1String("img"))) {
                // A label that laid the text out as rich text would grow to about the 400 px
                // height of the picture. As plain text it stays one line high, far below the
                // test's bound of 100.
                seen.tallestLabel = qMax(seen.tallestLabel, label->sizeHint().height());
                seen.text = label->text();
            }
        }
        // Ending the box ends its modal loop, which lets open() and then answerFirstBox return.
        box->reject();
    });
    // Started before open(), because open() blocks until the box is closed.
    poll.start();
    open();
    return seen;
}

TEST(QtDialogs, ATagInABoxTextIsShownAsTextAndLoadsNothing)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("big.png"));
    // A real picture on disk: if the tag were taken as markup, the label would load it and grow.
    QImage big(400, 400, QImage::Format_RGB32);
    big.fill(Qt::red);
    ASSERT_TRUE(big.save(picture, "PNG"));
    const QString text =
        QStringLiteral("Patient <img src=\"%1\"> not found").arg(QUrl::fromLocalFile(picture).toString());

    QtDialogs boxes;
    const std::pair<const char*, std::function<void()>> kinds[] = {
        {"warning", [&] { boxes.warning(text); }},
        {"confirm", [&] { boxes.confirm(text); }},
        {"information", [&] { boxes.information(text); }},
        {"message", [&] { boxes.message(text); }},
        {"error", [&] { boxes.error(text); }},
        {"input", [&] { boxes.input(text, {}); }},
        {"question", [&] { boxes.question(QStringLiteral("Download confirmation"), text); }},
    };
    for (const auto& [kind, open] : kinds) {
        const Seen seen = answerFirstBox(open);
        ASSERT_TRUE(seen.found) << kind;
        // The label holds the text unchanged, tag included, and not the text with the tag removed.
        EXPECT_EQ(seen.text, text) << kind;
        EXPECT_LT(seen.tallestLabel, 100) << kind << ": the label laid out a picture";
    }
}

// A recorded text breaks its line with a carriage return: the box shows a second line there, as
// laid out and painted, not a blank between the two parts.
TEST(QtDialogs, ACarriageReturnInABoxTextStartsANewLine)
{
    const QString prompt = QStringLiteral("Please type the Fax number\r(example : 19998887777 )");
    QtDialogs boxes;
    const std::pair<const char*, std::function<void()>> kinds[] = {
        {"input", [&] { boxes.input(prompt, {}); }},
        {"confirm", [&] { boxes.confirm(prompt); }},
        {"question", [&] { boxes.question(QStringLiteral("Download confirmation"), prompt); }},
    };
    for (const auto& [kind, open] : kinds) {
        bool found = false;
        int lines = 0;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            // Rendering the box makes its labels lay out as painted, so their size hints and font
            // metrics match the screen.
            box->grab();
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (!label->text().contains(QLatin1String("19998887777")))
                    continue;
                found = true;
                const int line = label->fontMetrics().lineSpacing();
                // Line count by integer division: a label 32 px high at a line spacing of 16 gives
                // 2, and one line gives 1.
                lines = label->sizeHint().height() / line;
                // The box shows a newline in place of the carriage return.
                EXPECT_TRUE(label->text().endsWith(QLatin1String("number\n(example : 19998887777 )")))
                    << kind << ": " << label->text().toStdString();
            }
            box->reject();
        });
        poll.start();
        open();
        EXPECT_TRUE(found) << kind;
        EXPECT_GE(lines, 2) << kind << ": the example is not on a line of its own";
    }
}

} // namespace
