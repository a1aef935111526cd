// The tool panel's controls and their quirks: zoom/fit, tracks and resets, drag brightness and
// contrast, pan, popup menu, shortcuts; and the view's caching of its scaled picture.
#include "viewer/gui/ImageTools.h"
#include "ToolBench.h"
#include "viewer/gui/ImageProcessor.h"
#include "viewer/gui/ImageView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>
#include <set>

using namespace talma::viewer;

namespace {

// 200 x 100 in a 600 x 500 view: fitting gives 300 %, unlike any zoom the track can mean.
QImage wideImage()
{
    // The value (x + 2y) mod 256 differs between row y and row 99 - y and between column x and
    // column 199 - x, so a vertical or horizontal flip changes this picture.
    QImage img(200, 100, QImage::Format_Grayscale8);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.scanLine(y)[x] = uchar((x + 2 * y) % 256);
    return img;
}

struct Bench : talma::viewer::test::ToolBench
{
    // Each test builds its own bench, and the view already holds the 200 x 100 picture, so with
    // fit on every test starts at 300 %.
    Bench() { view->setImage(wideImage()); }

    // A mouse move over the view as the window system delivers it.
    void move(int screenX, Qt::MouseButtons buttons = Qt::LeftButton,
              Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The local point stays fixed and only the screen x changes between calls. The drag steps
        // expected below therefore follow the screen position: move(500) and then move(600) give
        // +15, not the lowering that two equal positions would give.
        const QPointF local(100, 100);
        // A move event carries no triggering button, so the held buttons go only in the buttons
        // argument.
        QMouseEvent ev(QEvent::MouseMove, local, QPointF(screenX, 300), Qt::NoButton, buttons, mods);
        QApplication::sendEvent(view->viewport(), &ev);
    }
    // The first offset is where both the brightness track (TrackBar6) and a plain left drag land,
    // so it is read back from the view rather than from the track.
    int offset() const { return view->displayAdjust().offsets[0]; }
    int contrast() const { return view->displayAdjust().contrast; }
};

} // namespace

TEST(ImageTools, ControlsAsGiven)
{
    Bench b;
    struct Track
    {
        const char* name;
        int min, max, pos, tick;
    };
    // The zoom track holds ten times the percentage (1234 gives 123.4 %). Brightness and contrast
    // run from -255 to 255 around 0.
    for (const Track& t : {Track{"ZoomTrack", 100, 5000, 100, 1000}, Track{"TrackBar1", -255, 255, 0, 16},
                           Track{"TrackBar6", -255, 255, 0, 16}}) {
        auto* s = b.tools->findChild<QSlider*>(t.name);
        ASSERT_NE(s, nullptr) << t.name;
        EXPECT_EQ(s->minimum(), t.min) << t.name;
        EXPECT_EQ(s->maximum(), t.max) << t.name;
        EXPECT_EQ(s->value(), t.pos) << t.name;
        EXPECT_EQ(s->tickInterval(), t.tick) << t.name;
        // The zoom track starts enabled although "Fit" is checked.
        EXPECT_TRUE(s->isEnabled()) << t.name;
        EXPECT_FALSE(s->accessibleName().isEmpty()) << t.name;
    }

    struct Button
    {
        const char* name;
        const char* caption;
    };
    std::set<QString> keys;
    for (const Button& c : {Button{"FitBT", "Fit"}, Button{"BTRotation2", "<<<"}, Button{"BTFlipv", ">>>"},
                            Button{"Button6", "V.Flip"}, Button{"Button7", "H. Flip"},
                            Button{"Button4", "Undo"}, Button{"BTPan", ""}, Button{"BFnegative", "Negative"},
                            Button{"Button5", "Reset"}, Button{"Button8", "Reset"}}) {
        auto* w = b.tools->findChild<QAbstractButton*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->text(), QString::fromUtf8(c.caption)) << c.name;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << c.name;
        // Each button has a matching action on the view, named after the button plus "Key". Its
        // shortcut must appear in the button's tooltip, and the set makes the test fail if two
        // buttons share a key.
        auto* action = b.view->findChild<QAction*>(QString::fromUtf8(c.name) + "Key");
        ASSERT_NE(action, nullptr) << c.name;
        // NativeText gives the key in the form a tooltip shows it, which is what contains()
        // compares against.
        const QString key = action->shortcut().toString(QKeySequence::NativeText);
        EXPECT_FALSE(key.isEmpty()) << c.name;
        EXPECT_TRUE(w->toolTip().contains(key)) << c.name << " " << w->toolTip().toStdString();
        EXPECT_TRUE(keys.insert(key).second) << "shortcut used twice: " << key.toStdString();
    }
    EXPECT_TRUE(b.tools->FitBT->isChecked());
    EXPECT_TRUE(b.tools->BTPan->isCheckable());
    EXPECT_FALSE(b.tools->BTPan->isChecked());
    EXPECT_TRUE(b.tools->BTPan->toolTip().startsWith(QStringLiteral("Pan ")));

    QStringList labels;
    for (auto* l : b.tools->findChildren<QLabel*>())
        labels << l->text();
    // contains() matches the whole label, so "Flip " must keep its trailing space.
    for (const char* text : {"Zoom", "Rotation", "Flip ", "Contrast", "Brightness"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;

    QStringList items;
    for (auto* a : b.tools->PopupMenu1->actions())
        items << a->text();
    // The order matters: popupFit triggers the first action and relies on it being "Fit".
    EXPECT_EQ(items, QStringList({"Fit", "Rotation", "V. Flip", "H. Flip", "Hide Tools", "Display Tools",
                                  "Create a CD"}));
}

struct ZoomCase
{
    const char* name;
    std::vector<std::function<void(ImageTools&)>> steps;
    // Zero and above give a percentage. A negative value is replaced by fitZoom() read after the
    // steps have run.
    double zoom; // < 0: the fitted zoom
    bool trackEnabled;
    bool fitChecked;
};

class ZoomFit : public ::testing::TestWithParam<ZoomCase>
{
};

namespace {
void uncheckFit(ImageTools& t)
{
    t.FitBT->setChecked(false);
}
void checkFit(ImageTools& t)
{
    t.FitBT->setChecked(true);
}
// pos is captured by value, so each table row keeps its own track position after track() returns.
std::function<void(ImageTools&)> track(int pos)
{
    return [pos](ImageTools& t) { t.ZoomTrack->setValue(pos); };
}
void popupFit(ImageTools& t)
{
    t.PopupMenu1->actions().at(0)->trigger();
}
} // namespace

TEST_P(ZoomFit, TrackAndFitSemantics)
{
    Bench b;
    // The picture is 200 x 100 and the view 600 x 500, so the fit is min(600/200, 500/100) =
    // min(3, 5), which is 300 %.
    ASSERT_DOUBLE_EQ(b.view->fitZoom(), 300.0);
    ASSERT_DOUBLE_EQ(b.view->zoom(), 300.0) << "a new image is fitted while fit is on";
    for (const auto& step : GetParam().steps)
        step(*b.tools);
    const double expected = GetParam().zoom < 0 ? b.view->fitZoom() : GetParam().zoom;
    EXPECT_DOUBLE_EQ(b.view->zoom(), expected);
    EXPECT_EQ(b.tools->ZoomTrack->isEnabled(), GetParam().trackEnabled);
    EXPECT_EQ(b.tools->FitBT->isChecked(), GetParam().fitChecked);
}

// With fit off, moving the track gives its value divided by ten (1000 gives 100 %). Unchecking fit
// takes the track's raw value instead (100 at start, 1000 after track(1000)). With fit on, the
// track does not change the zoom. The popup "Fit" fits and disables the track but leaves the check
// box unchecked, and later track moves then have no effect.
INSTANTIATE_TEST_SUITE_P(
    Table, ZoomFit,
    ::testing::Values(
        ZoomCase{"fit_off_then_track_to_1000_is_100_percent", {uncheckFit, track(1000)}, 100, true, false},
        ZoomCase{"unchecking_fit_with_track_at_1000_is_1000_percent",
                 {track(1000), uncheckFit},
                 1000,
                 true,
                 false},
        ZoomCase{"unchecking_fit_at_start_takes_the_raw_100", {uncheckFit}, 100, true, false},
        ZoomCase{"track_with_fit_on_leaves_the_fitted_zoom", {track(2500)}, -1, true, true},
        ZoomCase{"track_divides_by_ten", {uncheckFit, track(1234)}, 123.4, true, false},
        ZoomCase{"checking_fit_again_fits_and_disables_track",
                 {uncheckFit, track(2500), checkFit},
                 -1,
                 false,
                 true},
        ZoomCase{"popup_fit_leaves_the_check_box", {uncheckFit, track(2500), popupFit}, -1, false, false},
        ZoomCase{"after_popup_fit_the_track_shows_no_effect",
                 {uncheckFit, popupFit, track(3000)},
                 -1,
                 false,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageTools, ToolActionsRefitOnlyWhileFitIsOn)
{
    Bench b;
    b.tools->BTRotation2->click(); // 100 x 200 now: fits at min(600/100, 500/200)
    EXPECT_DOUBLE_EQ(b.view->zoom(), 250.0);
    b.tools->FitBT->setChecked(false);
    // With fit off, the flip keeps the 100 % that unchecking fit set and does not refit.
    b.tools->BTFlipv->click();
    EXPECT_DOUBLE_EQ(b.view->zoom(), 100.0);
}

TEST(ImageTools, ResetOnTrackAtZeroChangesNothingAfterDrag)
{
    Bench b;
    QSignalSpy brightnessFired(b.tools->TrackBar6, &QSlider::valueChanged);
    // A fresh drag compares with x = 0, so 500 is a step right: +15.
    b.move(500);
    ASSERT_EQ(b.offset(), 15);
    EXPECT_EQ(b.tools->TrackBar6->value(), 0) << "dragging does not move the track";
    // Button8 resets brightness by setting TrackBar6 to 0. The track is already at 0, so no signal
    // fires and the dragged 15 stays.
    b.tools->Button8->click();
    EXPECT_EQ(b.offset(), 15);
    EXPECT_EQ(brightnessFired.count(), 0) << "setting a track to its own position fires nothing";

    b.move(500, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(b.contrast(), 3);
    // Button5 is the contrast reset. TrackBar1 is already at 0, so the shift-drag's 3 stays.
    b.tools->Button5->click();
    EXPECT_EQ(b.contrast(), 3);

    // Track and drag overwrite each other; Reset leaves the drag value, so the next step goes on from it.
    b.tools->TrackBar6->setValue(40);
    EXPECT_EQ(b.offset(), 40);
    b.tools->Button8->click();
    EXPECT_EQ(b.offset(), 0);
    // The drag value still holds 15 and its last x is 500, so 600 steps right to 30 whatever the
    // track showed.
    b.move(600);
    EXPECT_EQ(b.offset(), 30);
    EXPECT_EQ(b.tools->drag().DragBrightness, 30);
}

// By default the left button is held, with no shift and no pan.
struct Move
{
    int x;
    bool left = true;
    bool shift = false;
    bool pan = false;
};

struct DragCase
{
    const char* name;
    std::vector<Move> moves;
    // The expected DragBrightness, the x that brightness last saw, DragContrast, and the x that
    // contrast last saw.
    int brightness, brightnessX, contrast, contrastX;
};

class DragQuirks : public ::testing::TestWithParam<DragCase>
{
};

TEST_P(DragQuirks, Steps)
{
    DragAdjust d; // fresh, as the window starts
    for (const Move& m : GetParam().moves)
        d.mouseMove(m.x, m.left, m.shift, m.pan);
    EXPECT_EQ(d.DragBrightness, GetParam().brightness);
    EXPECT_EQ(d.DragBrightnessX, GetParam().brightnessX);
    EXPECT_EQ(d.DragContrast, GetParam().contrast);
    EXPECT_EQ(d.DragContrastX, GetParam().contrastX);
}

// With the left button held and pan off, a move compares its x with the last x of its own kind:
// contrast when shift is held, brightness otherwise. Further right adds 15 to brightness or 3 to
// contrast. The same x or further left subtracts as much. Either way the x is stored. For example,
// 500, 600 and 100 with shift give 3, 6 and back to 3. There is no clamp: thirty moves at 0 give
// 30 × -15 = -450. Pan or no left button leaves even the stored x alone.
INSTANTIATE_TEST_SUITE_P(
    Table, DragQuirks,
    ::testing::Values(
        DragCase{"first_step_compares_with_0", {{1}}, 15, 1, 0, 0},
        DragCase{"first_step_far_right_still_adds_once", {{1900}}, 15, 1900, 0, 0},
        DragCase{"at_the_left_edge_lowers", {{0}}, -15, 0, 0, 0},
        DragCase{"right_then_left", {{500}, {400}}, 0, 400, 0, 0},
        DragCase{"right_twice", {{500}, {501}}, 30, 501, 0, 0},
        DragCase{"straight_up_or_down_lowers", {{500}, {500}}, 0, 500, 0, 0},
        DragCase{
            "pan_pressed_changes_nothing", {{500, true, false, true}, {900, true, true, true}}, 0, 0, 0, 0},
        DragCase{"no_left_button_changes_nothing", {{500, false}, {700, false, true}}, 0, 0, 0, 0},
        DragCase{"shift_steps_contrast_by_3",
                 {{500, true, true}, {600, true, true}, {100, true, true}},
                 0,
                 0,
                 3,
                 100},
        DragCase{"each_keeps_its_own_x", {{500}, {400, true, true}}, 15, 500, 3, 400},
        DragCase{"not_limited", std::vector<Move>(30, Move{0}), -450, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageTools, PanModeStaysAndBlocksDragOnlyWhilePressed)
{
    Bench b;
    // Checking pan puts the view into scroll mode with an open hand, and while pan stays checked a
    // drag changes no brightness.
    b.tools->BTPan->click();
    EXPECT_EQ(b.view->mouseMode(), ImageView::MouseMode::Scroll);
    EXPECT_EQ(b.view->viewport()->cursor().shape(), Qt::OpenHandCursor);
    b.move(500);
    EXPECT_EQ(b.offset(), 0);

    // Unchecking pan keeps scroll mode and the cursor, yet the drag adjusts brightness again. The
    // blocking follows the button's check state, not the mouse mode.
    b.tools->BTPan->click(); // released: scroll mode and cursor stay
    EXPECT_EQ(b.view->mouseMode(), ImageView::MouseMode::Scroll);
    EXPECT_EQ(b.view->viewport()->cursor().shape(), Qt::OpenHandCursor);
    b.move(500);
    EXPECT_EQ(b.offset(), 15);
}

TEST(ImageTools, DraggingInScrollModeMovesTheImage)
{
    Bench b;
    b.tools->FitBT->setChecked(false);
    // At 400 % the picture is 800 x 400, wider than the 600-pixel view, so the horizontal scroll
    // bar has room to move.
    b.tools->ZoomTrack->setValue(4000); // 400 %: 800 x 400 in a 600 x 500 view
    b.tools->BTPan->click();
    const int before = b.view->horizontalScrollBar()->value();
    QTest::mousePress(b.view->viewport(), Qt::LeftButton, {}, QPoint(300, 200));
    // The global point comes from mapToGlobal, so local and screen positions agree here. A
    // 40-pixel move to the left raises the scroll value by 40.
    QMouseEvent ev(QEvent::MouseMove, QPointF(260, 200), b.view->viewport()->mapToGlobal(QPointF(260, 200)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b.view->viewport(), &ev);
    QTest::mouseRelease(b.view->viewport(), Qt::LeftButton, {}, QPoint(260, 200));
    EXPECT_EQ(b.view->horizontalScrollBar()->value(), before + 40);
}

TEST(ImageTools, PopupMenuItems)
{
    Bench b;
    QSignalSpy hide(b.tools, &ImageTools::hideToolsRequested);
    QSignalSpy display(b.tools, &ImageTools::displayToolsRequested);
    const QImage original = b.view->image();
    // Looks an item up by its text and gives null when no item has that text.
    auto item = [&](const QString& text) {
        for (auto* a : b.tools->PopupMenu1->actions())
            if (a->text() == text)
                return a;
        return static_cast<QAction*>(nullptr);
    };

    // "Create a CD" leaves the picture as it was.
    item("Create a CD")->trigger();
    EXPECT_EQ(b.view->image(), original);
    item("Rotation")->trigger();
    // Each item acts on the current picture, so the expected result nests one operation inside the
    // next.
    EXPECT_EQ(b.view->image(), imageops::rotateRight(original));
    item("V. Flip")->trigger();
    EXPECT_EQ(b.view->image(), imageops::flipVertical(imageops::rotateRight(original)));
    item("H. Flip")->trigger();
    EXPECT_EQ(b.view->image(),
              imageops::flipHorizontal(imageops::flipVertical(imageops::rotateRight(original))));
    EXPECT_EQ(hide.count() + display.count(), 0);
    item("Hide Tools")->trigger();
    item("Display Tools")->trigger();
    EXPECT_EQ(hide.count(), 1);
    EXPECT_EQ(display.count(), 1);

    // Emitting the view's context-menu signal must open the popup. It is hidden again after the
    // check.
    emit b.view->customContextMenuRequested(QPoint(20, 20));
    EXPECT_TRUE(b.tools->PopupMenu1->isVisible());
    b.tools->PopupMenu1->hide();
}

TEST(ImageTools, ShortcutsWorkAlsoWithThePanelHidden)
{
    Bench b;
    b.host->activateWindow();
    // Key clicks go to the active window, so the host must be active before any shortcut can fire.
    ASSERT_TRUE(QTest::qWaitForWindowActive(b.host.get()));
    const QImage original = b.view->image();
    QTest::keyClick(b.host.get(), Qt::Key_R);
    EXPECT_EQ(b.view->image(), imageops::rotateRight(original));
    QTest::keyClick(b.host.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(b.view->image(), original);

    // The shortcuts are actions on the view, so hiding the tool panel must not stop them.
    b.tools->hide(); // "Hide Tools"
    QTest::keyClick(b.host.get(), Qt::Key_R, Qt::ShiftModifier);
    EXPECT_EQ(b.view->image(), imageops::rotateLeft(original));
    // F toggles fit, which starts checked, so a single press turns it off.
    QTest::keyClick(b.host.get(), Qt::Key_F);
    EXPECT_FALSE(b.tools->FitBT->isChecked());
    QTest::keyClick(b.host.get(), Qt::Key_P);
    EXPECT_TRUE(b.tools->BTPan->isChecked());
}

TEST(ImageView, ScaledPictureIsMadeOncePerZoomNotPerPaint)
{
    Bench b;
    b.view->renderVisible();
    // The count is taken once the first scaled picture exists. Repaints and a brightness change
    // must not add to it.
    const int made = b.view->resampleCount();
    b.view->repaint();
    b.view->renderVisible();
    b.tools->TrackBar1->setValue(50); // a drawing setting: table only
    b.view->renderVisible();
    EXPECT_EQ(b.view->resampleCount(), made);
    b.tools->FitBT->setChecked(false); // 100 %: a plain copy, still counted as a new picture
    b.view->renderVisible();
    EXPECT_EQ(b.view->resampleCount(), made + 1);
}

TEST(ImageView, NewImageShowsAtOnceAndTheLanczosPictureIsWhatStays)
{
    Bench b;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(b.host.get()));
    // Larger than the view, so it is shrunk; a smooth ramp, so both scalings must agree closely
    // wherever the quick one put the pixels in the right place.
    QImage ramp(1500, 900, QImage::Format_Grayscale8);
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < ramp.width(); ++x)
            ramp.scanLine(y)[x] = uchar((x / 2 + y / 3) % 256);
    // The picture is 1500 x 900, larger than the 600 x 500 view, so it is shrunk.
    b.view->setImage(ramp);
    const int made = b.view->resampleCount();

    b.view->viewport()->repaint();
    EXPECT_TRUE(b.view->showsQuickPicture());
    EXPECT_EQ(b.view->resampleCount(), made) << "the first paint of a new image does not wait for Lanczos";
    const QImage quick = b.view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // Running pending events lets the deferred Lanczos scaling finish. It adds exactly one picture
    // and replaces the quick one.
    QTest::qWait(0);
    EXPECT_FALSE(b.view->showsQuickPicture());
    EXPECT_EQ(b.view->resampleCount(), made + 1);
    // renderVisible() returns the picture already made and makes no new one, as the unchanged
    // count below shows.
    const QImage lanczos = b.view->renderVisible();
    EXPECT_EQ(b.view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32), lanczos)
        << "the screen keeps the Lanczos picture";
    EXPECT_EQ(b.view->resampleCount(), made + 1);

    ASSERT_EQ(quick.size(), lanczos.size());
    // The mean absolute gray difference per pixel must stay below 3 on the smooth ramp.
    double diff = 0;
    for (int y = 0; y < quick.height(); ++y)
        for (int x = 0; x < quick.width(); ++x)
            diff += std::abs(qGray(quick.pixel(x, y)) - qGray(lanczos.pixel(x, y)));
    EXPECT_LT(diff / (quick.width() * quick.height()), 3.0)
        << "the quick picture shows the same image in the same place";

    b.view->setZoom(150); // with fit on: the same zoom, nothing new to make
    b.tools->FitBT->setChecked(false);
    // A zoom change repaints without the quick picture. Only a new image is drawn quickly first.
    b.view->viewport()->repaint();
    EXPECT_FALSE(b.view->showsQuickPicture()) << "only a new image is drawn quickly first";
}
