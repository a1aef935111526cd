// The window the viewer draws a picture's full data through: where the contrast and brightness
// tracks and the preset keys put it, and what is kept of the data and of the window on screen.

#include "dicom/core/ViewWindow.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace talma::dicom;

namespace {

// A picture of `modality` whose modality values run from `lo` to `hi` (two pixels, stored values
// through a rescale of slope 1), with the header windows given.
Picture picture(const QString& modality, int lo, int hi, std::vector<Window> windows, double intercept = 0)
{
    Picture p;
    p.width = 2;
    p.height = 1;
    p.modality = modality;
    p.intercept = intercept;
    p.stored = {std::int32_t(lo - intercept), std::int32_t(hi - intercept)};
    p.minStored = p.stored[0];
    p.maxStored = p.stored[1];
    p.headerWindows = std::move(windows);
    return p;
}

TEST(TrackWindow, EachStepMovesTheWindowByAShareOfTheDataRange)
{
    // A CT slice from -1024 to 3071 HU: 4096 values, so one step is 16 HU.
    const Picture ct = picture(QStringLiteral("CT"), -1024, 3071, {{40, 400}}, -1024);
    const Window header = baseWindow(ct);
    ASSERT_EQ(header, (Window{40, 400}));
    struct Case
    {
        int contrast, brightness;
        Window expected;
    };
    const Case cases[] = {
        {0, 0, {40, 400}},          // at 0 the tracks mean the header's window
        {16, 0, {40, 144}},         // more contrast: narrower
        {-16, 0, {40, 656}},        // less: wider
        {0, 16, {-216, 400}},       // brighter: the center moves down
        {0, -16, {296, 400}},       // darker: up
        {-255, 255, {-4040, 4480}}, // the ends of both tracks
        {255, 0, {40, 1}},          // the width never falls below 1
        {24, -8, {168, 16}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trackWindow(ct, header, c.contrast, c.brightness), c.expected)
            << "contrast " << c.contrast << ", brightness " << c.brightness;

    // A 12-bit radiograph (0..4095) steps by the same share of its own range.
    const Picture dx = picture(QStringLiteral("DX"), 0, 4095, {{2048, 1024}});
    EXPECT_EQ(trackWindow(dx, baseWindow(dx), 16, 16), (Window{1792, 768}));
}

TEST(TrackWindow, AVoiLutIsDrawnUntilTheTracksOrAPresetMove)
{
    Picture p = picture(QStringLiteral("CR"), 0, 4095, {});
    p.voiLut = VoiLut{100, 12, std::vector<std::uint16_t>(1000, 0)};
    EXPECT_TRUE(drawsThroughVoiLut(p, false, 0, 0));
    EXPECT_FALSE(drawsThroughVoiLut(p, false, 1, 0));
    EXPECT_FALSE(drawsThroughVoiLut(p, false, 0, -1));
    EXPECT_FALSE(drawsThroughVoiLut(p, true, 0, 0));
    // Moved, the tracks start from the span the LUT covers.
    EXPECT_EQ(baseWindow(p), (Window{600, 1000}));
    // A header window comes before the LUT, as in the first view.
    p.headerWindows = {{2000, 500}};
    EXPECT_FALSE(drawsThroughVoiLut(p, false, 0, 0));
    EXPECT_EQ(baseWindow(p), (Window{2000, 500}));
}

TEST(WindowPresets, KeysTwoToFourArePerModalityAndSetInTheSettings)
{
    const Picture ct = picture(QStringLiteral("CT"), -1024, 3071, {{40, 400}}, -1024);
    const Picture dx = picture(QStringLiteral("DX"), 0, 4095, {{2048, 1024}, {1500, 600}});
    WindowPresets presets;
    // Key 1 is the header's own rendering.
    EXPECT_EQ(presets.window(ct, 0), std::nullopt);
    EXPECT_EQ(presets.window(ct, 1), (Window{-600, 1500})); // lung
    EXPECT_EQ(presets.window(ct, 2), (Window{300, 1500}));  // bone
    EXPECT_EQ(presets.window(ct, 3), (Window{40, 400}));    // soft tissue
    // A radiograph: the header's further window, then the full range.
    EXPECT_EQ(presets.window(dx, 1), (Window{1500, 600}));
    EXPECT_EQ(presets.window(dx, 2), (Window{2048, 4096}));
    EXPECT_EQ(presets.window(dx, 3), (Window{2048, 4096}));
    EXPECT_EQ(presets.window(dx, 4), std::nullopt);

    const QList<std::pair<QString, QString>> refused = presets.apply({
        {QStringLiteral("ct.preset2"), QStringLiteral("-500, 1400")},
        {QStringLiteral("DX.Preset4"), QStringLiteral(" 1000 , 200 ")},
        {QStringLiteral("CT.preset1"), QStringLiteral("0, 100")},  // key 1 is the header's
        {QStringLiteral("CT.preset3"), QStringLiteral("0, 0")},    // no width
        {QStringLiteral("CT.preset4"), QStringLiteral("40")},      // no width either
        {QStringLiteral("CT.preset4"), QStringLiteral("a, 100")},  // no center
        {QStringLiteral(".preset2"), QStringLiteral("0, 100")},    // no modality
        {QStringLiteral("CT.preset5"), QStringLiteral("0, 100")},  // no such key
        {QStringLiteral("CT.preset3"), QStringLiteral("nan, 10")}, // no number
    });
    EXPECT_EQ(refused.size(), 7);
    EXPECT_EQ(presets.window(ct, 1), (Window{-500, 1400}));
    EXPECT_EQ(presets.window(ct, 2), (Window{300, 1500}));
    EXPECT_EQ(presets.window(ct, 3), (Window{40, 400}));
    EXPECT_EQ(presets.window(dx, 3), (Window{1000, 200}));
    EXPECT_EQ(presets.window(dx, 1), (Window{1500, 600}));
    EXPECT_TRUE(WindowPresets::isWindowLine(QStringLiteral("CT.preset2")));
    EXPECT_FALSE(WindowPresets::isWindowLine(QStringLiteral("preset2")));
}

TEST(PictureShelf, KeepsOnlyTheLastFewPictures)
{
    PictureShelf::clear();
    QStringList keys;
    for (int i = 0; i < PictureShelf::capacity + 2; ++i) {
        auto p = std::make_shared<Picture>(picture(QStringLiteral("CT"), i, i + 10, {}));
        keys << PictureShelf::put(p);
    }
    EXPECT_EQ(PictureShelf::find(keys[0]), nullptr);
    EXPECT_EQ(PictureShelf::find(keys[1]), nullptr);
    for (int i = 2; i < keys.size(); ++i) {
        ASSERT_NE(PictureShelf::find(keys[i]), nullptr);
        EXPECT_EQ(PictureShelf::find(keys[i])->minStored, i);
    }
    EXPECT_EQ(PictureShelf::heldBytes(), PictureShelf::capacity * 2 * qint64(sizeof(std::int32_t)));
    EXPECT_EQ(PictureShelf::find(QStringLiteral("no such key")), nullptr);
    PictureShelf::clear();
    EXPECT_EQ(PictureShelf::heldBytes(), 0);
}

TEST(ShownPicture, OnlyThePictureOnScreenIsRenderedWithTheScreensWindow)
{
    setShownPicture({QStringLiteral("1.2.3"), 0, Window{100, 50}});
    ASSERT_TRUE(shownPicture(QStringLiteral("1.2.3")).has_value());
    EXPECT_EQ(shownPicture(QStringLiteral("1.2.3"))->window, (Window{100, 50}));
    EXPECT_FALSE(shownPicture(QStringLiteral("1.2.4")).has_value());
    EXPECT_FALSE(shownPicture(QString()).has_value());
    clearShownPicture();
    EXPECT_FALSE(shownPicture(QStringLiteral("1.2.3")).has_value());

    const Picture p = picture(QStringLiteral("CT"), 0, 200, {{100, 101}});
    const QImage screen = renderShown(p, {QStringLiteral("x"), 0, Window{50, 1}});
    ASSERT_EQ(screen.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(qGray(screen.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(screen.pixel(1, 0)), 255);
    EXPECT_EQ(renderShown(p, {QStringLiteral("x"), 0, std::nullopt}), renderDefault(p, 0));
}

// A task that loads studies itself (the CD) copies the pictures as the user saw them when it began.
TEST(ShownPicture, AHoldKeepsThePictureAsShownWhenItBegan)
{
    const QString ct = QStringLiteral("1.2.3");
    setShownPicture({ct, 0, Window{-600, 1500}});
    {
        const ShownPictureHold outer;
        setShownPicture({ct, 0, std::nullopt}); // the task's own load draws the first view
        {
            const ShownPictureHold inner;
            setShownPicture({QStringLiteral("1.2.4"), 0, Window{1, 2}});
        }
        ASSERT_TRUE(shownPicture(ct).has_value());
        EXPECT_EQ(shownPicture(ct)->window, (Window{-600, 1500}));
        EXPECT_FALSE(shownPicture(QStringLiteral("1.2.4")).has_value()) << "not on screen when it began";
    }
    EXPECT_FALSE(shownPicture(ct).has_value()) << "after the hold: the screen as it is now";
    ASSERT_TRUE(shownPicture(QStringLiteral("1.2.4")).has_value());
    clearShownPicture();
    const ShownPictureHold nothingShown;
    EXPECT_FALSE(shownPicture(ct).has_value());
}

} // namespace
