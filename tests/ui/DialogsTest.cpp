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

Seen answerFirstBox(const std::function<void()>& open)
{
    Seen seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        seen.found = true;
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().contains(QLatin1String("img"))) {
                seen.tallestLabel = qMax(seen.tallestLabel, label->sizeHint().height());
                seen.text = label->text();
            }
        }
        box->reject();
    });
    poll.start();
    open();
    return seen;
}

TEST(QtDialogs, ATagInABoxTextIsShownAsTextAndLoadsNothing)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("big.png"));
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
    };
    for (const auto& [kind, open] : kinds) {
        const Seen seen = answerFirstBox(open);
        ASSERT_TRUE(seen.found) << kind;
        EXPECT_EQ(seen.text, text) << kind;
        EXPECT_LT(seen.tallestLabel, 100) << kind << ": the label laid out a picture";
    }
}

} // namespace
