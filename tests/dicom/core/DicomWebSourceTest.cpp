// The picture fetcher with the DICOM archive as its source: what every picture user of the
// program (image feed, next-patient prefetch, sheet, comparison) gets when the settings say
// dicomweb.

#include "DemoArchive.h"

#include "common/Pictures.h"
#include "common/Stack.h"
#include "common/TestEnv.h"
#include "data/ImageFetcher.h"
#include "data/ImageNames.h"
#include "dicom/core/DicomWebSource.h"
#include "dicom/core/ViewWindow.h"

#include <QImageReader>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace talma;
using namespace talma::dicom;

namespace {

class ArchiveSource : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        m_rows = test::dicomDemoRows(&error);
        ASSERT_EQ(m_rows.size(), 6)
            << test::stackDownMessage(QStringLiteral("database"), error).toStdString();
        ImageFetcher::setPictureSource(
            std::make_shared<DicomWebSource>(test::archiveAccount(), QStringLiteral("stem")));
    }
    void TearDown() override { ImageFetcher::setPictureSource(nullptr); }

    ImageJob job(int index, const QString& filename, bool thumbnail = false, bool raw = false) const
    {
        ImageJob j;
        j.group = 1;
        j.index = index;
        j.url = *images::pictureUrl(test::demoSettings().webBase(), images::jpegName(filename), thumbnail);
        j.thumbnail = thumbnail;
        j.box = QSize(116, 116);
        j.rawBytes = raw;
        return j;
    }
    // Every job's result, by index.
    static std::map<int, FetchedImage> fetchAll(ImageFetcher& fetcher, const QList<ImageJob>& jobs)
    {
        std::map<int, FetchedImage> got;
        QObject::connect(&fetcher, &ImageFetcher::fetched, [&got](const QList<FetchedImage>& list) {
            for (const FetchedImage& f : list)
                got[f.index] = f;
        });
        fetcher.submit(jobs);
        for (int i = 0; i < 600 && got.size() < std::size_t(jobs.size()); ++i)
            QSignalSpy(&fetcher, &ImageFetcher::fetched).wait(100);
        return got;
    }
    QStringList m_rows;
};

TEST_F(ArchiveSource, EachRowGetsItsInstanceAsFirstShownAndAsTheWebFoldersCopy)
{
    ImageFetcher fetcher;
    QList<ImageJob> jobs;
    for (int i = 0; i < m_rows.size(); ++i)
        jobs << job(i, m_rows[i]) << job(10 + i, m_rows[i], true);
    const std::map<int, FetchedImage> got = fetchAll(fetcher, jobs);
    ASSERT_EQ(got.size(), std::size_t(jobs.size()));

    DicomWebClient client(test::archiveAccount());
    for (int i = 0; i < m_rows.size(); ++i) {
        SCOPED_TRACE(m_rows[i].toStdString());
        InstanceRef ref;
        QByteArray bytes;
        ASSERT_TRUE(client.findInstance(instanceUidOf(m_rows[i], QStringLiteral("stem")), &ref).ok());
        ASSERT_TRUE(client.fetchInstance(ref, &bytes).ok());
        const QImage want = renderDefault(decode(bytes).picture, 0);
        EXPECT_EQ(got.at(i).picture, want) << "the first view: the header's window or LUT";
        // The thumbnail: the archive's rendering, fitted into the box with the picture's aspect.
        const QImage thumb = got.at(10 + i).picture;
        ASSERT_FALSE(thumb.isNull());
        EXPECT_EQ(thumb.size(), want.size().scaled(116, 116, Qt::KeepAspectRatio));
        const QImage ours = want.scaled(thumb.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_Grayscale8);
        const QImage theirs = thumb.convertToFormat(QImage::Format_Grayscale8);
        qint64 thumbDiff = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                thumbDiff += std::abs(ours.constScanLine(y)[x] - theirs.constScanLine(y)[x]);
        // The archive windows in its own way (10 to 17 grey levels apart on average here); the
        // polarity and the picture are the same, where a flipped or other instance is 60 and more.
        EXPECT_LT(double(thumbDiff) / (ours.width() * ours.height()), 32.0);

        // The web folder's JPEG of the row shows the same pixels, up to the JPEG's own loss (a few grey
        // levels on the radiographs' noise; another window or polarity differs by tens).
        QImage web(test::webRoot() + QStringLiteral("/dicom/") + images::jpegName(m_rows[i]), "JPG");
        ASSERT_EQ(web.size(), want.size());
        web = web.convertToFormat(QImage::Format_Grayscale8);
        qint64 diff = 0;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                diff += std::abs(web.constScanLine(y)[x] - want.constScanLine(y)[x]);
        EXPECT_LT(double(diff) / (qint64(want.width()) * want.height()), 4.0);
    }
}

TEST_F(ArchiveSource, RowsWithoutAnInstanceGetNoPictureAndRawJobsGetAJpeg)
{
    ImageFetcher fetcher;
    const QList<ImageJob> jobs{job(0, QStringLiteral("P1001_06302025_1.dcm")),
                               job(1, QStringLiteral("1.2.3.4.5.6.7.8.9.dcm")),
                               job(2, m_rows[2], false, true)};
    const std::map<int, FetchedImage> got = fetchAll(fetcher, jobs);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got.at(0).picture.isNull()) << "a name that is no UID: the cell without a picture";
    EXPECT_TRUE(got.at(1).picture.isNull()) << "a UID the archive does not hold";
    EXPECT_TRUE(got.at(2).picture.isNull());
    const QImage fromBytes = QImage::fromData(got.at(2).bytes, "JPG");
    EXPECT_EQ(fromBytes.size(), QSize(512, 512)) << "the sheet and the comparison decode JPEG bytes";
}

// The viewer's full-size picture brings its data along; the sheet's, the CD's and the
// comparison's copy of the picture on screen has the window on screen, any other picture its
// header's.
TEST_F(ArchiveSource, TheViewerGetsTheFullDataAndCopiesOfThePictureOnScreenItsWindow)
{
    ImageFetcher fetcher;
    std::map<int, FetchedImage> got = fetchAll(fetcher, {job(0, m_rows[2]), job(1, m_rows[2], true)});
    ASSERT_EQ(got.size(), 2u);
    const std::shared_ptr<const Picture> ct =
        PictureShelf::find(got.at(0).picture.text(QString::fromLatin1(kPictureKey)));
    ASSERT_NE(ct, nullptr);
    EXPECT_EQ(ct->sopInstanceUid, instanceUidOf(m_rows[2], QStringLiteral("stem")));
    EXPECT_EQ(ct->modality, QStringLiteral("CT"));
    EXPECT_TRUE(got.at(1).picture.text(QString::fromLatin1(kPictureKey)).isEmpty())
        << "a thumbnail keeps no data";

    const Window lung{-600, 1500};
    setShownPicture({ct->sopInstanceUid, 0, lung});
    got = fetchAll(fetcher, {job(2, m_rows[2], false, true), job(3, m_rows[0], false, true)});
    clearShownPicture();
    ASSERT_EQ(got.size(), 2u);
    const QImage onScreen = QImage::fromData(got.at(2).bytes, "JPG");
    ASSERT_EQ(onScreen.size(), QSize(ct->width, ct->height));
    EXPECT_LT(test::meanGreyDiff(onScreen, renderWindow(*ct, 0, lung)), 4.0) << "the window on screen";
    EXPECT_GT(test::meanGreyDiff(onScreen, renderDefault(*ct, 0)), 20.0) << "not the header's";

    DicomWebClient client(test::archiveAccount());
    InstanceRef ref;
    QByteArray bytes;
    ASSERT_TRUE(client.findInstance(instanceUidOf(m_rows[0], QStringLiteral("stem")), &ref).ok());
    ASSERT_TRUE(client.fetchInstance(ref, &bytes).ok());
    const QImage other = QImage::fromData(got.at(3).bytes, "JPG");
    const QImage header = renderDefault(decode(bytes).picture, 0);
    ASSERT_EQ(other.size(), header.size());
    EXPECT_LT(test::meanGreyDiff(other, header), 4.0) << "a picture not on screen: its header's window";
}

TEST_F(ArchiveSource, ADroppedLoadDeliversNothingMore)
{
    ImageFetcher fetcher;
    int delivered = 0;
    QObject::connect(&fetcher, &ImageFetcher::fetched,
                     [&delivered](const QList<FetchedImage>& list) { delivered += int(list.size()); });
    QList<ImageJob> jobs;
    for (int i = 0; i < 4; ++i)
        jobs << job(i, m_rows[0]);
    fetcher.submit(jobs);
    fetcher.cancel(1);
    QSignalSpy(&fetcher, &ImageFetcher::fetched).wait(3000);
    EXPECT_EQ(delivered, 0) << "pictures of a dropped load never reach the window";
    // The next load of the same fetcher goes on as usual.
    ImageJob next = job(0, m_rows[2]);
    next.group = 2;
    const std::map<int, FetchedImage> got = fetchAll(fetcher, {next});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got.at(0).picture.isNull());
}

// The next patient's quick first view: the archive's rendering through the header's window where
// that is the first view drawn here (a header window, MONOCHROME2), else the instance itself. Never
// full data under a preview, never a preview of another size or window.
TEST_F(ArchiveSource, APreviewIsTheFirstViewFromTheArchivesRenderingOrThePictureItself)
{
    ImageFetcher fetcher;
    QList<ImageJob> jobs;
    for (int i = 0; i < m_rows.size(); ++i) {
        jobs << job(i, m_rows[i]);
        jobs.back().preview = true;
    }
    const std::map<int, FetchedImage> got = fetchAll(fetcher, jobs);
    ASSERT_EQ(got.size(), std::size_t(jobs.size()));
    DicomWebClient client(test::archiveAccount());
    int previews = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        SCOPED_TRACE(m_rows[i].toStdString());
        InstanceRef ref;
        QByteArray bytes;
        const QString uid = instanceUidOf(m_rows[i], QStringLiteral("stem"));
        ASSERT_TRUE(client.findInstance(uid, &ref).ok());
        ASSERT_TRUE(client.fetchInstance(ref, &bytes).ok());
        const Picture full = decode(bytes).picture;
        const QImage want = renderDefault(full, 0);
        const QImage shown = got.at(i).picture;
        ASSERT_EQ(shown.size(), want.size());
        if (shown.text(QString::fromLatin1(kPreviewKey)).isEmpty()) {
            EXPECT_EQ(shown, want);
            EXPECT_FALSE(shown.text(QString::fromLatin1(kPictureKey)).isEmpty());
            continue;
        }
        ++previews;
        EXPECT_EQ(shown.text(QString::fromLatin1(kPreviewKey)), uid);
        EXPECT_TRUE(shown.text(QString::fromLatin1(kPictureKey)).isEmpty()) << "a preview has no data";
        // Up to the JPEG's loss on the noise, as the web folder's copy; a window of the wrong units
        // or polarity is tens off.
        EXPECT_LT(test::meanGreyDiff(shown, want), 4.0);
        if (full.headerWindows.size() > 1) {
            EXPECT_GT(test::meanGreyDiff(shown, renderWindow(full, 0, full.headerWindows[1])), 8.0)
                << "the first window";
        }
    }
    EXPECT_GE(previews, 2) << "the radiograph and the CT slice have a header window";
}

} // namespace
