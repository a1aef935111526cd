#include "data/ImageFetcher.h"

#include "data/Curl.h"
#include "data/ImageDecode.h"
#include "data/Log.h"

#include <QBuffer>
#include <QImageReader>
#include <QThreadPool>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace talma {

namespace {

constexpr long kConnections = 6;
constexpr long kNoProgressSeconds = 30;
// A full-size picture is a megabyte or more: large reads keep its system calls few.
constexpr long kFullImageReadBuffer = 256 * 1024;
// Larger announced bodies are not reserved up front (the server may announce anything).
constexpr curl_off_t kMaxReserve = 256 * 1024 * 1024;
// No radiograph comes near this; a picture that declares more is refused before it is decoded.
constexpr qint64 kMaxPixels = 50'000'000;
// Qt's own default: the most a decoded picture may take, in megabytes.
constexpr int kAllocationLimitMb = 128;

} // namespace

bool ImageFetcher::declaredSizeFits(QImageReader& reader)
{
    const QSize size = reader.size();
    if (!size.isValid())
        return true; // the read itself fails on a header without a size
    if (qint64(size.width()) * size.height() <= kMaxPixels)
        return true;
    qCWarning(lcWeb) << "picture refused, it declares" << size.width() << "x" << size.height() << "pixels";
    return false;
}

bool ImageFetcher::openJpeg(QBuffer& device, QImageReader& reader, const QByteArray& body)
{
    device.setData(body);
    device.open(QIODevice::ReadOnly);
    reader.setDevice(&device);
    reader.setFormat("JPG");
    return declaredSizeFits(reader);
}

// Decodes into `reuse` when that has the picture's size and format and nobody else holds it any
// more. On a virtual machine the page faults of a fresh 5 MB picture cost about as much as its
// decode, and the radiographs of a patient or a study mostly share one size. `reuse` then shares
// the result, to be written again only once every other holder has let go of it.
QImage decodeJpeg(const QByteArray& body, QImage& reuse)
{
    if (body.isEmpty())
        return {};
    QBuffer device;
    QImageReader reader;
    if (!ImageFetcher::openJpeg(device, reader, body))
        return {};
    QImage image;
    if (!reuse.isNull() && reuse.isDetached() && reuse.size() == reader.size() &&
        reuse.format() == reader.imageFormat())
        image = std::exchange(reuse, QImage());
    if (!reader.read(&image))
        return {};
    reuse = image;
    return image;
}

// Thumbnails are taken in whatever format the bytes turn out to be.
QImage decodeThumbnail(const QByteArray& body, QSize box)
{
    if (body.isEmpty())
        return {};
    QBuffer device;
    device.setData(body);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    if (!ImageFetcher::declaredSizeFits(reader))
        return {};
    QImage image = reader.read();
    if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image; // null also when the scaled copy could not be allocated
}

namespace {

constexpr int kMaxRedirects = 5;

struct Transfer
{
    ImageJob job;
    CURL* easy = nullptr;
    QByteArray body;
    QByteArray origin; // scheme, host and port of the first request
    int redirects = 0;
    qint64 maxBody = 0;
};

// "http://host:port" with the scheme's default port spelled out, so that ":80" and no port match.
QByteArray originOf(const QByteArray& url)
{
    const QUrl u = QUrl::fromEncoded(url);
    const QString scheme = u.scheme().toLower();
    const int port = u.port(scheme == QLatin1String("https") ? 443 : 80);
    return (scheme + QLatin1String("://") + u.host().toLower() + QLatin1Char(':') + QString::number(port))
        .toUtf8();
}

size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // An answer that does not end (or not in time) is cut off here: returning less than was
    // offered ends the transfer as failed.
    if (t->body.size() + qsizetype(n) > t->maxBody)
        return 0;
    if (t->body.isEmpty()) {
        curl_off_t announced = -1;
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0 && announced <= kMaxReserve)
            t->body.reserve(qsizetype(announced));
    }
    t->body.append(data, qsizetype(n));
    return n;
}

} // namespace

struct ImageFetcher::Worker
{
    explicit Worker(ImageFetcher* owner);
    ~Worker();
    void run();
    // False when no transfer could be set up.
    bool start(ImageJob job, const QByteArray& origin = {}, int redirects = 0);
    void drop(quint64 group);
    // nullopt when the transfer went on at a redirect's target.
    std::optional<FetchedImage> finish(CURL* easy, CURLcode result);

    ImageFetcher* owner;
    CURLM* multi = nullptr;

    std::mutex mutex; // guards the three below
    std::vector<ImageJob> incoming;
    std::vector<quint64> cancelled;
    bool stopping = false;
    qint64 maxBody = ImageFetcher::kMaxBody;
    int deadlineSeconds = ImageFetcher::kDeadlineSeconds;

    // Worker thread only.
    std::vector<std::unique_ptr<Transfer>> running;
    QImage lastFullImage; // its buffer takes the next full-size picture of the same size
    std::thread thread;
};

ImageFetcher::Worker::Worker(ImageFetcher* o) : owner(o)
{
    curlGlobalInit();
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConnections);
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, kConnections);
    // Kept alive from one load to the next.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kConnections);
    thread = std::thread([this] { run(); });
    pthread_setname_np(thread.native_handle(), "ImageFetcher");
}

ImageFetcher::Worker::~Worker()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    curl_multi_cleanup(multi);
}

bool ImageFetcher::Worker::start(ImageJob job, const QByteArray& origin, int redirects)
{
    auto t = std::make_unique<Transfer>();
    t->job = std::move(job);
    t->origin = origin.isEmpty() ? originOf(t->job.url) : origin;
    t->redirects = redirects;
    int deadline = 0;
    {
        std::lock_guard lock(mutex);
        t->maxBody = maxBody;
        deadline = deadlineSeconds;
    }
    CURL* e = curl_easy_init();
    if (!e)
        return false;
    t->easy = e;
    curl_easy_setopt(e, CURLOPT_URL, t->job.url.constData());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Redirects are followed by finish(), and only on the first request's origin.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kNoProgressSeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kNoProgressSeconds);
    // A byte now and then keeps the stall timer quiet; the deadline ends the transfer regardless.
    curl_easy_setopt(e, CURLOPT_TIMEOUT, long(deadline));
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(t->maxBody));
    if (!t->job.thumbnail)
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kFullImageReadBuffer);
    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
        curl_easy_cleanup(e);
        return false;
    }
    running.push_back(std::move(t));
    return true;
}

void ImageFetcher::Worker::drop(quint64 group)
{
    const auto gone = std::stable_partition(running.begin(), running.end(),
                                            [group](const auto& t) { return t->job.group != group; });
    for (auto it = gone; it != running.end(); ++it) {
        curl_multi_remove_handle(multi, (*it)->easy);
        curl_easy_cleanup((*it)->easy);
    }
    running.erase(gone, running.end());
}

std::optional<FetchedImage> ImageFetcher::Worker::finish(CURL* easy, CURLcode result)
{
    const auto it =
        std::find_if(running.begin(), running.end(), [easy](const auto& t) { return t->easy == easy; });
    std::unique_ptr<Transfer> t = std::move(*it);
    running.erase(it);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    const QByteArray target = location ? QByteArray(location) : QByteArray();
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);

    FetchedImage out;
    out.group = t->job.group;
    out.index = t->job.index;
    if (result == CURLE_OK && status >= 300 && status < 400 && !target.isEmpty()) {
        // Another server could be anyone's: a picture shown for this patient must come from the
        // study server itself.
        if (originOf(target) != t->origin || t->redirects >= kMaxRedirects) {
            qCWarning(lcWeb)
                << "redirect not followed:" << QUrl::fromEncoded(t->job.url).path() << "to"
                << QUrl::fromEncoded(target).adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString();
            out.failure = FetchedImage::Failure::Redirect;
            return out;
        }
        ImageJob next = t->job;
        next.url = target;
        if (start(std::move(next), t->origin, t->redirects + 1))
            return std::nullopt;
        out.failure = FetchedImage::Failure::Network;
        return out;
    }
    if (result != CURLE_OK || status < 200 || status >= 300) {
        qCWarning(lcWeb) << "request failed:" << QUrl::fromEncoded(t->job.url).path() << "status" << status
                         << "error" << curl_easy_strerror(result);
        if (result != CURLE_OK) {
            out.failure = FetchedImage::Failure::Network;
            out.detail = QString::fromUtf8(curl_easy_strerror(result));
        } else {
            out.failure = FetchedImage::Failure::Status;
            out.detail = QString::number(status);
        }
        return out;
    }
    if (t->job.rawBytes) {
        out.bytes = std::move(t->body);
        return out;
    }
    out.picture =
        t->job.thumbnail ? decodeThumbnail(t->body, t->job.box) : decodeJpeg(t->body, lastFullImage);
    if (out.picture.isNull())
        out.failure = FetchedImage::Failure::Undecodable;
    return out;
}

void ImageFetcher::Worker::run()
{
    for (;;) {
        std::vector<ImageJob> jobs;
        std::vector<quint64> drops;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                break;
            jobs.swap(incoming);
            drops.swap(cancelled);
        }
        for (quint64 group : drops)
            drop(group);
        QList<FetchedImage> done;
        for (ImageJob& job : jobs) {
            if (std::find(drops.begin(), drops.end(), job.group) != drops.end())
                continue;
            FetchedImage failed;
            failed.group = job.group;
            failed.index = job.index;
            failed.failure =
                job.url.isEmpty() ? FetchedImage::Failure::Refused : FetchedImage::Failure::Network;
            if (job.url.isEmpty() || !start(std::move(job)))
                done.append(failed);
        }

        int active = 0;
        curl_multi_perform(multi, &active);
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
            if (m->msg != CURLMSG_DONE)
                continue;
            if (std::optional<FetchedImage> f = finish(m->easy_handle, m->data.result))
                done.append(std::move(*f));
        }
        if (!done.isEmpty()) {
            ImageFetcher* o = owner;
            QMetaObject::invokeMethod(
                o, [o, done] { emit o->fetched(done); }, Qt::QueuedConnection);
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (const auto& t : running) {
        curl_multi_remove_handle(multi, t->easy);
        curl_easy_cleanup(t->easy);
    }
    running.clear();
}

namespace {

std::mutex g_sourceMutex;
std::shared_ptr<PictureSource> g_source;

// The archive is one server: a few pictures at a time keep its answers and the decoding busy
// without starving the picture the user waits for.
constexpr int kSourceThreads = 3;

} // namespace

void ImageFetcher::setPictureSource(std::shared_ptr<PictureSource> source)
{
    std::lock_guard lock(g_sourceMutex);
    g_source = std::move(source);
}

std::shared_ptr<PictureSource> ImageFetcher::pictureSource()
{
    std::lock_guard lock(g_sourceMutex);
    return g_source;
}

struct ImageFetcher::Alternate
{
    std::shared_ptr<PictureSource> source;
    QThreadPool pool;
    std::mutex mutex; // guards the two below
    std::set<quint64> cancelled;
    bool stopping = false;

    bool dropped(quint64 group)
    {
        std::lock_guard lock(mutex);
        return stopping || cancelled.count(group) > 0;
    }
};

ImageFetcher::ImageFetcher(QObject* parent) : QObject(parent), m_worker(std::make_unique<Worker>(this))
{
    if (std::shared_ptr<PictureSource> source = pictureSource()) {
        m_alternate = std::make_unique<Alternate>();
        m_alternate->source = std::move(source);
        m_alternate->pool.setMaxThreadCount(kSourceThreads);
    }
    // The limit may have been raised for the process (QT_IMAGEIO_MAXALLOC); pictures from the
    // network are held to the default.
    const int limit = QImageReader::allocationLimit();
    if (limit <= 0 || limit > kAllocationLimitMb)
        QImageReader::setAllocationLimit(kAllocationLimitMb);
}

void ImageFetcher::setLimits(qint64 maxBody, int deadlineSeconds)
{
    std::lock_guard lock(m_worker->mutex);
    m_worker->maxBody = maxBody;
    m_worker->deadlineSeconds = deadlineSeconds;
}

// The worker is joined before QObject's destructor drops the deliveries still queued here; so are
// the picture source's jobs, told to give up first.
ImageFetcher::~ImageFetcher()
{
    if (m_alternate) {
        {
            std::lock_guard lock(m_alternate->mutex);
            m_alternate->stopping = true;
        }
        m_alternate->pool.waitForDone();
    }
}

void ImageFetcher::submit(const QList<ImageJob>& jobs)
{
    if (m_alternate) {
        Alternate* alt = m_alternate.get();
        for (const ImageJob& job : jobs) {
            alt->pool.start([this, alt, job] {
                if (alt->dropped(job.group))
                    return;
                FetchedImage out{job.group, job.index, {}, {}, FetchedImage::Failure::None, {}};
                if (job.url.isEmpty()) {
                    out.failure = FetchedImage::Failure::Refused;
                } else {
                    PictureSource::Result r =
                        alt->source->fetch(job, [alt, group = job.group] { return alt->dropped(group); });
                    out.picture = std::move(r.picture);
                    out.failure = out.picture.isNull() ? (r.failure == FetchedImage::Failure::None
                                                              ? FetchedImage::Failure::Undecodable
                                                              : r.failure)
                                                       : FetchedImage::Failure::None;
                    out.detail = r.detail;
                }
                if (job.rawBytes && !out.picture.isNull()) {
                    QBuffer device(&out.bytes);
                    device.open(QIODevice::WriteOnly);
                    if (!out.picture.save(&device, "JPG", 95))
                        out.bytes.clear();
                    out.picture = QImage();
                }
                if (alt->dropped(job.group))
                    return;
                QMetaObject::invokeMethod(
                    this, [this, out] { emit fetched({out}); }, Qt::QueuedConnection);
            });
        }
        return;
    }
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->incoming.insert(m_worker->incoming.end(), jobs.begin(), jobs.end());
    }
    curl_multi_wakeup(m_worker->multi);
}

void ImageFetcher::cancel(quint64 group)
{
    if (m_alternate) {
        std::lock_guard lock(m_alternate->mutex);
        m_alternate->cancelled.insert(group);
        return;
    }
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->cancelled.push_back(group);
    }
    curl_multi_wakeup(m_worker->multi);
}

} // namespace talma
