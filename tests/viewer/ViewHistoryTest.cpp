// Keys of the image tools against their buttons, the view history and the contrast presets.
#include "viewer/core/ViewHistory.h"
#include "ToolBench.h"
#include "viewer/core/KeyMap.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <functional>

using namespace talma::viewer;

namespace {

QImage testImage(int seed = 0)
{
    QImage img(160, 90, QImage::Format_Grayscale8);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.scanLine(y)[x] = uchar((3 * x + y + seed) % 256);
    return img;
}

struct Bench : test::ToolBench
{
    Bench()
    {
        view->setImage(testImage());
        host->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }
    void press(const QKeySequence& k)
    {
        // Another bench may have become the active window meanwhile.
        host->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
        QTest::keyClick(host.get(), k[0].key(), k[0].keyboardModifiers());
    }
    ViewState state() const { return tools->viewState(); }
};

// Something for every tool to act on: a rotation to undo, tracks away from 0 to reset.
void prepare(Bench& b)
{
    b.tools->BTFlipv->click();
    b.tools->TrackBar1->setValue(40);
    b.tools->TrackBar6->setValue(32);
}

} // namespace

// Each key of the table's tool part gives the view its button gives, and the key of a button
// is named in its tooltip.
TEST(ToolKeys, EachKeyDoesWhatItsButtonDoes)
{
    for (const KeyEntry& e : keyTable()) {
        if (e.group != KeyGroup::ImageTools || !*e.control)
            continue;
        for (const QKeySequence& k : e.defaults) {
            const std::string what = std::string(e.settingName) + " " + k.toString().toStdString();
            Bench byKey;
            Bench byButton;
            prepare(byKey);
            prepare(byButton);
            const ViewState before = byKey.state();
            byKey.press(k);
            auto* button = byButton.tools->findChild<QAbstractButton*>(QLatin1String(e.control));
            ASSERT_NE(button, nullptr) << what;
            button->click();
            EXPECT_TRUE(byKey.state() == byButton.state()) << what;
            // Pan changes what dragging does, not the view.
            if (e.action != KeyAction::Pan) {
                EXPECT_FALSE(byKey.state() == before) << what << ": the key changed nothing";
            }
            auto* keyed = byKey.tools->findChild<QAbstractButton*>(QLatin1String(e.control));
            EXPECT_EQ(keyed->isChecked(), button->isChecked()) << what;
            EXPECT_TRUE(button->toolTip().contains(k.toString(QKeySequence::NativeText)))
                << what << ": " << button->toolTip().toStdString();
        }
    }
}

// The keys without a button: steps of the tracks and of the zoom, the fit, presets, reset.
TEST(ToolKeys, StepsZoomPresetsAndReset)
{
    Bench b;
    const ViewState first = b.state();
    b.press(QKeySequence(Qt::SHIFT | Qt::Key_Right));
    b.press(QKeySequence(Qt::Key_Left));
    EXPECT_EQ(b.tools->TrackBar1->value(), 16);
    EXPECT_EQ(b.tools->TrackBar6->value(), -16);
    EXPECT_EQ(b.view->displayAdjust().contrast, 16);
    EXPECT_EQ(b.view->displayAdjust().offsets[0], -16);

    const double fitted = b.view->zoom();
    b.press(QKeySequence(Qt::Key_Plus));
    EXPECT_NEAR(b.view->zoom(), fitted * 1.25, 0.01);
    EXPECT_FALSE(b.tools->FitBT->isChecked());
    EXPECT_TRUE(b.tools->ZoomTrack->isEnabled());
    EXPECT_EQ(b.tools->ZoomTrack->value(), qRound(fitted * 12.5));
    b.press(QKeySequence(Qt::Key_Minus));
    EXPECT_NEAR(b.view->zoom(), fitted, 0.01);
    b.press(QKeySequence(Qt::Key_Equal));
    EXPECT_TRUE(b.tools->FitBT->isChecked());
    EXPECT_FALSE(b.tools->ZoomTrack->isEnabled());

    const int steps = b.tools->history().size();
    b.press(QKeySequence(Qt::Key_3));
    const Preset p = KeyMap::defaultPresets()[2];
    EXPECT_EQ(b.tools->TrackBar1->value(), p.contrast);
    EXPECT_EQ(b.tools->TrackBar6->value(), p.brightness);
    EXPECT_EQ(b.view->displayAdjust().contrast, p.contrast);
    EXPECT_EQ(b.tools->history().size(), steps + 1) << "a preset is one step";

    b.press(QKeySequence(Qt::Key_R));
    b.press(QKeySequence(Qt::Key_Space));
    EXPECT_TRUE(b.state() == first) << "reset gives the view the image was first shown with";
    b.press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(b.view->image(), imageops::rotateRight(testImage())) << "and is a step of its own";
}

// Ten changes of every kind walked back to the start and forward again give the same views.
TEST(ViewHistory, TenStepsBackAndForwardGiveTheSameViews)
{
    Bench b;
    auto* tools = b.tools;
    const std::function<void()> changes[] = {
        [&] { tools->FitBT->click(); },            // fit off: the track's raw position
        [&] { tools->ZoomTrack->setValue(5000); }, // zoom 500 %
        [&] {
            b.view->horizontalScrollBar()->setValue(40); // pan, let go of the mouse
            QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                           Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(b.view->viewport(), &up);
            QCoreApplication::processEvents();
        },
        [&] { tools->BTRotation2->click(); },
        [&] { tools->Button7->click(); },
        [&] { tools->BFnegative->click(); },
        [&] { tools->TrackBar1->setValue(48); },
        [&] { tools->TrackBar6->setValue(-32); },
        [&] { tools->Button6->click(); },
        [&] { tools->FitBT->click(); }, // fit on again
    };
    std::vector<ViewState> seen{b.state()};
    for (const auto& change : changes) {
        change();
        seen.push_back(b.state());
        EXPECT_FALSE(seen.back() == seen[seen.size() - 2])
            << "step " << seen.size() - 1 << " changed nothing";
    }
    ASSERT_EQ(tools->history().size(), 11);
    for (int i = 9; i >= 0; --i) {
        b.press(QKeySequence(Qt::CTRL | Qt::Key_Z));
        EXPECT_TRUE(b.state() == seen[static_cast<size_t>(i)]) << "back to " << i;
    }
    b.press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(b.state() == seen[0]) << "the start is the end";
    for (size_t i = 1; i <= 10; ++i) {
        b.press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        EXPECT_TRUE(b.state() == seen[i]) << "forward to " << i;
    }

    // A change after going back drops the views ahead.
    b.press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    b.press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    tools->BTFlipv->click();
    EXPECT_EQ(tools->history().size(), 10);
    EXPECT_FALSE(tools->history().canGoForward());

    // Another image starts anew: nothing to go back to.
    b.view->setImage(testImage(7));
    EXPECT_EQ(tools->history().size(), 1);
    b.press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(b.view->image(), testImage(7));
}

// "Undo" keeps its one-step copy, whatever the history did meanwhile.
TEST(ViewHistory, UndoButtonKeepsItsOwnBehaviour)
{
    Bench b;
    const QImage original = b.view->image();
    b.tools->BTFlipv->click();
    b.tools->Button7->click();
    b.tools->Button4->click();
    EXPECT_EQ(b.view->image(), imageops::rotateRight(original));
    b.tools->Button4->click();
    EXPECT_EQ(b.view->image(), imageops::rotateRight(original)) << "a second Undo changes nothing further";
    // The undo was a step too: going back shows the flipped view again.
    b.press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(b.view->image(), imageops::flipHorizontal(imageops::rotateRight(original)));
}

// A key held down repeats; a repeat of a key that makes new pixels does nothing, one press is one
// change. Keys that only change the drawing (brightness here) still repeat.
TEST(ToolKeys, KeysThatMakePixelsDoNotRepeatWhileHeld)
{
    Bench b;
    b.tools->BFnegative->click(); // an undo copy, so a repeated Undo would show
    auto held = [&b](const QKeySequence& k) {
        b.host->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(b.host.get()));
        const QString text =
            k[0].keyboardModifiers() ? QString() : QKeySequence(k[0].key()).toString().toLower();
        QTest::simulateEvent(b.host->windowHandle(), true, k[0].key(), k[0].keyboardModifiers(), text, true);
        QTest::simulateEvent(b.host->windowHandle(), false, k[0].key(), k[0].keyboardModifiers(), text, true);
    };
    for (KeyAction a : {KeyAction::RotateLeft, KeyAction::RotateRight, KeyAction::FlipVertical,
                        KeyAction::FlipHorizontal, KeyAction::Negative, KeyAction::Undo}) {
        for (const QKeySequence& k : keyEntry(a).defaults) {
            const std::string what = std::string(keyEntry(a).settingName) + " " + k.toString().toStdString();
            const QImage before = b.view->image();
            held(k);
            EXPECT_EQ(b.view->image().cacheKey(), before.cacheKey())
                << what << ": a repeat changed the pixels";
        }
    }
    const int brightness = b.tools->TrackBar6->value();
    held(QKeySequence(Qt::Key_Right));
    EXPECT_EQ(b.tools->TrackBar6->value(), brightness + 16) << "brightness still repeats";
    b.press(QKeySequence(Qt::Key_R));
    EXPECT_EQ(b.view->image().size(), QSize(90, 160)) << "a press still turns";
}

// However many steps, the history holds pictures within its budget, keeps the recent steps and
// still resets to the view the picture was first shown with.
TEST(ViewHistory, ManyTurnsStayWithinTheBudgetAndResetStillGivesTheFirstView)
{
    Bench b;
    QImage picture(800, 600, QImage::Format_Grayscale8); // 480 kB: 200 turns kept were 96 MB
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.scanLine(y)[x] = uchar((x * 7 + y * 3) % 256);
    b.view->setImage(picture);
    const ViewState first = b.state();
    for (int i = 0; i < 300; ++i)
        b.tools->perform(i % 3 == 2 ? KeyAction::FlipVertical : KeyAction::RotateRight);

    // Walked back to its oldest step: the distinct pictures met, beyond the first view's.
    QSet<qint64> seen{picture.cacheKey()};
    qint64 bytes = 0;
    int steps = 0;
    auto count = [&] {
        const QImage& img = b.view->image();
        if (!seen.contains(img.cacheKey())) {
            seen.insert(img.cacheKey());
            bytes += img.sizeInBytes();
        }
    };
    count();
    while (b.tools->history().canGoBack()) {
        b.tools->historyBack();
        count();
        ++steps;
    }
    EXPECT_LE(bytes, ViewHistory::maxBytes);
    EXPECT_GE(steps, 20) << "recent steps stay";
    b.tools->historyForward();
    b.tools->resetView();
    EXPECT_TRUE(b.state() == first);
    EXPECT_EQ(b.view->image().cacheKey(), picture.cacheKey()) << "the very picture first shown";
}
