#include "data/ImageFetcher.h"

#include "data/Curl.h"
#include "data/ImageDecode.h"
#include "data/Log.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <pthread.h>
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

} // namespace

// Decodes into `reuse` when that has the picture's size and format and nobody else holds it any
// more. On a virtual machine the page faults of a fresh 5 MB picture cost about as much as its
// decode, and the radiographs of a patient or a study mostly share one size. `reuse` then shares
// the result, to be written again only once every other holder has let go of it.
QImage decodeJpeg(const QByteArray& body, QImage& reuse)
{
    if (body.isEmpty())
        return {};
    QBuffer device;
    device.setData(body);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "JPG");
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
    QImage image = QImage::fromData(body);
    if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

namespace {

struct Transfer
{
    ImageJob job;
    CURL* easy = nullptr;
    QByteArray body;
};

size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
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
    bool start(ImageJob job);
    void drop(quint64 group);
    FetchedImage finish(CURL* easy, CURLcode result);

    ImageFetcher* owner;
    CURLM* multi = nullptr;

    std::mutex mutex; // guards the three below
    std::vector<ImageJob> incoming;
    std::vector<quint64> cancelled;
    bool stopping = false;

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

bool ImageFetcher::Worker::start(ImageJob job)
{
    auto t = std::make_unique<Transfer>();
    t->job = std::move(job);
    CURL* e = curl_easy_init();
    if (!e)
        return false;
    t->easy = e;
    const bool https = t->job.url.startsWith("https:");
    curl_easy_setopt(e, CURLOPT_URL, t->job.url.constData());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 50L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kNoProgressSeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kNoProgressSeconds);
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

FetchedImage ImageFetcher::Worker::finish(CURL* easy, CURLcode result)
{
    const auto it =
        std::find_if(running.begin(), running.end(), [easy](const auto& t) { return t->easy == easy; });
    std::unique_ptr<Transfer> t = std::move(*it);
    running.erase(it);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);

    FetchedImage out{t->job.group, t->job.index, {}, {}};
    if (result != CURLE_OK || status < 200 || status >= 300) {
        qCWarning(lcWeb) << "request failed:" << QUrl::fromEncoded(t->job.url).path() << "status" << status
                         << "error" << curl_easy_strerror(result);
        return out;
    }
    if (t->job.rawBytes) {
        out.bytes = std::move(t->body);
        return out;
    }
    out.picture =
        t->job.thumbnail ? decodeThumbnail(t->body, t->job.box) : decodeJpeg(t->body, lastFullImage);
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
            const FetchedImage failed{job.group, job.index, {}, {}};
            if (!start(std::move(job)))
                done.append(failed);
        }

        int active = 0;
        curl_multi_perform(multi, &active);
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &left))
            if (m->msg == CURLMSG_DONE)
                done.append(finish(m->easy_handle, m->data.result));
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

ImageFetcher::ImageFetcher(QObject* parent) : QObject(parent), m_worker(std::make_unique<Worker>(this)) {}

// The worker is joined before QObject's destructor drops the deliveries still queued here.
ImageFetcher::~ImageFetcher() = default;

void ImageFetcher::submit(const QList<ImageJob>& jobs)
{
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->incoming.insert(m_worker->incoming.end(), jobs.begin(), jobs.end());
    }
    curl_multi_wakeup(m_worker->multi);
}

void ImageFetcher::cancel(quint64 group)
{
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->cancelled.push_back(group);
    }
    curl_multi_wakeup(m_worker->multi);
}

} // namespace talma
