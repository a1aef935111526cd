#pragma once

#include "data/ImageFetcher.h"
#include "data/StudyKey.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace talma {
class Query;
class WebClient;
} // namespace talma

namespace talma::viewer {

class PatientPrefetch;

// The pictures of a study: the full-size image of the newest image row, then every thumbnail.
//
// They come from the web server several at a time on kept-alive connections and are decoded off
// the user-interface thread (ImageFetcher), but what the user sees keeps the one-by-one order: the
// full-size image first, then one cell per image row strictly in image-list order. A picture that
// cannot be fetched or decoded still yields its cell. Starting again, or cancel(), drops the
// running feed: its transfers are stopped and nothing more of it is delivered.
class ImageFeed : public QObject
{
    Q_OBJECT
public:
    // `imageList` walks along with the strip, as readers of its current row expect.
    ImageFeed(WebClient& web, Query& imageList, QObject* parent = nullptr);
    ~ImageFeed() override;

    // Thumbnails larger than this are scaled down (off the user-interface thread) before delivery.
    void setThumbnailBox(const QSize& box) { m_thumbBox = box; }

    // Pictures of a study are taken from here when it holds them under the same patient, study
    // and file name; every completed feed of a study is kept there in turn.
    void setPrefetch(PatientPrefetch* prefetch) { m_prefetch = prefetch; }

    // The full-size image of jpegNames[0], then every thumbnail. Ends with imagesFinished().
    // With the study's key the prefetch may supply pictures.
    void start(const QStringList& jpegNames, const StudyKey* key = nullptr);
    // Asks for a study's full-size picture before its load has read the image list. The next
    // start() takes it, arrived or still on its way, when its study and newest J name are these;
    // any other start() drops it. So it only ever shows where a fresh image list puts it.
    void fetchAhead(const StudyKey& key, const QString& jpeg);
    // Delivers at once what the feed found ready in the prefetch instead of waiting for the event
    // loop; for a caller that has painted the emptied window and has more statements to run.
    void deliverPrefetched();
    bool running() const { return m_running; }
    // Drops the running feed and any pending cell picture; imagesFinished(false) when one ran.
    void cancel();

    // The full-size picture behind a cell caption, fetched apart from any feed.
    void fetchCellImage(const QString& caption);
    void cancelCellImage();

signals:
    // Why the newest image row's picture could not be had; comes just before its null
    // fullImageReady (a study without image rows has none of this).
    void fullImageFailed(talma::FetchedImage::Failure failure, const QString& detail);
    // The newest image row's picture; null when it could not be fetched or decoded.
    void fullImageReady(const QImage& image);
    // The full data of the picture fullImageReady gave as a quick first view (the next patient's
    // picture taken from the prefetch before its data came): the same picture, now at full depth.
    void fullDataReady(const QImage& image);
    // Cells first, first + 1, ... in order: all that became ready together, so the strip takes
    // them in one insertion. A picture is null when it could not be fetched or decoded.
    void thumbnailsReady(int first, const QStringList& captions, const QList<QImage>& pictures);
    void progress(int appended, int total);
    // completed is false when the feed was dropped before its last cell.
    void imagesFinished(bool completed);
    // The picture asked for with fetchCellImage (null when it failed) and its J name.
    void cellImageReady(const QImage& image, const QString& jpeg);

private:
    struct Cell
    {
        bool ready = false; // picture holds the decoded cell picture
        QImage picture;
    };
    static constexpr int kFullImage = -1; // job index of the full-size picture

    ImageJob job(quint64 group, int index, const QString& jpeg, bool thumbnail) const;
    void onFetched(const QList<FetchedImage>& pictures);
    void launchThumbnails(quint64 gen);
    void deliver(quint64 gen);
    void finish(bool completed);
    void fetchFullData();

    WebClient& m_web;
    Query& m_imageList;
    ImageFetcher* m_fetcher;
    QSize m_thumbBox{116, 116};

    // Every feed and every cell request gets its own fetch group; a group that is no longer
    // current is dropped, and whatever of it still arrives is ignored.
    quint64 m_groups = 0;
    quint64 m_gen = 0;
    bool m_running = false;
    QStringList m_names;
    std::vector<Cell> m_cells;
    int m_nextDeliver = 0;

    // The fetch group of the full data behind a first view on screen; 0 when none travels.
    quint64 m_dataGen = 0;

    quint64 m_cellGen = 0;
    QString m_cellJpeg;

    struct Ahead
    {
        quint64 group;
        StudyKey key;
        QString jpeg;
        std::optional<QImage> picture; // once it came (null: it failed)
    };
    std::optional<Ahead> m_ahead;

    PatientPrefetch* m_prefetch = nullptr;
    // What the running feed may take from the prefetch (copies share the pixels), and what it has
    // shown so far, handed to the prefetch once complete.
    std::optional<QImage> m_readyFull;
    QHash<QString, QImage> m_readyThumbnails;
    bool m_readyPending = false;
    std::optional<StudyKey> m_key;
    QHash<QString, QImage> m_shownThumbnails;
    std::optional<QImage> m_shownFull;
};

} // namespace talma::viewer
