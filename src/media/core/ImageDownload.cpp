#include "media/core/ImageDownload.h"

#include "data/ImageFetcher.h"
#include "data/ImageNames.h"
#include "data/LocalDatabase.h"
#include "data/LocalTable.h"
#include "media/core/ImagePaths.h"
#include "media/core/SafeFetch.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace talma::media {

namespace {

// The temporary files are scratch: they go with the folder at the end, so they are renamed into
// place without being flushed to the disk first. The "_" file holds the same bytes and is made
// as a second name of the first where the file system allows it.
bool writeTemporary(const QString& folder, const QString& jpeg, const QByteArray& bytes)
{
    const std::optional<QString> path = imageFilePath(folder, jpeg);
    const std::optional<QString> second = imageFilePath(folder, QLatin1Char('_') + jpeg);
    if (!path || !second || !QDir().mkpath(QFileInfo(*path).path()) ||
        !QDir().mkpath(QFileInfo(*second).path()))
        return false;
    const QString part = *path + QStringLiteral(".part");
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        file.remove();
        return false;
    }
    file.close();
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(part).toStdString(), QFile::encodeName(*path).toStdString(),
                            ec);
    if (ec) {
        QFile::remove(part);
        return false;
    }
    const std::string from = QFile::encodeName(*path).toStdString();
    const std::string to = QFile::encodeName(*second).toStdString();
    std::filesystem::remove(to, ec);
    std::filesystem::create_hard_link(from, to, ec);
    return !ec || writeInPlace(*second, bytes).ok;
}

const QString kImageFile = QStringLiteral("imagefile");
const QString kImageContent = QStringLiteral("imagecontent");
const QString kViewerContent = QStringLiteral("V_imagecontent");

} // namespace

struct ImageDownload::Written
{
    int index = 0;
    bool stored = false;
    QString error; // the database's text when the row could not be written
};

// Encrypting a picture into the CD database takes longer than fetching it on a good link, and
// it is done row after row with no pause for the window. So the rows are written here, on a
// thread of their own, in the order they are handed over, inside the one transaction begun by
// start(); the answer for each row and the outcome of the commit go back to the owner's thread.
struct ImageDownload::Writer
{
    struct Item
    {
        int index = 0;
        QString jpeg;
        QByteArray body; // empty: nothing to store, the row is answered as failed
    };

    Writer(ImageDownload* to, quint64 download, std::unique_ptr<LocalBulkInsert> rows)
        : owner(to), group(download), bulk(std::move(rows))
    {
        thread = std::thread([this] { run(); });
        pthread_setname_np(thread.native_handle(), "CdImageWriter");
    }
    // Stops after the row in hand, without committing.
    ~Writer()
    {
        {
            std::lock_guard lock(mutex);
            aborted = true;
        }
        wake.notify_one();
        thread.join();
    }

    void push(Item item)
    {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(item));
        }
        wake.notify_one();
    }
    // Nothing more comes: commit once the queue is written.
    void close()
    {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        wake.notify_one();
    }

    void run()
    {
        bool stopped = false; // after a failed insert nothing more is written
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return aborted || closed || !queue.empty(); });
                if (aborted)
                    return;
                if (queue.empty()) {
                    QString error;
                    if (!bulk->exec(QStringLiteral("COMMIT"))) {
                        error = bulk->lastError();
                        bulk->exec(QStringLiteral("ROLLBACK"));
                    }
                    post([o = owner, g = group, error] { o->onCommitted(g, error); });
                    return;
                }
                item = std::move(queue.front());
                queue.pop_front();
            }
            Written w;
            w.index = item.index;
            if (!stopped && !item.body.isEmpty()) {
                w.stored = bulk->insert({item.jpeg, item.body, item.body});
                if (!w.stored) {
                    w.error = bulk->lastError();
                    stopped = true;
                }
            }
            item.body.clear();
            post([o = owner, g = group, w] { o->onWritten(g, {w}); });
        }
    }

    template <typename F> void post(F&& f)
    {
        QMetaObject::invokeMethod(owner, std::forward<F>(f), Qt::QueuedConnection);
    }

    ImageDownload* owner;
    const quint64 group;
    std::unique_ptr<LocalBulkInsert> bulk;
    std::mutex mutex; // guards the three below
    std::deque<Item> queue;
    bool closed = false;
    bool aborted = false;
    std::condition_variable wake;
    std::thread thread;
};

ImageDownload::ImageDownload(QObject* parent) : QObject(parent), m_fetcher(new ImageFetcher(this))
{
    connect(m_fetcher, &ImageFetcher::fetched, this, &ImageDownload::onFetched);
}

// The writer is stopped and joined before anything it reports to goes.
ImageDownload::~ImageDownload()
{
    stopWriter();
}

void ImageDownload::start(const QUrl& webBase, const QStringList& jpegNames, const QString& imagesFolder,
                          LocalTable& images)
{
    m_fetcher->cancel(m_group);
    stopWriter();
    ++m_group;
    m_running = true;
    m_folder = imagesFolder;
    m_rows.clear();
    m_handedOver = 0;
    m_written = 0;
    m_report = DownloadReport{};
    m_report.total = int(jpegNames.size());

    QList<ImageJob> jobs;
    for (int i = 0; i < jpegNames.size(); ++i) {
        Row row;
        row.jpeg = jpegNames[i];
        // Refused before anything travels: such a name never reaches the disk.
        if (!imageFilePath(m_folder, row.jpeg) || !imageFilePath(m_folder, QLatin1Char('_') + row.jpeg))
            row.state = State::Failed;
        else
            jobs.append(
                {m_group, i, images::pictureUrl(webBase, row.jpeg).value_or(QByteArray()), false, {}, true});
        m_rows.push_back(std::move(row));
    }

    LocalDatabase& db = images.database();
    // The commit keeps waiting until the disk holds the file (about a tenth of the image stage):
    // the completion text tells the user the folder can be burnt, so it must be true also after a
    // power cut.
    // One transaction for all rows: a commit per picture would cost a disk flush each.
    db.execScript(QStringLiteral("BEGIN"));
    auto bulk = std::make_unique<LocalBulkInsert>(db, images.tableName(),
                                                  QStringList{kImageFile, kImageContent, kViewerContent});
    // Closing the database under the writer would pull the file from under it: the writer stops
    // first, and the rows it has not answered for count as not stored.
    disconnect(m_closeWatch);
    m_db = &db;
    m_closeWatch = connect(
        &db, &LocalDatabase::aboutToClose, this,
        [this, group = m_group] {
            if (!m_running || group != m_group || !m_writer)
                return;
            stopWriter();
            onCommitted(group, tr("The CD database was closed before the images were stored"));
        },
        Qt::DirectConnection);
    if (!bulk->isValid()) {
        m_report.error = bulk->lastError();
        for (size_t i = 0; i < m_rows.size(); ++i)
            m_rows[i].state = State::Failed;
        jobs.clear();
    }
    m_writer = std::make_unique<Writer>(this, m_group, std::move(bulk));
    m_fetcher->submit(jobs);
    // Rows refused up front, or none at all, are handed over from the event loop like any other.
    QTimer::singleShot(0, this, [this, group = m_group] {
        if (group == m_group)
            handOver();
    });
}

void ImageDownload::onFetched(const QList<FetchedImage>& done)
{
    if (!m_running)
        return;
    for (const FetchedImage& f : done) {
        if (f.group != m_group || f.index < 0 || size_t(f.index) >= m_rows.size())
            continue;
        settle(m_rows[size_t(f.index)], f);
    }
    handOver();
}

void ImageDownload::settle(Row& row, const FetchedImage& fetched)
{
    // A 2xx answer with no bytes is no picture either.
    if (fetched.bytes.isEmpty()) {
        row.state = State::Failed;
        return;
    }
    if (!writeTemporary(m_folder, row.jpeg, fetched.bytes)) {
        row.state = State::Failed;
        return;
    }
    row.body = fetched.bytes;
    row.state = State::Fetched;
}

void ImageDownload::handOver()
{
    if (!m_running || !m_writer)
        return;
    while (m_handedOver < m_rows.size() && m_rows[m_handedOver].state != State::Waiting) {
        Row& row = m_rows[m_handedOver];
        m_writer->push({int(m_handedOver), row.jpeg,
                        row.state == State::Fetched ? std::exchange(row.body, {}) : QByteArray()});
        ++m_handedOver;
    }
    if (m_handedOver == m_rows.size())
        m_writer->close();
}

void ImageDownload::onWritten(quint64 group, const QList<Written>& rows)
{
    if (!m_running || group != m_group)
        return;
    for (const Written& w : rows) {
        if (size_t(w.index) != m_written)
            continue; // answered already: storing stopped before this row
        if (w.stored) {
            ++m_report.stored;
        } else {
            m_report.failed.append(m_rows[m_written].jpeg);
            if (!w.error.isEmpty()) {
                // Nothing after a failed write is stored: the rest is named as not stored, and
                // what was stored before it is kept.
                m_report.error = w.error;
                m_fetcher->cancel(m_group);
                for (size_t rest = m_written + 1; rest < m_rows.size(); ++rest)
                    m_report.failed.append(m_rows[rest].jpeg);
                m_written = m_rows.size();
                m_handedOver = m_rows.size();
                m_writer->close();
                emit progress(int(m_written), m_report.total);
                return;
            }
        }
        ++m_written;
        emit progress(int(m_written), m_report.total);
        // A receiver may have ended the download (by closing the database).
        if (!m_running || group != m_group)
            return;
    }
}

void ImageDownload::onCommitted(quint64 group, const QString& error)
{
    if (!m_running || group != m_group)
        return;
    if (!error.isEmpty()) {
        if (m_report.error.isEmpty())
            m_report.error = error;
        m_report.stored = 0;
        m_report.failed.clear();
        for (const Row& row : m_rows)
            m_report.failed.append(row.jpeg);
    }
    finish();
}

void ImageDownload::stopWriter()
{
    if (!m_writer)
        return;
    m_writer.reset();
    // What the writer left uncommitted goes, so the next download starts a transaction of its own.
    if (m_db && m_db->isOpen())
        m_db->execScript(QStringLiteral("ROLLBACK"));
}

void ImageDownload::finish()
{
    m_running = false;
    m_writer.reset();
    m_rows.clear();
    // The temporary files are the program's own scratch, not the user's: deleted outright, never
    // moved to the desktop's trash where patient pictures would linger.
    removeTree(m_folder, Removal::Delete);
    m_report.ended = true;
    emit finished(m_report);
}

void ImageDownload::abort()
{
    if (!m_running)
        return;
    m_fetcher->cancel(m_group);
    ++m_group; // whatever is still under way reports to no one
    stopWriter();
    m_running = false;
    m_rows.clear();
    removeTree(m_folder, Removal::Delete);
}

} // namespace talma::media
