#include "media/core/ImageDownload.h"

#include "data/ImageFetcher.h"
#include "data/LocalDatabase.h"
#include "media/core/ImagePaths.h"
#include "media/core/SafeFetch.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <filesystem>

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

} // namespace

ImageDownload::ImageDownload(QObject* parent) : QObject(parent), m_fetcher(new ImageFetcher(this))
{
    connect(m_fetcher, &ImageFetcher::fetched, this, &ImageDownload::onFetched);
}

ImageDownload::~ImageDownload() = default;

void ImageDownload::start(const QUrl& webBase, const QStringList& jpegNames, const QString& imagesFolder,
                          LocalTable& images)
{
    m_fetcher->cancel(m_group);
    ++m_group;
    m_running = true;
    m_folder = imagesFolder;
    m_table = &images;
    m_rows.clear();
    m_next = 0;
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
            jobs.append({m_group, i, fullImageUrl(webBase, row.jpeg), false, {}, true});
        m_rows.push_back(std::move(row));
    }
    // One transaction for all rows: a commit per picture would cost a disk flush each.
    m_table->database().execScript(QStringLiteral("BEGIN"));
    m_fetcher->submit(jobs);
    // Rows refused up front, or none at all, are settled from the event loop like any other.
    QTimer::singleShot(0, this, &ImageDownload::storeReady);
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
    storeReady();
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

void ImageDownload::storeReady()
{
    if (!m_running)
        return;
    while (m_next < m_rows.size() && m_rows[m_next].state != State::Waiting) {
        Row& row = m_rows[m_next];
        if (row.state == State::Failed) {
            m_report.failed.append(row.jpeg);
        } else if (m_table->append({{QStringLiteral("imagefile"), row.jpeg},
                                    {QStringLiteral("imagecontent"), row.body},
                                    {QStringLiteral("V_imagecontent"), row.body}})) {
            ++m_report.stored;
        } else {
            m_report.error = m_table->lastError();
            m_report.failed.append(row.jpeg);
            m_fetcher->cancel(m_group);
            for (size_t rest = m_next + 1; rest < m_rows.size(); ++rest)
                m_report.failed.append(m_rows[rest].jpeg);
            m_next = m_rows.size();
            emit progress(int(m_next), m_report.total);
            break;
        }
        row.body.clear();
        ++m_next;
        emit progress(int(m_next), m_report.total);
    }
    if (m_next == m_rows.size())
        finish();
}

void ImageDownload::finish()
{
    m_running = false;
    LocalDatabase& db = m_table->database();
    if (!db.execScript(QStringLiteral("COMMIT"))) {
        if (m_report.error.isEmpty())
            m_report.error = db.lastError();
        db.execScript(QStringLiteral("ROLLBACK"));
        m_report.stored = 0;
        m_report.failed.clear();
        for (const Row& row : m_rows)
            m_report.failed.append(row.jpeg);
    }
    m_rows.clear();
    // The temporary files have done their part; a folder left behind is only clutter, which the
    // next export removes before it starts.
    removeTree(m_folder, m_removal);
    emit finished(m_report);
}

} // namespace talma::media
