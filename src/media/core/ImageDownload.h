#pragma once

#include "media/core/CdFolder.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

namespace talma {
class LocalDatabase;
class LocalTable;
} // namespace talma
namespace talma {
class ImageFetcher;
struct FetchedImage;
} // namespace talma

namespace talma::media {

struct DownloadReport
{
    int total = 0;
    int stored = 0;
    QStringList failed; // J names not stored (not fetched, refused or not written), in row order
    QString error;      // the database's text when storing stopped the download
    bool ended = false; // ran to its end; a download stopped or never run is never complete
    bool complete() const { return ended && error.isEmpty() && failed.isEmpty() && stored == total; }
};

// Fetches every image of a patient into the CD database: one row per image row, in image-row
// order, with the full-size JPEG in both picture columns. Several images travel at once; each
// lands in a temporary file inside the images folder (J and "_" + J), renamed into place only
// after a complete 2xx answer. The rows are written by a thread of their own, strictly in
// image-row order, while later images are still on their way. An image that fails is counted
// and named, and gets no row: a CD never carries an empty picture.
class ImageDownload : public QObject
{
    Q_OBJECT
public:
    explicit ImageDownload(QObject* parent = nullptr);
    ~ImageDownload() override;

    // Returns at once; progress() follows every stored or failed row, finished() the end, after
    // the images folder is gone.
    void start(const QUrl& webBase, const QStringList& jpegNames, const QString& imagesFolder,
               LocalTable& images);
    bool running() const { return m_running; }
    // Stops a running download for good (the program is ending): nothing more is fetched or
    // stored, the rows stored so far are rolled back, the scratch folder goes, and finished() is
    // not emitted.
    void abort();

signals:
    void progress(int done, int total);
    void finished(const talma::media::DownloadReport& report);

private:
    enum class State { Waiting, Fetched, Failed };
    struct Row
    {
        QString jpeg;
        State state = State::Waiting;
        QByteArray body;
    };
    struct Writer;
    struct Written;

    void onFetched(const QList<FetchedImage>& done);
    void settle(Row& row, const FetchedImage& fetched);
    void handOver();
    void onWritten(quint64 group, const QList<Written>& rows);
    void onCommitted(quint64 group, const QString& error);
    void stopWriter();
    void finish();

    ImageFetcher* m_fetcher;
    std::unique_ptr<Writer> m_writer;
    QPointer<LocalDatabase> m_db;
    QMetaObject::Connection m_closeWatch;
    quint64 m_group = 0;
    bool m_running = false;
    QString m_folder;
    std::vector<Row> m_rows;
    size_t m_handedOver = 0; // rows given to the writer, in order
    size_t m_written = 0;    // rows the writer has answered for
    DownloadReport m_report;
};

} // namespace talma::media
