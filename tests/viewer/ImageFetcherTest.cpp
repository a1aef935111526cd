// The image fetcher on its own against the reference web server: what each kind of picture is
// decoded as, and the reuse of a full-size picture's memory, which must never touch a picture
// that is still shown.
#include "ViewerFixture.h"

#include "data/ImageFetcher.h"

#include <gtest/gtest.h>

#include <QObject>

using namespace talma;
using namespace talma::test;

namespace {

class ImageFetch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TALMA_REQUIRE_VIEWER_STACK();
        QObject::connect(&fetcher, &ImageFetcher::fetched, &context,
                         [this](const QList<FetchedImage>& pictures) { got += pictures; });
    }

    FetchedImage fetchOne(const QString& name, bool thumbnail)
    {
        got.clear();
        const QByteArray url = ViewerStack::get().web.url(QStringLiteral("dicom/") + name).toEncoded();
        fetcher.submit({ImageJob{++group, 7, url, thumbnail, QSize(108, 108)}});
        EXPECT_TRUE(waitFor([this] { return !got.isEmpty(); })) << name.toStdString();
        EXPECT_EQ(got.size(), 1);
        return got.value(0);
    }

    ImageFetcher fetcher;
    QObject context;
    QList<FetchedImage> got;
    quint64 group = 0;
};

struct DecodeCase
{
    const char* name;
    const char* format; // nullptr: no such file on the server
    QSize stored;
    bool thumbnail;
    QSize shown; // empty: no picture
};
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DecodeRules : public ImageFetch, public ::testing::WithParamInterface<DecodeCase>
{
};

TEST_P(DecodeRules, EachKindIsDecodedAsTheViewerTakesIt)
{
    const DecodeCase& c = GetParam();
    WebPictures pics(QStringLiteral("decode"));
    const QString name = pics.prefix() + QStringLiteral("pic.img");
    if (c.format)
        pics.putFile(name, grayPicture(c.stored.width(), c.stored.height(), 140), c.format);

    const FetchedImage f = fetchOne(name, c.thumbnail);

    EXPECT_EQ(f.group, group);
    EXPECT_EQ(f.index, 7);
    if (c.shown.isEmpty()) {
        EXPECT_TRUE(f.picture.isNull());
    } else {
        EXPECT_EQ(f.picture.size(), c.shown);
        EXPECT_NEAR(grayAtCentre(f.picture), 140, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DecodeRules,
    ::testing::Values(DecodeCase{"FullJpegAsItIs", "JPG", {400, 500}, false, {400, 500}},
                      DecodeCase{"FullIsOnlyEverJpeg", "PNG", {400, 500}, false, {}},
                      DecodeCase{"ThumbnailFormatFromItsData", "PNG", {80, 100}, true, {80, 100}},
                      DecodeCase{"LargeThumbnailShrinksIntoTheBox", "JPG", {300, 150}, true, {108, 54}},
                      DecodeCase{"MissingFileGivesNoPicture", nullptr, {}, true, {}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST_F(ImageFetch, AFullImagesMemoryIsReusedOnlyOnceNobodyHoldsThePicture)
{
    WebPictures pics(QStringLiteral("reuse"));
    const QString p = pics.prefix();
    const int levels[] = {40, 120, 200};
    for (int i = 0; i < 3; ++i)
        pics.putFile(p + QStringLiteral("%1.jpg").arg(i), grayPicture(400, 500, levels[i]), "JPG");

    const QImage shown = fetchOne(p + QStringLiteral("0.jpg"), false).picture;
    ASSERT_FALSE(shown.isNull());
    QImage next = fetchOne(p + QStringLiteral("1.jpg"), false).picture;
    EXPECT_NE(next.constBits(), shown.constBits()) << "a picture still held must not be written over";
    EXPECT_NEAR(grayAtCentre(shown), 40, 3);
    EXPECT_NEAR(grayAtCentre(next), 120, 3);

    const uchar* const released = next.constBits();
    next = QImage();
    const QImage third = fetchOne(p + QStringLiteral("2.jpg"), false).picture;
    EXPECT_EQ(third.constBits(), released) << "the released picture's memory takes the next one of its size";
    EXPECT_NEAR(grayAtCentre(third), 200, 3);
    EXPECT_NEAR(grayAtCentre(shown), 40, 3);
}

} // namespace
