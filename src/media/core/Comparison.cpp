/*
 * Pairs the two studies of a comparison and loads one study's pictures for display.
 * ComparisonImages hands each image URL to an ImageFetcher, decodes each returned body on the
 * thread pool at the size of the box, and settles each result into a slot by index. Slots are
 * released strictly from the front, so pictures go out in list order. A group counter, raised by
 * each start, lets results of an earlier run be recognised and dropped.
 */
#include "media/core/Comparison.h"

#include "data/ImageDecode.h"
#include "data/ImageFetcher.h"
#include "data/ImageNames.h"
#include "media/core/ImagePaths.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace talma::media {

void StudyPair::take(const QString& openPatient, const QList<StudyKey>& selected)
{
    if (selected.size() > 0)
        first = selected[0];
    if (selected.size() > 1)
        second = selected[1];
    first.patientId = second.patientId = openPatient;
}

QString StudyPair::firstTitle() const
{
    return first.dos + QStringLiteral("  ") + first.listedExam + QStringLiteral("  ");
}

QString StudyPair::secondTitle() const
{
    return second.dos + QStringLiteral("   ") + second.listedExam + QStringLiteral("  ");
}

ComparisonImages::ComparisonImages(QObject* parent) : QObject(parent), m_fetcher(new ImageFetcher(this))
{
    connect(m_fetcher, &ImageFetcher::fetched, this, &ComparisonImages::onFetched);
}

ComparisonImages::~ComparisonImages() = default;

void ComparisonImages::start(const QUrl& webBase, const QStringList& jpegNames, QSize box)
{
    // Stops the previous run's fetches before the group moves on, so the fetcher is cancelled
    // under the group it was given.
    cancel();
    ++m_group;
    m_running = true;
    m_box = box;
    m_names = jpegNames;
    // One slot per name, marked not ready; slots fill in whatever order fetches and decodes end.
    m_ready.assign(size_t(jpegNames.size()), {false, QImage()});
    m_next = 0;
    QList<ImageJob> jobs;
    for (int i = 0; i < jpegNames.size(); ++i)
        jobs.append(
            {m_group, i, images::pictureUrl(webBase, jpegNames[i]).value_or(QByteArray()), false, {}, true});
    m_fetcher->submit(jobs);
    // With no names nothing will ever settle, so finished() is sent from the event loop after
    // start() returns; a cancel or a new start before then suppresses it through the checks.
    if (jpegNames.isEmpty())
        QTimer::singleShot(0, this, [this, group = m_group] {
            if (m_running && group == m_group) {
                m_running = false;
                emit finished();
            }
        });
}

void ComparisonImages::cancel()
{
    // The group is not raised here: decodes still under way are dropped by the m_running check in
    // settle().
    if (!m_running)
        return;
    m_running = false;
    m_fetcher->cancel(m_group);
}

void ComparisonImages::onFetched(const QList<FetchedImage>& done)
{
    for (const FetchedImage& f : done) {
        if (!m_running || f.group != m_group || f.index < 0 || size_t(f.index) >= m_ready.size())
            continue;
        // A body with no bytes still takes its turn, as a null picture, so later slots are not
        // held back.
        if (f.bytes.isEmpty()) {
            settle(f.group, f.index, QImage());
            continue;
        }
        // The fetcher's thread goes on fetching while the pool decodes, as many at once as there
        // are cores. The task holds nothing of this object; a late result of an earlier group
        // is told by its group.
        auto* watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this,
                [this, watcher, group = f.group, index = f.index] {
                    watcher->deleteLater();
                    settle(group, index, watcher->result());
                });
        watcher->setFuture(QtConcurrent::run(decodeJpegToFit, f.bytes, m_box));
    }
}

void ComparisonImages::settle(quint64 group, int index, const QImage& picture)
{
    if (!m_running || group != m_group || index < 0 || size_t(index) >= m_ready.size())
        return;
    m_ready[size_t(index)] = {true, picture};
    // Drains every ready slot from the front. With three names, if index 1 settles first it waits;
    // when index 0 settles, 0 and 1 go out and m_next becomes 2. The checks are repeated each pass
    // because a receiver of pictureReady may cancel or start anew.
    while (m_running && group == m_group && m_next < int(m_ready.size()) && m_ready[size_t(m_next)].first) {
        const int at = m_next++;
        // Empties the slot so the picture is not kept after it is handed over.
        const QImage ready = std::exchange(m_ready[size_t(at)].second, QImage());
        emit pictureReady(at, ready, m_names[at]);
    }
    if (m_running && group == m_group && m_next == int(m_ready.size())) {
        m_running = false;
        emit finished();
    }
}

} // namespace talma::media
