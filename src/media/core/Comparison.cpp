#include "media/core/Comparison.h"

#include "data/ImageFetcher.h"
#include "media/core/ImagePaths.h"

#include <QTimer>

namespace talma::media {

void StudyPair::take(const QList<Selected>& selected)
{
    if (selected.size() > 0) {
        dos1 = selected[0].dos;
        exam1 = selected[0].exam;
    }
    if (selected.size() > 1) {
        dos2 = selected[1].dos;
        exam2 = selected[1].exam;
    }
}

QString StudyPair::firstTitle() const
{
    return dos1 + QStringLiteral("  ") + exam1 + QStringLiteral("  ");
}

QString StudyPair::secondTitle() const
{
    return dos2 + QStringLiteral("   ") + exam2 + QStringLiteral("  ");
}

ComparisonImages::ComparisonImages(QObject* parent) : QObject(parent), m_fetcher(new ImageFetcher(this))
{
    connect(m_fetcher, &ImageFetcher::fetched, this, &ComparisonImages::onFetched);
}

ComparisonImages::~ComparisonImages() = default;

void ComparisonImages::start(const QUrl& webBase, const QStringList& jpegNames)
{
    cancel();
    ++m_group;
    m_running = true;
    m_names = jpegNames;
    m_ready.assign(size_t(jpegNames.size()), {false, QImage()});
    m_next = 0;
    QList<ImageJob> jobs;
    for (int i = 0; i < jpegNames.size(); ++i)
        jobs.append({m_group, i, fullImageUrl(webBase, jpegNames[i]), false, {}, false});
    m_fetcher->submit(jobs);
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
        m_ready[size_t(f.index)] = {true, f.picture};
    }
    const quint64 group = m_group;
    while (m_running && group == m_group && m_next < int(m_ready.size()) && m_ready[size_t(m_next)].first) {
        const int index = m_next++;
        const QImage picture = std::exchange(m_ready[size_t(index)].second, QImage());
        emit pictureReady(index, picture, m_names[index]);
    }
    if (m_running && group == m_group && m_next == int(m_ready.size())) {
        m_running = false;
        emit finished();
    }
}

} // namespace talma::media
