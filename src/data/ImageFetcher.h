#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

class QImageReader;
#include <QSize>

#include <atomic>
#include <functional>
#include <memory>

class QBuffer;
class QThreadPool;

namespace talma {

// One picture to fetch and decode.
struct ImageJob
{
    quint64 group = 0; // what the job belongs to (a load, a selected cell); cancel() drops a group
    int index = 0;
    QByteArray url;         // encoded, as sent; empty: refused, ends without a picture
    bool thumbnail = false; // any image format, scaled down into `box`; else a JPEG as it is
    QSize box;
    bool rawBytes = false; // deliver the body as fetched, undecoded (the receiver decodes it itself)
    // A full-size picture wanted soon rather than whole: a source that can draw the first view
    // from far fewer bytes than the picture's full data (the DICOM archive's rendering) gives that,
    // marked with kPreviewKey in its text; the full data then takes a job of its own.
    bool preview = false;
};

// The text key of a picture that is a first view only (ImageJob::preview): it carries no full data.
inline constexpr char kPreviewKey[] = "talma-preview";

struct FetchedImage
{
    // Why there is no picture; the window words it.
    enum class Failure {
        None,
        Refused,     // the job had no address
        Network,     // no answer: `detail` holds the transfer's own error text
        Status,      // an answer outside 2xx: `detail` holds its status code
        Redirect,    // sent to another server, or too many times
        Undecodable, // the body is no picture, or one too large to decode
        // From the DICOM archive's source:
        ArchiveUnreachable, // no answer, or one broken off: `detail` holds the transfer's text
        ArchiveRefused,     // the archive refused the account
        ArchiveMissing,     // the archive holds no instance of the name
        ArchiveBroken,      // an answer cut short, in no expected form, an error, or another instance
    };

    quint64 group = 0;
    int index = 0;
    QImage picture;   // null when the picture could not be fetched or decoded
    QByteArray bytes; // with rawBytes: the complete body of a 2xx answer, else empty
    Failure failure = Failure::None;
    QString detail;
};

// Where pictures come from instead of the web server's JPEG folder (the DICOM archive). A job's
// URL still names the picture as the web folder would; the source yields it rendered to 8 bits,
// or null when it cannot. Called on the fetcher's worker threads, several jobs at once; it gives up
// early once `cancelled` says true.
class PictureSource
{
public:
    struct Result
    {
        QImage picture;
        FetchedImage::Failure failure = FetchedImage::Failure::None; // why there is none
        QString detail;
    };
    virtual ~PictureSource() = default;
    virtual QImage picture(const ImageJob& job, const std::function<bool()>& cancelled) = 0;
    // The picture, or why there is none; a source that cannot tell says it could not decode it.
    virtual Result fetch(const ImageJob& job, const std::function<bool()>& cancelled)
    {
        Result r{picture(job, cancelled), FetchedImage::Failure::None, {}};
        if (r.picture.isNull())
            r.failure = FetchedImage::Failure::Undecodable;
        return r;
    }
};

// Fetches pictures from the study web server and decodes them, on a thread of its own.
//
// The viewer's loads are dozens of small GETs in a row on a machine with few cores, and the
// platform's HTTP stack spends more processor time per request (it reads each response header
// one byte per system call, and hands every step of a reply across threads) than the web server
// and the decoding together. So the pictures travel through libcurl on kept-alive connections
// instead, at most six at a time, and arrive here decoded: the user-interface thread only takes
// the finished pictures, in batches.
//
// A request counts as failed, and yields a null picture, on any network error, a status outside
// 2xx, a body shorter than announced or longer than the bound, no progress for 30 seconds, or
// no end by the deadline. A picture whose header declares more than 50 megapixels is not decoded. Redirects
// are followed only to the same scheme, host and port as the request, at most five. No proxy is used.
class ImageFetcher : public QObject
{
    Q_OBJECT
public:
    explicit ImageFetcher(QObject* parent = nullptr);
    ~ImageFetcher() override;

    static constexpr qint64 kMaxBody = qint64(256) * 1024 * 1024;
    static constexpr int kDeadlineSeconds = 300;
    // Whether the size a picture declares (in its header, so nothing large is allocated to learn
    // it) is fit to decode: at most 50 megapixels.
    static bool declaredSizeFits(QImageReader& reader);
    // Points `reader` at `body` (through `device`) as a JPEG; false when its declared size does not fit.
    static bool openJpeg(QBuffer& device, QImageReader& reader, const QByteArray& body);

    // For transfers started from now on.
    void setLimits(qint64 maxBody, int deadlineSeconds);

    // For the whole process: every fetcher made from now on takes its pictures from `source`;
    // null gives the web server back. A job with rawBytes then gets the picture as a JPEG.
    static void setPictureSource(std::shared_ptr<PictureSource> source);
    static std::shared_ptr<PictureSource> pictureSource();

    // Started in this order as connections come free.
    void submit(const QList<ImageJob>& jobs);
    // Drops the group's waiting and running jobs. Pictures of it already finished may still be
    // delivered; receivers tell them by their group.
    void cancel(quint64 group);

signals:
    // Pictures that finished together, in the order they finished.
    void fetched(const QList<talma::FetchedImage>& pictures);

private:
    struct Worker;
    struct Alternate;
    std::unique_ptr<Worker> m_worker;
    std::unique_ptr<Alternate> m_alternate; // set when a picture source was at construction
};

} // namespace talma
