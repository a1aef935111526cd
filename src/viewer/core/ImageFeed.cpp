#include "viewer/core/ImageFeed.h"

#include "data/ImageFetcher.h"
#include "data/ImageNames.h"
#include "data/Log.h"
#include "data/Query.h"
#include "data/WebClient.h"
#include "viewer/core/PatientPrefetch.h"

#include <QTimer>

namespace talma::viewer {

ImageFeed::ImageFeed(WebClient& web, Query& imageList, QObject* parent)
    : QObject(parent), m_web(web), m_imageList(imageList), m_fetcher(new ImageFetcher(this))
{
    connect(m_fetcher, &ImageFetcher::fetched, this, &ImageFeed::onFetched);
    m_fetcher->setLimits(ImageFetcher::kMaxBody, m_web.deadlineSeconds());
}

// The fetcher goes with this object and takes its transfers with it; nothing of them is
// delivered any more.
ImageFeed::~ImageFeed() = default;

ImageJob ImageFeed::job(quint64 group, int index, const QString& jpeg, bool thumbnail) const
{
    // A refused name travels as a job without an address: it ends without a picture, in its turn.
    const std::optional<QByteArray> url = images::pictureUrl(m_web.base(), jpeg, thumbnail);
    if (!url)
        qCWarning(lcWeb) << "image name refused, it could reach outside the image folder:" << jpeg;
    return {group, index, url.value_or(QByteArray()), thumbnail, m_thumbBox};
}

void ImageFeed::start(const QStringList& jpegNames, const StudyKey* key)
{
    // Displayed again, the study on screen is fetched again: a picture replaced on the server
    // since must not be hidden behind the one kept from its first showing.
    const bool again = key && m_key && m_key->sameStudy(*key);
    // Asked for moments ago for this very study and file: taken, not asked for again.
    std::optional<Ahead> ahead = std::exchange(m_ahead, std::nullopt);
    if (m_dataGen != 0)
        m_fetcher->cancel(std::exchange(m_dataGen, 0));
    const bool adopt = ahead && key && !jpegNames.isEmpty() && ahead->jpeg == jpegNames.first() &&
                       ahead->key.sameStudy(*key) && !(ahead->picture && ahead->picture->isNull());
    if (ahead && !adopt)
        m_fetcher->cancel(ahead->group);
    cancel();
    // A picture still on its way keeps its fetch group: it arrives as this feed's own.
    const quint64 gen = m_gen = adopt && !ahead->picture ? ahead->group : ++m_groups;
    m_names = jpegNames;
    m_cells.assign(size_t(jpegNames.size()), Cell{});
    m_nextDeliver = 0;
    m_running = true;
    m_key.reset();
    m_readyFull.reset();
    m_readyThumbnails.clear();
    m_shownFull.reset();
    m_shownThumbnails.clear();
    if (key)
        m_key = *key;
    if (jpegNames.isEmpty()) {
        // No image row: nothing to fetch, but the window still ends its wait as after a picture.
        emit fullImageReady(QImage());
        if (gen == m_gen)
            finish(true);
        return;
    }
    // Only what was fetched for this very patient, study and file: a name the fresh list does not
    // hold in the same place is fetched anew, and so is a picture that failed there.
    const StudyPictures* held = key && m_prefetch && !again ? m_prefetch->picturesFor(*key) : nullptr;
    if (held) {
        if (held->full && !held->full->isNull() && held->jpegNames.value(0) == jpegNames.first())
            m_readyFull = held->full;
        for (const QString& name : jpegNames)
            if (const auto it = held->thumbnails.constFind(name);
                it != held->thumbnails.constEnd() && !it->isNull())
                m_readyThumbnails.insert(name, *it);
    }
    if (adopt && ahead->picture)
        m_readyFull = ahead->picture;
    if (m_readyFull) {
        m_readyPending = true;
        QTimer::singleShot(0, this, [this, gen] {
            if (gen == m_gen)
                deliverPrefetched();
        });
        return;
    }
    if (!adopt)
        m_fetcher->submit({job(gen, kFullImage, jpegNames.first(), false)});
}

void ImageFeed::fetchAhead(const StudyKey& key, const QString& jpeg)
{
    if (m_ahead)
        m_fetcher->cancel(m_ahead->group);
    m_ahead = Ahead{++m_groups, key, jpeg, std::nullopt};
    m_fetcher->submit({job(m_ahead->group, kFullImage, jpeg, false)});
}

void ImageFeed::deliverPrefetched()
{
    if (!m_readyPending || !m_running || !m_readyFull)
        return;
    m_readyPending = false;
    FetchedImage f;
    f.group = m_gen;
    f.index = kFullImage;
    f.picture = *m_readyFull;
    onFetched({f});
}

void ImageFeed::onFetched(const QList<FetchedImage>& pictures)
{
    for (const FetchedImage& f : pictures)
        if (m_ahead && f.group == m_ahead->group)
            m_ahead->picture = f.picture;
    for (const FetchedImage& f : pictures) {
        if (m_dataGen == 0 || f.group != m_dataGen)
            continue;
        m_dataGen = 0;
        // A data fetch that failed leaves the first view as it is: the same picture, in 8 bits.
        if (f.picture.isNull() || !f.picture.text(QString::fromLatin1(kPreviewKey)).isEmpty()) {
            qCWarning(lcWeb) << "full data of the picture on screen not had:" << f.detail;
            continue;
        }
        if (m_shownFull)
            m_shownFull = f.picture;
        emit fullDataReady(f.picture);
    }
    const quint64 gen = m_gen;
    bool cells = false;
    for (const FetchedImage& f : pictures) {
        if (f.group != gen || gen != m_gen || !m_running)
            continue;
        if (f.index == kFullImage) {
            m_shownFull = f.picture;
            if (f.picture.isNull())
                emit fullImageFailed(f.failure, f.detail);
            if (gen != m_gen)
                continue;
            emit fullImageReady(f.picture);
            if (gen == m_gen && !f.picture.text(QString::fromLatin1(kPreviewKey)).isEmpty())
                fetchFullData();
            // Only now: on a small machine the thumbnails' traffic and decoding would slow down
            // the decode of the picture the user waits for by more than their head start gains.
            if (gen == m_gen)
                launchThumbnails(gen);
        } else if (f.index >= 0 && f.index < int(m_cells.size())) {
            m_cells[size_t(f.index)].ready = true;
            m_cells[size_t(f.index)].picture = f.picture;
            cells = true;
        }
    }
    if (cells && gen == m_gen && m_running)
        deliver(gen);
    // Last: showing the cell's picture may open a message box, and with it an event loop.
    for (const FetchedImage& f : pictures) {
        if (f.group != m_cellGen)
            continue;
        m_cellGen = ++m_groups; // answered
        emit cellImageReady(f.picture, m_cellJpeg);
    }
}

void ImageFeed::fetchFullData()
{
    // Only the picture of the study's newest row is ever a first view; its data comes under a
    // group of its own, which the next load drops.
    if (m_names.isEmpty() || m_dataGen != 0)
        return;
    m_dataGen = ++m_groups;
    m_fetcher->submit({job(m_dataGen, kFullImage, m_names.first(), false)});
}

void ImageFeed::launchThumbnails(quint64 gen)
{
    // All at once: the fetcher starts them in this order as its connections come free.
    QList<ImageJob> jobs;
    jobs.reserve(m_names.size());
    bool held = false;
    for (int index = 0; index < int(m_names.size()); ++index) {
        if (const auto it = m_readyThumbnails.constFind(m_names[index]); it != m_readyThumbnails.constEnd()) {
            m_cells[size_t(index)].ready = true;
            m_cells[size_t(index)].picture = *it;
            held = true;
        } else {
            jobs.append(job(gen, index, m_names[index], true));
        }
    }
    m_readyThumbnails.clear();
    if (!jobs.isEmpty())
        m_fetcher->submit(jobs);
    if (held)
        deliver(gen);
}

void ImageFeed::deliver(quint64 gen)
{
    const int total = int(m_cells.size());
    const int first = m_nextDeliver;
    QStringList captions;
    QList<QImage> pictures;
    while (m_nextDeliver < total && m_cells[size_t(m_nextDeliver)].ready) {
        const int index = m_nextDeliver++;
        captions.append(images::thumbnailCaption(m_names[index]));
        pictures.append(std::exchange(m_cells[size_t(index)].picture, QImage()));
        if (m_key && m_prefetch)
            m_shownThumbnails.insert(m_names[index], pictures.back());
    }
    if (captions.isEmpty())
        return;
    // The image list walks along with the strip, as readers of its current row expect; one step
    // per batch, as nothing can read it between the cells of one batch.
    m_imageList.moveTo(m_nextDeliver - 1);
    if (gen != m_gen)
        return;
    emit thumbnailsReady(first, captions, pictures);
    if (gen != m_gen)
        return;
    emit progress(m_nextDeliver, total);
    if (gen != m_gen)
        return;
    if (m_nextDeliver == total)
        finish(true);
}

void ImageFeed::finish(bool completed)
{
    m_running = false;
    m_cells.clear();
    m_readyPending = false;
    m_readyFull.reset();
    m_readyThumbnails.clear();
    if (completed && m_key && m_prefetch)
        m_prefetch->keepShown({*m_key, m_names, m_shownFull, std::move(m_shownThumbnails)});
    m_shownThumbnails.clear();
    m_shownFull.reset();
    emit imagesFinished(completed);
}

void ImageFeed::cancel()
{
    if (!m_running)
        return;
    m_fetcher->cancel(m_gen);
    m_gen = ++m_groups;
    finish(false);
}

void ImageFeed::fetchCellImage(const QString& caption)
{
    cancelCellImage();
    m_cellJpeg = images::jpegFromCaption(caption);
    m_fetcher->submit({job(m_cellGen, 0, m_cellJpeg, false)});
}

void ImageFeed::cancelCellImage()
{
    m_fetcher->cancel(m_cellGen);
    m_cellGen = ++m_groups;
}

} // namespace talma::viewer
