/*
 * Checks how ComparisonImages turns a list of picture names into pictures for one comparison cell
 * size. It should emit pictureReady once per name, with its list index and name, in list order.
 * Each picture is scaled down to fit the cell with its shape kept, or is null when the file cannot
 * be had. The second test runs the shared picture-name table through it and compares the requested
 * paths with the web log.
 */
#include "MediaFixture.h"

#include "common/PictureNames.h"

#include "media/core/Comparison.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>

namespace talma::media {
namespace {

using test::MediaStack;
using test::WebFiles;

// Writes one solid colour as an in-memory JPEG at quality 95, so the colour case can be stored
// with replace rather than putImage.
QByteArray colourJpeg(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

// The pictures of a study reach the cells in image-list order, each decoded to fit the cell with
// its shape kept, whatever order they arrive and finish decoding in.
TEST(ComparisonImagesTest, PicturesFitTheCellKeepTheirShapeAndComeInListOrder)
{
    TALMA_REQUIRE_STACK(MediaStack::get());
    WebFiles files(QStringLiteral("cmp"));
    // Worked fits into 496x624. 1000x1500 scales by min(0.496, 0.416) to 416x624, and 2000x500 by
    // min(0.248, 1.248) to 496x124. 40x50 and 400x300 already fit and are not enlarged.
    const QSize cell(496, 624);
    struct Case
    {
        const char* what;
        QString name;
        QSize expected; // invalid: no picture
        int gray;       // expected level at the centre, -1 for the colour picture
    };
    const QList<Case> cases{
        {"tall radiograph, arrives last", files.name(QStringLiteral("tall.jpg")), QSize(416, 624), 90},
        {"wide picture", files.name(QStringLiteral("wide.jpg")), QSize(496, 124), 150},
        {"smaller than the cell, left as it is", files.name(QStringLiteral("small.jpg")), QSize(40, 50), 200},
        {"not on the server", files.name(QStringLiteral("missing.jpg")), QSize(), 0},
        {"colour", files.name(QStringLiteral("colour.jpg")), QSize(400, 300), -1},
    };
    files.putImage(cases[0].name, 90, false, 1000, 1500);
    files.putImage(cases[1].name, 150, false, 2000, 500);
    files.putImage(cases[2].name, 200, false, 40, 50);
    files.replace(QStringLiteral("dicom/") + cases[4].name, colourJpeg(400, 300, qRgb(200, 40, 40)));
    // Slowing only the first name makes it finish after the others, so index order at arrival
    // cannot come from completion order.
    ASSERT_TRUE(
        test::setWebFault(QStringLiteral("/xray/dicom/") + cases[0].name, QStringLiteral("slow"), 500));

    QStringList names;
    for (const Case& c : cases)
        names.append(c.name);
    ComparisonImages images;
    QList<std::tuple<int, QImage, QString>> got;
    bool done = false;
    QObject::connect(&images, &ComparisonImages::pictureReady,
                     [&](int index, const QImage& picture, const QString& jpeg) {
                         got.append({index, picture, jpeg});
                     });
    QObject::connect(&images, &ComparisonImages::finished, [&] { done = true; });
    images.start(MediaStack::get().settings.webBase(), names, cell);
    ASSERT_TRUE(test::waitFor([&] { return done; }));
    // Cleared at once so the slow fault does not reach later tests.
    test::resetWebFaults();

    ASSERT_EQ(got.size(), cases.size());
    for (int i = 0; i < int(cases.size()); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // The i-th signal must carry index i: delivery follows the list, including the missing
        // file's null picture.
        const auto& [index, picture, jpeg] = got[i];
        EXPECT_EQ(index, i);
        EXPECT_EQ(jpeg, c.name);
        if (!c.expected.isValid()) {
            EXPECT_TRUE(picture.isNull());
            continue;
        }
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), c.expected);
        const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        if (c.gray >= 0) {
            // The tolerance of a few levels allows for JPEG loss. Green is not checked for the
            // grey cases.
            EXPECT_NEAR(centre.red(), c.gray, 3);
            EXPECT_NEAR(centre.blue(), c.gray, 3);
        } else {
            // Colour JPEG loses more through chroma subsampling, hence the wider tolerance.
            EXPECT_NEAR(centre.red(), 200, 6);
            EXPECT_NEAR(centre.green(), 40, 6);
            EXPECT_NEAR(centre.blue(), 40, 6);
        }
    }
}

// The comparison takes every name of the table as the other picture paths do: a refused name is
// never asked for and leaves its cell empty, an odd one fetches its own file, percent-encoded.
TEST(ComparisonImagesTest, EachNameIsAskedForAsTheRulesTurnIt)
{
    TALMA_REQUIRE_STACK(MediaStack::get());
    WebFiles files(QStringLiteral("cmpnames"));
    const QString p = files.prefix();
    QStringList names, wanted;
    QList<bool> pictured;
    // A table entry with no requested path is refused: no file is stored for it, and its cell is
    // expected to stay null.
    for (const test::PictureName& c : test::pictureNames()) {
        names.append(test::PictureName::expand(c.jpeg, p));
        pictured.append(c.requested != nullptr);
        if (!c.requested)
            continue;
        files.putImage(names.back(), 120, false);
        wanted.append(QStringLiteral("/xray/dicom/") + test::PictureName::expand(c.requested, p));
    }
    // Taken before start so only the requests of this run are read back.
    const qint64 log = test::webLogSize();
    ComparisonImages images;
    QList<bool> got;
    bool done = false;
    QObject::connect(&images, &ComparisonImages::pictureReady,
                     [&](int, const QImage& picture, const QString&) { got.append(!picture.isNull()); });
    QObject::connect(&images, &ComparisonImages::finished, [&] { done = true; });
    images.start(MediaStack::get().settings.webBase(), names, QSize(200, 200));
    ASSERT_TRUE(test::waitFor([&] { return done; }));

    EXPECT_EQ(got, pictured);
    QStringList gets = test::pictureGetsSince(log, int(wanted.size()), p);
    // Both lists are sorted, so the check ignores the order the requests were made in.
    gets.sort();
    wanted.sort();
    EXPECT_EQ(gets, wanted);
}

} // namespace
} // namespace talma::media
