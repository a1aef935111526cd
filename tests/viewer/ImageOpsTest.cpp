// Image data operations (quarter turns, flips, negative, undo) through the tool panel's buttons,
// the display settings that must never touch the data, and the Lanczos-3 resampler.
#include "ToolBench.h"
#include "viewer/core/Lanczos.h"
#include "viewer/gui/ImageProcessor.h"
#include "viewer/gui/ImageTools.h"
#include "viewer/gui/ImageView.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QSlider>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

using namespace talma::viewer;

namespace {

// Fills the picture row by row from values. The list must hold w * h entries, because the iterator
// is never checked.
QImage grayFrom(int w, int h, std::initializer_list<int> values)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    auto it = values.begin();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uchar(*it++);
    return img;
}

// 3 x 2, every pixel distinct: any swapped axis or off-by-one shows.
QImage gray3x2()
{
    return grayFrom(3, 2, {10, 20, 30, 40, 50, 60});
}

// Each channel varies with x and y, so every pixel differs: (0,0) is (10, 200, 5) and (2,1) is
// (97, 90, 97).
QImage rgb3x2()
{
    QImage img(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            img.setPixel(x, y, qRgb(10 + x * 40 + y * 7, 200 - x * 30 - y * 50, 5 + x + y * 90));
    return img;
}

// Black where x + y is even and white where it is odd.
QImage checkerboard(int w, int h, QImage::Format format)
{
    QImage img(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, ((x + y) % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return img;
}

using Bench = talma::viewer::test::ToolBench;

// The clicks run in order on a fresh bench, and the result is compared with expected applied to
// the original.
struct OpsCase
{
    const char* name;
    std::vector<std::function<void(ImageTools&)>> clicks;
    std::function<QImage(const QImage&)> expected;
};

// The buttons as these tests use them: BTRotation2 turns counter-clockwise, BTFlipv clockwise,
// Button6 flips top and bottom, Button7 left and right, BFnegative inverts and Button4 undoes.
void ccw(ImageTools& t)
{
    t.BTRotation2->click();
}
void cw(ImageTools& t)
{
    t.BTFlipv->click();
}
void vflip(ImageTools& t)
{
    t.Button6->click();
}
void hflip(ImageTools& t)
{
    t.Button7->click();
}
void neg(ImageTools& t)
{
    t.BFnegative->click();
}
void undo(ImageTools& t)
{
    t.Button4->click();
}

QImage same(const QImage& i)
{
    return i;
}

} // namespace

TEST(ImageOps, QuarterTurnsMovePixelsExactly)
{
    // Counter-clockwise: (x, y) of a W-wide image goes to (y, W-1-x).
    //  10 20 30        30 60
    //  40 50 60   ->   20 50
    //                  10 40
    EXPECT_EQ(imageops::rotateLeft(gray3x2()), grayFrom(2, 3, {30, 60, 20, 50, 10, 40}));
    // Clockwise, (x, y) goes to (H-1-y, x). With H = 2, the 10 at (0,0) lands at (1,0).
    EXPECT_EQ(imageops::rotateRight(gray3x2()), grayFrom(2, 3, {40, 10, 50, 20, 60, 30}));

    const QImage rgb = rgb3x2();
    const QImage left = imageops::rotateLeft(rgb);
    ASSERT_EQ(left.size(), QSize(2, 3));
    // Checks the counter-clockwise rule pixel by pixel on colour: source (x, y) is found at (y,
    // W-1-x).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(left.pixel(y, 3 - 1 - x), rgb.pixel(x, y)) << x << "," << y;
}

class ImageOpsSequence : public ::testing::TestWithParam<OpsCase>
{
};

TEST_P(ImageOpsSequence, ButtonsGiveKnownPixels)
{
    // Each case runs on gray and on RGB, each time with a new bench so no undo copy or history
    // carries over.
    for (const QImage& original : {gray3x2(), rgb3x2()}) {
        Bench b;
        b.view->setImage(original);
        for (const auto& click : GetParam().clicks)
            click(*b.tools);
        EXPECT_EQ(b.view->image(), GetParam().expected(original)) << (original.depth() == 8 ? "gray" : "rgb");
    }
}

// Undo keeps a single step: it takes back only the last operation, and a second undo finds nothing
// left.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageOpsSequence,
    ::testing::Values(
        OpsCase{"ccw_then_cw_is_identity", {ccw, cw}, same},
        OpsCase{"cw_then_ccw_is_identity", {cw, ccw}, same},
        OpsCase{"four_ccw_are_identity", {ccw, ccw, ccw, ccw}, same},
        OpsCase{"two_ccw_equal_two_cw",
                {ccw, ccw},
                [](const QImage& i) { return imageops::rotateRight(imageops::rotateRight(i)); }},
        OpsCase{
            "vflip_swaps_top_and_bottom", {vflip}, [](const QImage& i) { return i.mirrored(false, true); }},
        OpsCase{
            "hflip_swaps_left_and_right", {hflip}, [](const QImage& i) { return i.mirrored(true, false); }},
        OpsCase{"negative_is_255_minus_v",
                {neg},
                [](const QImage& i) {
                    // On Grayscale8, r, g and b are equal, so this gives 255 - v.
                    QImage o = i.copy();
                    for (int y = 0; y < o.height(); ++y)
                        for (int x = 0; x < o.width(); ++x) {
                            const QRgb p = i.pixel(x, y);
                            o.setPixel(x, y, qRgb(255 - qRed(p), 255 - qGreen(p), 255 - qBlue(p)));
                        }
                    return o;
                }},
        OpsCase{
            "undo_after_rotation_and_flip_restores_only_the_flip", {ccw, vflip, undo}, imageops::rotateLeft},
        OpsCase{"second_undo_changes_nothing", {ccw, vflip, undo, undo}, imageops::rotateLeft},
        OpsCase{"undo_without_copy_does_nothing", {undo}, same},
        OpsCase{"undo_of_negative", {neg, undo}, same}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageOps, FlipsOnKnownPixels)
{
    EXPECT_EQ(imageops::flipHorizontal(gray3x2()), grayFrom(3, 2, {30, 20, 10, 60, 50, 40}));
    EXPECT_EQ(imageops::flipVertical(gray3x2()), grayFrom(3, 2, {40, 50, 60, 10, 20, 30}));
}

TEST(ImageOps, UndoCopyGoesWithThePictureItWasTakenOf)
{
    Bench b;
    const QImage first = gray3x2();
    b.view->setImage(first);
    b.tools->BTRotation2->click();
    const QImage other = rgb3x2();
    b.view->setImage(other);
    // Loading another picture drops the undo copy of the first. An Undo click then changes
    // nothing.
    EXPECT_FALSE(b.proc->canUndo());
    b.tools->Button4->click();
    EXPECT_EQ(b.view->image(), other) << "the first picture never comes back under another";

    // An emptied view (another patient being loaded) drops it too.
    b.tools->BTRotation2->click();
    // The clear drops the copy taken of the rotation, so after reloading, Undo leaves the picture
    // unturned.
    b.view->clear();
    b.view->setImage(first);
    b.tools->Button4->click();
    EXPECT_EQ(b.view->image(), first);

    // The tools' own steps keep it: the history walks back and forth, then "Undo" still works.
    b.tools->BTFlipv->click();
    b.tools->historyBack();
    b.tools->historyForward();
    b.tools->Button4->click();
    EXPECT_EQ(b.view->image(), first);
}

TEST(ImageOps, DisplaySettingsNeverTouchImageDataOrUndoCopy)
{
    Bench b;
    const QImage original = rgb3x2();
    b.view->setImage(original);
    // The visible rendering before any setting is changed, to compare against later.
    const QImage plain = b.view->renderVisible();
    b.tools->BFnegative->click();
    const QImage negated = b.view->image();

    // TrackBar1 sets the contrast and TrackBar6 the offset, as the reads of displayAdjust below
    // show.
    b.tools->TrackBar1->setValue(120);
    b.tools->TrackBar6->setValue(-40);
    EXPECT_EQ(b.view->image(), negated);
    // The undo copy is still the picture from before the negative. The settings made no copy of
    // their own.
    EXPECT_EQ(b.proc->undoCopy(), original);
    EXPECT_NE(b.view->renderVisible(), plain) << "the settings must show on screen";

    // Undo restores the data but not the settings; they also stay for the next image.
    b.tools->Button4->click();
    EXPECT_EQ(b.view->image(), original);
    b.view->setImage(gray3x2());
    EXPECT_EQ(b.view->displayAdjust().contrast, 120);
    // The single offset applies to all three channels.
    EXPECT_EQ(b.view->displayAdjust().offsets, (std::array<int, 3>{-40, -40, -40}));
    EXPECT_EQ(b.view->image(), gray3x2());
}

TEST(DisplayLut, ZeroIsIdentityOffsetsShiftContrastSpreads)
{
    // displayLut takes the contrast first and the offset second.
    const auto id = displayLut(0, 0);
    const auto bright = displayLut(0, 15);
    const auto dark = displayLut(0, -15);
    const auto more = displayLut(64, 0);
    const auto less = displayLut(-64, 0);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(id[size_t(v)], v);
        // Offsets clamp at the ends: v = 250 plus 15 gives 255.
        EXPECT_EQ(bright[size_t(v)], std::min(255, v + 15));
        EXPECT_EQ(dark[size_t(v)], std::max(0, v - 15));
        // Away from mid grey with positive contrast, towards it with negative.
        EXPECT_GE(std::abs(more[size_t(v)] - 127.5), std::abs(v - 127.5) - 0.5) << v;
        EXPECT_LE(std::abs(less[size_t(v)] - 127.5), std::abs(v - 127.5) + 0.5) << v;
    }
    EXPECT_EQ(more[0], 0);
    EXPECT_EQ(more[255], 255);
    // Mid grey is 127.5, and 100 lies below it, so more contrast pushes it further down.
    EXPECT_LT(more[100], 100);
    EXPECT_GT(less[10], 10);
    // Dragging builds contrast up without limit: the table must stay sane there too.
    const auto huge = displayLut(3000, 0);
    EXPECT_EQ(huge[0], 0);
    EXPECT_EQ(huge[255], 255);
}

TEST(Lanczos, ConstantStaysConstant)
{
    struct Size
    {
        QSize from, to;
    };
    // The sizes cover shrinking, enlarging, changing one axis only, and shrinking to 1x1.
    for (const auto& s :
         {Size{{40, 30}, {15, 11}}, Size{{7, 5}, {23, 31}}, Size{{64, 64}, {64, 9}}, Size{{3, 2}, {1, 1}}}) {
        QImage gray(s.from, QImage::Format_Grayscale8);
        gray.fill(QColor(77, 77, 77));
        QImage rgb(s.from, QImage::Format_RGB32);
        rgb.fill(qRgb(12, 130, 251));
        for (const QImage& src : {gray, rgb}) {
            const QImage out = lanczosScale(src, s.to);
            ASSERT_EQ(out.size(), s.to);
            // The result keeps the source format.
            EXPECT_EQ(out.format(), src.format());
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x)
                    ASSERT_EQ(out.pixel(x, y), src.pixel(0, 0)) << x << "," << y << " " << s.to.width();
        }
    }
}

TEST(Lanczos, HalvingACheckerboardGivesMidGrey)
{
    for (auto format : {QImage::Format_Grayscale8, QImage::Format_RGB32}) {
        // Each output pixel averages a 2x2 block with two black and two white pixels, which is
        // 127.5, within 1.
        const QImage out = lanczosScale(checkerboard(32, 24, format), QSize(16, 12));
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = out.pixel(x, y);
                EXPECT_NEAR(qRed(p), 127.5, 1.0) << x << "," << y;
                EXPECT_NEAR(qBlue(p), 127.5, 1.0) << x << "," << y;
            }
    }
}

TEST(Lanczos, PartEqualsCropOfWhole)
{
    // The view resamples only what is visible; that must match the whole picture's pixels.
    QImage src(37, 29, QImage::Format_Grayscale8);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            src.scanLine(y)[x] = uchar((x * 37 + y * y * 11) % 256);
    for (const QSize scaled : {QSize(370, 290), QSize(13, 10)}) {
        const QImage whole = lanczosScale(src, scaled);
        // For 370x290, part is QRect(123, 72, 185, 145); for 13x10 it is QRect(4, 2, 6, 5).
        const QRect part(scaled.width() / 3, scaled.height() / 4, scaled.width() / 2, scaled.height() / 2);
        EXPECT_EQ(lanczosResample(src, scaled, part), whole.copy(part)) << scaled.width();
    }
}

namespace {

// Address space for `extra` bytes beyond what the process holds now; later allocations past it fail
// the way they do on a machine out of memory.
void limitAddressSpace(qint64 extra)
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    statm.open(QIODevice::ReadOnly);
    // The first field of statm is the process's total size in pages.
    const qint64 pages = statm.readAll().split(' ').value(0).toLongLong();
    const rlim_t limit = rlim_t(pages * sysconf(_SC_PAGESIZE) + extra);
    const rlimit r{limit, limit};
    // The soft and hard limits are both set, so the child cannot raise its limit again.
    setrlimit(RLIMIT_AS, &r);
}

} // namespace

// Out of memory, an operation gives no picture (instead of writing through one that was never
// allocated), and the tool leaves the shown picture as it was. Runs in a child process, whose
// memory bound goes with it.
TEST(ImageOpsMemory, AnOperationWithoutMemoryForItsResultChangesNothing)
{
    // The threadsafe style runs the death test in a newly started copy of the test binary, not a
    // fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QImage big(7000, 5000, QImage::Format_RGB32); // 140 MB
            big.fill(Qt::gray);
            ImageView view;
            view.setImage(big);
            ImageProcessor proc(&view);
            big = QImage();
            limitAddressSpace(64 * 1024 * 1024);
            int failures = 0;
            for (QImage (*op)(const QImage&) :
                 {&imageops::rotateLeft, &imageops::rotateRight, &imageops::flipHorizontal,
                  &imageops::flipVertical, &imageops::negative})
                failures += op(view.image()).isNull() ? 0 : 1;
            failures += lanczosScale(view.image(), QSize(6000, 6000)).isNull() ? 0 : 1;
            proc.rotate(90);
            failures += view.image().size() == QSize(7000, 5000) ? 0 : 1;
            failures += proc.canUndo() ? 1 : 0;
            std::_Exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}
