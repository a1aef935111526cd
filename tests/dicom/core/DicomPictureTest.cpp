// Decoding and windowing of the demo archive's instances, checked against the standard's formulas
// computed here and against the toolkit's own command-line renderer (dcm2pnm).

#include "DemoArchive.h"

#include "common/Stack.h"
#include "common/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace talma;
using namespace talma::dicom;

namespace {

// What each demo case is, as the demo writes it.
struct Case
{
    const char* what;
    const char* modality;
    bool monochrome1;
    bool isSigned;
    int windows;
    bool lut;
    int width;
    int height;
};
// Indexed by position against the fetched files, so the order must match the worklist rows as
// dicomDemoRows returns them (ORDER BY id); SetUpTestSuite accepts only six rows, one per entry
// here.
const Case kCases[] = {
    {"12-bit radiograph", "DX", false, false, 2, false, 2000, 2500},
    {"MONOCHROME1", "DX", true, false, 1, false, 2000, 2500},
    {"signed CT", "CT", false, true, 2, false, 512, 512},
    {"VOI LUT", "DX", false, false, 0, true, 2000, 2500},
    {"JPEG-lossless", "DX", false, false, 1, false, 2000, 2500},
    {"multi-frame CT", "CT", false, true, 2, false, 128, 128},
};

// The linear window function of the standard, on one modality value, to 8 bits.
int standardWindow(double x, double c, double w)
{
    // Lower edge is c - 0.5 - (w - 1) / 2: for 40/400 that is -160, so -160 gives 0. The upper
    // edge is 239, and anything above it gives 255.
    if (x <= c - 0.5 - (w - 1) / 2)
        return 0;
    if (x > c - 0.5 + (w - 1) / 2)
        return 255;
    // Between the edges the value is a linear ramp; for x = 40 in 40/400: ((40 - 39.5) / 399 +
    // 0.5) * 255 = 127.8, rounded to 128.
    return int(std::lround(((x - (c - 0.5)) / (w - 1) + 0.5) * 255));
}

int standardLut(double x, const VoiLut& lut)
{
    const long n = long(lut.entries.size());
    // The index is floor(x) minus the LUT's first mapped value, clamped to the table, so values
    // below or above the table take its first or last entry; with first = 100, x = 99.7 gives
    // index 0.
    const long i = std::clamp(long(std::floor(x)) - lut.first, 0l, n - 1);
    // Scales the entry from the LUT's bit depth to 8 bits: with 12 bits, 4095 becomes 255.
    return int(std::lround(lut.entries[std::size_t(i)] * 255.0 / ((1 << lut.bits) - 1)));
}

class DemoInstances : public ::testing::Test
{
protected:
    // Fetches every instance once for the whole suite; on the first failure it records the message
    // and stops, leaving s_files short.
    static void SetUpTestSuite()
    {
        QString error;
        const QStringList rows = test::dicomDemoRows(&error);
        if (rows.size() != 6) {
            s_down = test::stackDownMessage(QStringLiteral("database"), error).toStdString();
            return;
        }
        DicomWebClient client(test::archiveAccount());
        for (const QString& row : rows) {
            InstanceRef ref;
            QByteArray bytes;
            const ArchiveOutcome found =
                client.findInstance(instanceUidOf(row, QStringLiteral("stem")), &ref);
            // The fetch runs only after a successful find; otherwise the find's outcome is carried
            // on, so its error is the one reported.
            const ArchiveOutcome fetched = found.ok() ? client.fetchInstance(ref, &bytes) : found;
            if (!fetched.ok()) {
                s_down = test::stackDownMessage(QStringLiteral("DICOM archive"), fetched.error).toStdString();
                return;
            }
            s_files.push_back(bytes);
        }
    }
    static void TearDownTestSuite() { s_files.clear(); }
    void SetUp() override
    {
        // A fatal failure here keeps each test body from running on a missing or short s_files and
        // shows why the stack is down.
        if (!s_down.empty())
            FAIL() << s_down;
    }
    static inline std::vector<QByteArray> s_files;
    static inline std::string s_down;
};

TEST_F(DemoInstances, HeadersAndModalityValuesAreReadAsWritten)
{
    for (std::size_t i = 0; i < s_files.size(); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.what);
        const DecodeOutcome d = decode(s_files[i]);
        ASSERT_EQ(d.status, DecodeStatus::Ok) << d.error.toStdString();
        const Picture& p = d.picture;
        EXPECT_EQ(p.modality, QString::fromLatin1(c.modality));
        EXPECT_EQ(p.monochrome1, c.monochrome1);
        EXPECT_EQ(p.isSigned, c.isSigned);
        EXPECT_EQ(int(p.headerWindows.size()), c.windows);
        EXPECT_EQ(p.voiLut.has_value(), c.lut);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        // Every demo case stores 12 bits.
        EXPECT_EQ(p.bitsStored, 12);
    }
    // The CT slice's HU where the demo drew known tissue: stored (HU + 20) * 2 as signed 12 bits,
    // read back through slope 0.5 and intercept -20.
    const Picture ct = decode(s_files[2]).picture;
    // Air at -1000 HU is stored as (-1000 + 20) * 2 = -1960, which fits signed 12 bits; read back,
    // -1960 * 0.5 - 20 = -1000.
    EXPECT_EQ(ct.valueAt(2, 2), -1000.0) << "air: a negative stored value, sign-extended from 12 bits";
    EXPECT_EQ(ct.valueAt(256, 370), 250.0) << "marrow";
    EXPECT_EQ(ct.valueAt(256, 160), 300.0) << "aorta";
    EXPECT_EQ(ct.valueAt(256, 353), 700.0) << "vertebral body";
    // Column 512 is one past the 512-wide slice, so there is no value.
    EXPECT_EQ(ct.valueAt(512, 0), std::nullopt);
    EXPECT_EQ(ct.minValue(), -1000.0);
    ASSERT_EQ(ct.headerWindows.size(), 2u);
    EXPECT_EQ(ct.headerWindows[1], (Window{-600, 1500}));

    // The multi-frame CT: three frames of the slice at a quarter size, each 24 rows lower in it.
    const Picture cine = decode(s_files[5]).picture;
    ASSERT_EQ(cine.frames, 3);
    EXPECT_EQ(cine.stored.size(), std::size_t(3 * 128 * 128));
    for (int f = 0; f < 3; ++f)
        for (const QPoint at : {QPoint(64, 40), QPoint(64, 92), QPoint(30, 60), QPoint(0, 0)}) {
            // Frame f at (x, y) maps to the full slice at (4x, 4y + 24f), kept on its last row
            // 511; for y = 92, f = 2 that is row 416.
            const int sy = std::min(511, at.y() * 4 + f * 24);
            EXPECT_EQ(cine.valueAt(at.x(), at.y(), f), ct.valueAt(at.x() * 4, sy))
                << "frame " << f << " at " << at.x() << "," << at.y();
        }
    EXPECT_NE(renderDefault(cine, 0), renderDefault(cine, 1));
    // Frame index 3 is past the three frames.
    EXPECT_EQ(cine.valueAt(0, 0, 3), std::nullopt);
}

TEST_F(DemoInstances, FirstViewFollowsTheStandardsFormulas)
{
    for (std::size_t i = 0; i < s_files.size(); ++i) {
        SCOPED_TRACE(kCases[i].what);
        const Picture p = decode(s_files[i]).picture;
        const QImage shown = renderDefault(p, 0);
        ASSERT_EQ(shown.format(), QImage::Format_Grayscale8);
        ASSERT_EQ(shown.size(), QSize(p.width, p.height));
        int wrong = 0;
        // Samples every third row and every seventh column rather than every pixel.
        for (int y = 0; y < p.height; y += 3) {
            for (int x = 0; x < p.width; x += 7) {
                const double v = *p.valueAt(x, y);
                // An empty header window list is the VOI LUT case; otherwise the first header
                // window is the first view, and MONOCHROME1 then inverts the result.
                int want = p.headerWindows.empty()
                               ? standardLut(v, *p.voiLut)
                               : standardWindow(v, p.headerWindows[0].center, p.headerWindows[0].width);
                if (p.monochrome1)
                    want = 255 - want;
                // Every mismatch is counted, but only the first four get a failure message.
                if (shown.constScanLine(y)[x] != want && ++wrong < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(shown.constScanLine(y)[x])
                                  << " instead of " << want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(DemoInstances, MonochromeOneShowsBoneWhite)
{
    // The same window on film polarity and on ordinary data gives opposite greys: the darkest
    // stored value of MONOCHROME1 (the densest bone) is white.
    const Picture p = decode(s_files[1]).picture;
    // Center 2048 and width 4096 span the whole 12-bit stored range.
    const QImage shown = renderWindow(p, 0, Window{2048, 4096});
    for (int y = 0; y < p.height; y += 50) {
        for (int x = 0; x < p.width; x += 50) {
            // Samples every 50 pixels, checking only those holding the smallest stored value.
            if (p.stored[std::size_t(y) * p.width + x] == p.minStored) {
                EXPECT_EQ(shown.pixelColor(x, y).red(), 255);
            }
        }
    }
    Picture flipped = p;
    flipped.monochrome1 = false;
    const QImage plain = renderWindow(flipped, 0, Window{2048, 4096});
    // The same window with the polarity flipped must give the inverse grey, so the two add up to
    // 255.
    EXPECT_EQ(shown.pixelColor(1000, 1200).red() + plain.pixelColor(1000, 1200).red(), 255);
}

// dcm2pnm windows through the toolkit's own image module, which the viewer does not use. The
// JPEG-lossless case also checks the decompression: dcmj2pnm decodes it with the toolkit's own
// codec registration.
TEST_F(DemoInstances, RenderingsMatchTheToolkitsOwnRenderer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (std::size_t i = 0; i < s_files.size(); ++i) {
        SCOPED_TRACE(kCases[i].what);
        // One input and one output file per case inside the temporary directory.
        const QString in = dir.filePath(QStringLiteral("case%1.dcm").arg(i));
        const QString out = dir.filePath(QStringLiteral("case%1.pgm").arg(i));
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(s_files[i]) == s_files[i].size());
        f.close();
        const Picture p = decode(s_files[i]).picture;
        QProcess tool;
        // dcm2pnm itself reads uncompressed data only; dcmj2pnm is the same program with the JPEG codecs.
        tool.start(i == 4 ? QStringLiteral("dcmj2pnm") : QStringLiteral("dcm2pnm"),
                   {p.headerWindows.empty() ? QStringLiteral("+Wl") : QStringLiteral("+Wi"),
                    QStringLiteral("1"), QStringLiteral("+op"), in, out});
        // Waits at most 60 seconds for the tool.
        ASSERT_TRUE(tool.waitForFinished(60000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        QImage theirs(out);
        ASSERT_FALSE(theirs.isNull());
        // Converted so that each pixel is one byte, comparable with the viewer's Grayscale8
        // rendering.
        theirs = theirs.convertToFormat(QImage::Format_Grayscale8);
        const QImage ours = renderDefault(p, 0);
        ASSERT_EQ(theirs.size(), ours.size());
        // Largest absolute difference over every pixel, not a sample.
        int worst = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                worst = std::max(worst, std::abs(ours.constScanLine(y)[x] - theirs.constScanLine(y)[x]));
        // Rounding of the last step may differ by one grey level.
        EXPECT_LE(worst, 1);
    }
}

TEST(WindowFunction, BoundariesOfTheLinearWindow)
{
    struct Row
    {
        double x, c, w;
        int want;
    };
    // Worked edges for 40/400: -159 gives (-198.5 / 399 + 0.5) * 255 = 0.6, so 1, and 238.6 is
    // still inside and rounds to 255. With width 1 the two edges meet at 99.5, so 99.5 gives 0 and
    // 99.6 gives 255.
    const Row rows[] = {
        {0, 2048, 4096, 0},  {4095, 2048, 4096, 255}, {-160, 40, 400, 0}, {-159, 40, 400, 1},
        {239, 40, 400, 255}, {238.6, 40, 400, 255},   {99.5, 100, 1, 0},  {99.6, 100, 1, 255},
        {1e9, 40, 400, 255}, {-1e9, 40, 400, 0},      {40, 40, 400, 128}, {-600, -600, 1500, 128},
    };
    for (const Row& r : rows)
        EXPECT_EQ(windowLevel(r.x, Window{r.c, r.w}), r.want) << r.x << " in " << r.c << "/" << r.w;
}

TEST(Decode, RefusesWhatIsNotGreyScaleDicom)
{
    // Empty bytes and JPEG bytes are both NotDicom, and a default Picture renders to a null image.
    EXPECT_EQ(decode(QByteArray()).status, DecodeStatus::NotDicom);
    EXPECT_EQ(decode(QByteArray("\xff\xd8\xff\xe0 a JPEG, not DICOM")).status, DecodeStatus::NotDicom);
    EXPECT_TRUE(renderDefault(Picture{}, 0).isNull());
}

} // namespace
