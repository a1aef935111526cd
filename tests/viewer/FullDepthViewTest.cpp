// The image view and its tools on a picture with its full data (the DICOM archive's source):
// the tools act on the data and the window, Undo and the view history give both back, the
// pointer finds the data value under it, and the wheel walks the frames.

#include "ToolBench.h"

#include "dicom/core/ViewWindow.h"

#include <QApplication>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace talma;
using namespace talma::viewer;
using talma::viewer::test::ToolBench;

namespace {

// A CT-like picture of w x h pixels and `frames` frames whose every pixel has its own value
// (frame f, pixel i: -1000 + 100 * i + 7 * f HU), with a header window over all of them.
std::shared_ptr<dicom::Picture> numbered(int w, int h, int frames = 1)
{
    auto p = std::make_shared<dicom::Picture>();
    p->width = w;
    p->height = h;
    p->frames = frames;
    p->modality = QStringLiteral("CT");
    p->intercept = -1024;
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < w * h; ++i)
            p->stored.push_back(24 + 100 * i + 7 * f);
    p->minStored = p->stored.front();
    p->maxStored = p->stored.back();
    const double lo = p->minValue(), hi = p->maxValue();
    p->sopInstanceUid = QStringLiteral("1.2.826.0.1.99");
    p->headerWindows = {{(lo + hi + 1) / 2, hi - lo + 1}};
    return p;
}

// The picture as the archive's source hands it over: its first view, naming its data.
QImage delivered(const std::shared_ptr<dicom::Picture>& p)
{
    QImage shown = dicom::renderDefault(*p, 0);
    shown.setText(QString::fromLatin1(dicom::kPictureKey), dicom::PictureShelf::put(p));
    return shown;
}

// The viewport position of the middle of shown pixel (x, y).
QPoint viewportPosOf(const ImageView& view, int x, int y)
{
    const double z = view.zoom() / 100.0;
    const QSize s = view.scaledSize();
    const QSize vp = view.viewport()->size();
    const QPoint origin((vp.width() - s.width()) / 2, (vp.height() - s.height()) / 2);
    return origin + QPoint(int((x + 0.5) * z), int((y + 0.5) * z));
}

TEST(FullDepthView, GeometryToolsActOnTheDataAndThePointerFindsItsValue)
{
    ToolBench b;
    const auto pic = numbered(5, 3);
    b.view->setImage(delivered(pic));
    ASSERT_TRUE(b.view->hasFullPicture());
    QImage reference = b.view->image();
    ASSERT_EQ(reference, dicom::renderDefault(*pic, 0));

    struct Step
    {
        const char* name;
        std::function<void()> tool;
        QImage (*op)(const QImage&);
    };
    const Step steps[] = {
        {"<<<", [&] { b.tools->BTRotation2->click(); }, &imageops::rotateLeft},
        {"V.Flip", [&] { b.tools->Button6->click(); }, &imageops::flipVertical},
        {">>>", [&] { b.tools->BTFlipv->click(); }, &imageops::rotateRight},
        {"Negative", [&] { b.tools->BFnegative->click(); }, &imageops::negative},
        {"H. Flip", [&] { b.tools->Button7->click(); }, &imageops::flipHorizontal},
        {"<<<", [&] { b.tools->BTRotation2->click(); }, &imageops::rotateLeft},
        {"V.Flip", [&] { b.tools->Button6->click(); }, &imageops::flipVertical},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.tool();
        reference = s.op(reference);
        const QImage& shown = b.view->image();
        ASSERT_EQ(shown.size(), reference.size());
        EXPECT_EQ(shown, reference) << "the same pixels as the tool on the 8-bit picture";
        // Every shown pixel leads back to the data pixel it was drawn from.
        const dicom::Window w = *b.view->shownWindow();
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const std::optional<double> v = b.view->valueAt(viewportPosOf(*b.view, x, y));
                ASSERT_TRUE(v.has_value()) << x << "," << y;
                int level = dicom::windowLevel(*v, w);
                if (b.view->geometry().negative)
                    level = 255 - level;
                EXPECT_EQ(qGray(shown.pixel(x, y)), level) << x << "," << y;
            }
    }
    EXPECT_FALSE(b.view->valueAt(QPoint(-1, -1)).has_value());
}

TEST(FullDepthView, TracksMoveTheWindowAndUndoAndHistoryGiveTheViewBack)
{
    ToolBench b;
    const auto pic = numbered(40, 30);
    b.view->setImage(delivered(pic));
    const dicom::Window header = pic->headerWindows.front();
    ASSERT_EQ(b.view->shownWindow(), header);
    // The 8-bit drawing settings stay out of it: the data is drawn through the window.
    b.tools->TrackBar1->setValue(32);
    b.tools->TrackBar6->setValue(-16);
    const dicom::Window moved = dicom::trackWindow(*pic, header, 32, -16);
    EXPECT_EQ(b.view->shownWindow(), moved);
    EXPECT_EQ(b.view->image(), dicom::renderWindow(*pic, 0, moved));

    // Undo brings back the geometry and leaves the window as the tracks set it.
    b.tools->BTRotation2->click();
    b.tools->TrackBar1->setValue(64);
    const dicom::Window wider = dicom::trackWindow(*pic, header, 64, -16);
    b.tools->Button4->click();
    EXPECT_EQ(b.view->geometry(), FullGeometry{});
    EXPECT_EQ(b.view->shownWindow(), wider);
    EXPECT_EQ(b.view->image(), dicom::renderWindow(*pic, 0, wider));

    // The history walks back through window and geometry alike.
    b.tools->historyBack(); // before the undo: turned, contrast 64
    EXPECT_EQ(b.view->geometry().turns, 1);
    EXPECT_EQ(b.view->shownWindow(), wider);
    b.tools->historyBack(); // turned, contrast 32
    EXPECT_EQ(b.view->shownWindow(), moved);
    EXPECT_EQ(b.tools->TrackBar1->value(), 32);
    b.tools->resetView();
    EXPECT_EQ(b.view->shownWindow(), header);
    EXPECT_EQ(b.view->geometry(), FullGeometry{});
    EXPECT_EQ(b.view->image(), dicom::renderDefault(*pic, 0));
    b.tools->historyBack(); // the view the reset came from
    EXPECT_EQ(b.view->shownWindow(), moved);
    EXPECT_EQ(b.view->geometry().turns, 1);
    b.tools->Button4->click(); // the undo copy still holds the view before the turn
    EXPECT_EQ(b.view->geometry(), FullGeometry{});
    EXPECT_EQ(b.view->shownWindow(), moved);

    // The picture on screen is what the sheet and the CD render it as.
    const std::optional<dicom::ShownPicture> shown = dicom::shownPicture(pic->sopInstanceUid);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->window, moved);

    // A plain picture after it holds no data and leaves no window on screen.
    b.view->setImage(QImage(10, 10, QImage::Format_Grayscale8));
    EXPECT_FALSE(b.view->hasFullPicture());
    EXPECT_FALSE(dicom::shownPicture(pic->sopInstanceUid).has_value());
}

TEST(FullDepthView, PresetKeysAreWindowsInTheDataUnits)
{
    ToolBench b;
    dicom::WindowPresets presets;
    presets.apply({{QStringLiteral("CT.preset3"), QStringLiteral("100, 50")}});
    b.tools->setWindowPresets(presets);
    const auto pic = numbered(40, 30);
    b.view->setImage(delivered(pic));
    b.tools->TrackBar1->setValue(48);

    b.tools->perform(KeyAction::Preset2);
    EXPECT_EQ(b.view->shownWindow(), (dicom::Window{-600, 1500}));
    EXPECT_EQ(b.tools->TrackBar1->value(), 0) << "the tracks move from the preset";
    EXPECT_EQ(b.view->image(), dicom::renderWindow(*pic, 0, dicom::Window{-600, 1500}));
    b.tools->perform(KeyAction::Preset3);
    EXPECT_EQ(b.view->shownWindow(), (dicom::Window{100, 50}));
    b.tools->TrackBar6->setValue(1);
    EXPECT_EQ(b.view->shownWindow(), dicom::trackWindow(*pic, {100, 50}, 0, 1));
    b.tools->perform(KeyAction::Preset1);
    EXPECT_EQ(b.view->shownWindow(), pic->headerWindows.front());
    EXPECT_EQ(b.tools->TrackBar6->value(), 0);
    b.tools->historyBack();
    EXPECT_EQ(b.view->shownWindow(), dicom::trackWindow(*pic, {100, 50}, 0, 1));
    // A new picture starts from its header's window.
    b.view->setImage(delivered(numbered(40, 30)));
    EXPECT_EQ(b.view->presetWindow(), std::nullopt);
}

TEST(FullDepthView, TheWheelWalksTheFramesOfAMultiFramePicture)
{
    ToolBench b;
    const auto pic = numbered(8, 6, 3);
    b.view->setImage(delivered(pic));
    ASSERT_EQ(b.view->frameCount(), 3);
    auto wheel = [&](int dy) {
        const QPointF at(b.view->viewport()->width() / 2.0, b.view->viewport()->height() / 2.0);
        QWheelEvent e(at, b.view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(b.view->viewport(), &e);
        // The wheel's step of the history is taken from the event loop.
        QCoreApplication::processEvents();
    };
    wheel(-120);
    EXPECT_EQ(b.view->geometry().frame, 1);
    EXPECT_EQ(b.view->image(), dicom::renderWindow(*pic, 1, pic->headerWindows.front()));
    const QPoint middle = viewportPosOf(*b.view, 0, 0);
    EXPECT_EQ(b.view->valueAt(middle), pic->valueAt(0, 0, 1));
    wheel(-120);
    wheel(-120); // past the last frame: stays
    EXPECT_EQ(b.view->geometry().frame, 2);
    wheel(120);
    EXPECT_EQ(b.view->geometry().frame, 1);
    b.tools->historyBack();
    EXPECT_EQ(b.view->geometry().frame, 2);
}

} // namespace
