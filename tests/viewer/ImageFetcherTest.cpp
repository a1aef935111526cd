// The image fetcher on its own against the reference web server: what each kind of picture is
// decoded as, and the reuse of a full-size picture's memory, which must never touch a picture
// that is still shown.
#include "ViewerFixture.h"

#include "common/RedirectPeer.h"
#include "data/ImageFetcher.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QObject>

using namespace talma;
using namespace talma::test;

namespace {

// Each test uses one fetcher. Its fetched signal appends every picture it carries to got, and
// context, as the receiver, ends the connection when the fixture goes.
class ImageFetch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TALMA_REQUIRE_STACK(ViewerStack::get());
        QObject::connect(&fetcher, &ImageFetcher::fetched, &context,
                         [this](const QList<FetchedImage>& pictures) { got += pictures; });
    }

    // Sends one job to the reference server and waits for its answer. The job gets a fresh group,
    // index 7 and a 108x108 thumbnail box. The test expects exactly one picture back.
    FetchedImage fetchOne(const QString& name, bool thumbnail)
    {
        got.clear();
        const QByteArray url = ViewerStack::get().web.url(QStringLiteral("dicom/") + name).toEncoded();
        // The group grows by one for each job, so a test can tell that a result belongs to the job
        // it just sent.
        fetcher.submit({ImageJob{++group, 7, url, thumbnail, QSize(108, 108)}});
        EXPECT_TRUE(waitFor([this] { return !got.isEmpty(); })) << name.toStdString();
        EXPECT_EQ(got.size(), 1);
        // value(0) gives an empty FetchedImage when nothing arrived, so later checks fail instead
        // of reading past the list.
        return got.value(0);
    }

    ImageFetcher fetcher;
    QObject context;
    QList<FetchedImage> got;
    // The group of the last job sent, kept by every fetch in the test.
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
// Lets gtest name a case by its name field in its output.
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
    WebFiles pics(QStringLiteral("decode"));
    // The same ".img" name for every format, so the file name tells the fetcher nothing about the
    // kind of picture.
    const QString name = pics.prefix() + QStringLiteral("pic.img");
    // A null format writes no file, so the fetch meets a missing file.
    if (c.format)
        pics.putFile(name, grayPicture(c.stored.width(), c.stored.height(), 140), c.format);

    const FetchedImage f = fetchOne(name, c.thumbnail);

    // The result carries the group and the index of the job it answers.
    EXPECT_EQ(f.group, group);
    EXPECT_EQ(f.index, 7);
    if (c.shown.isEmpty()) {
        EXPECT_TRUE(f.picture.isNull());
    } else {
        EXPECT_EQ(f.picture.size(), c.shown);
        // The centre gray keeps a tolerance of 3 for JPEG loss.
        EXPECT_NEAR(grayAtCentre(f.picture), 140, 3);
    }
}

// A full picture is kept only if it is JPEG, at its own size. A thumbnail that already fits the
// box keeps its size (80x100). A larger one is scaled to fit while keeping its shape: 300x150 into
// 108 gives 108 wide and 150*108/300 = 54 high.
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
    WebFiles pics(QStringLiteral("reuse"));
    const QString p = pics.prefix();
    const int levels[] = {40, 120, 200};
    for (int i = 0; i < 3; ++i)
        pics.putFile(p + QStringLiteral("%1.jpg").arg(i), grayPicture(400, 500, levels[i]), "JPG");

    // Stays held for the whole test, as a picture on screen would.
    const QImage shown = fetchOne(p + QStringLiteral("0.jpg"), false).picture;
    ASSERT_FALSE(shown.isNull());
    QImage next = fetchOne(p + QStringLiteral("1.jpg"), false).picture;
    EXPECT_NE(next.constBits(), shown.constBits()) << "a picture still held must not be written over";
    EXPECT_NEAR(grayAtCentre(shown), 40, 3);
    EXPECT_NEAR(grayAtCentre(next), 120, 3);

    const uchar* const released = next.constBits();
    // Drops the last reference, so its buffer is free for reuse.
    next = QImage();
    const QImage third = fetchOne(p + QStringLiteral("2.jpg"), false).picture;
    // The third picture has the same 400x500 size, so it lands in the released buffer.
    EXPECT_EQ(third.constBits(), released) << "the released picture's memory takes the next one of its size";
    EXPECT_NEAR(grayAtCentre(third), 200, 3);
    // The picture still held is untouched by the reuse.
    EXPECT_NEAR(grayAtCentre(shown), 40, 3);
}

// A picture shown for a patient comes from the server it was asked of: a redirect to another
// scheme, host or port is not followed.
TEST_F(ImageFetch, RedirectsAreFollowedOnlyOnTheOrigin)
{
    WebFiles pics(QStringLiteral("redirect"));
    const QString onServer = pics.prefix() + QStringLiteral("r.jpg");
    pics.putFile(onServer, grayPicture(40, 40, 90), "JPG");
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // The peer serves a 30x30 picture of gray 160. It differs from the server's gray 90 picture,
    // so the results show which server answered.
    grayPicture(30, 30, 160).save(&buffer, "JPG");

    RedirectPeer peer;
    ASSERT_TRUE(peer.listening());
    peer.serve(QStringLiteral("/pic.jpg"), jpeg);
    // /same and /twice stay on the peer's scheme, host and port: one hop and two hops.
    peer.redirect(QStringLiteral("/same"), 302, peer.url(QStringLiteral("/pic.jpg")));
    peer.redirect(QStringLiteral("/twice"), 301, peer.url(QStringLiteral("/same")));
    peer.redirect(QStringLiteral("/other-host"), 302, peer.otherHostUrl(QStringLiteral("/pic.jpg")));
    // Points to the reference web server, which listens on another port than the peer.
    peer.redirect(QStringLiteral("/other-port"), 307,
                  ViewerStack::get().web.url(QStringLiteral("dicom/") + onServer));
    peer.redirect(QStringLiteral("/loop"), 302, peer.url(QStringLiteral("/loop")));
    // The size of the web server's log now, so requests made later can be told apart.
    const qint64 log = webLogSize();

    const struct
    {
        const char* path;
        int level; // -1: no picture
    } cases[] = {{"/same", 160}, {"/twice", 160}, {"/other-host", -1}, {"/other-port", -1}, {"/loop", -1}};
    for (const auto& c : cases) {
        got.clear();
        fetcher.submit({ImageJob{++group, 1, peer.url(QString::fromLatin1(c.path)).toEncoded(), false, {}}});
        ASSERT_TRUE(waitFor([this] { return !got.isEmpty(); })) << c.path;
        EXPECT_NEAR(grayAtCentre(got.value(0).picture), c.level, 3) << c.path;
    }
    // /pic.jpg is requested only through /same and /twice. The other-host redirect adds no request
    // for it.
    EXPECT_TRUE(peer.requests.filter(QStringLiteral("/pic.jpg")).size() == 2)
        << peer.requests.join(' ').toStdString();
    // After five redirects the fetcher stops following the loop.
    EXPECT_EQ(peer.requests.filter(QStringLiteral("/loop")).size(), 6)
        << "the first request and five redirects";
    // The redirect to the other port never reaches the reference web server.
    EXPECT_TRUE(webGetsSince(log, pics.prefix()).isEmpty());
}

// A small JPEG whose header declares another size: decoding it would take the declared memory.
QByteArray jpegDeclaring(int width, int height)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    grayPicture(16, 16, 100).save(&buffer, "JPG");
    // Looks for the baseline start-of-frame marker. Without it, an empty array is returned.
    const qsizetype sof = jpeg.indexOf("\xff\xc0");
    if (sof < 0)
        return {};
    // marker, length (2), precision (1), then height and width, big-endian
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xff);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xff);
    return jpeg;
}

// What a hostile or broken server sends must not decide how much memory or time a picture takes,
// also where the process allows the image reader more than its default.
TEST_F(ImageFetch, PicturesAreBoundedInDeclaredSizeBodyAndTime)
{
    WebFiles pics(QStringLiteral("bounds"));
    const QString p = pics.prefix();
    // Written as raw bytes under the web root, because the header is patched and no QImage could
    // produce it.
    QFile huge(webRoot() + QStringLiteral("/dicom/") + p + QStringLiteral("huge.jpg"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(jpegDeclaring(60000, 60000));
    huge.close();
    pics.forget(huge.fileName());
    // Gray and flat: small files, 56 and 30 MB once decoded.
    pics.putFile(p + QStringLiteral("56mp.jpg"), grayPicture(8000, 7000, 100), "JPG");
    pics.putFile(p + QStringLiteral("30mp.jpg"), grayPicture(6000, 5000, 100), "JPG");
    // BMP data under a .jpg name. Its body, more than 600 * 600 = 360,000 bytes, passes the 256
    // KiB bound set later.
    pics.putFile(p + QStringLiteral("big.jpg"), grayPicture(600, 600, 60), "BMP");
    pics.putFile(p + QStringLiteral("slow.jpg"), grayPicture(40, 40, 60), "JPG");
    ASSERT_TRUE(setWebFault(QStringLiteral("/xray/dicom/") + p + QStringLiteral("slow.jpg"),
                            QStringLiteral("slow"), 4000));

    const int before = QImageReader::allocationLimit();
    // The process-wide reader limit, in megabytes, is raised above what the fetcher allows.
    QImageReader::setAllocationLimit(1024);
    ImageFetcher bounded;
    QObject::connect(&bounded, &ImageFetcher::fetched, &context,
                     [this](const QList<FetchedImage>& pictures) { got += pictures; });
    // Constructing the fetcher brought the process-wide limit down to 128 MB or less.
    EXPECT_LE(QImageReader::allocationLimit(), 128);
    auto fetch = [&](const QString& name, bool thumbnail) {
        got.clear();
        bounded.submit(
            {ImageJob{++group, 0, ViewerStack::get().web.url(QStringLiteral("dicom/") + name).toEncoded(),
                      thumbnail, QSize(108, 108)}});
        EXPECT_TRUE(waitFor([this] { return !got.isEmpty(); })) << name.toStdString();
        return got.value(0).picture;
    };
    // The bounds apply to full pictures and to thumbnails alike.
    for (const bool thumbnail : {false, true}) {
        EXPECT_TRUE(fetch(p + QStringLiteral("56mp.jpg"), thumbnail).isNull()) << thumbnail;
        EXPECT_TRUE(fetch(p + QStringLiteral("huge.jpg"), thumbnail).isNull()) << thumbnail;
    }
    // The 56 MB picture fails and the 30 MB one decodes, so the bound lies between them.
    EXPECT_EQ(fetch(p + QStringLiteral("30mp.jpg"), false).size(), QSize(6000, 5000))
        << "a large radiograph within the bounds is still shown";

    // The first limit is the body bound of 256 KiB. The slow fetch below is stopped by the second.
    bounded.setLimits(256 * 1024, 1);
    EXPECT_TRUE(fetch(p + QStringLiteral("big.jpg"), true).isNull()) << "over the body bound";
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(fetch(p + QStringLiteral("slow.jpg"), false).isNull());
    // The slow fault delivers slowly, yet the fetch has to be over within 3 seconds.
    EXPECT_LT(clock.elapsed(), 3000) << "the deadline ends the transfer";
    // The limit is process-wide, so the earlier value is put back for the tests that follow.
    QImageReader::setAllocationLimit(before);
}

} // namespace
