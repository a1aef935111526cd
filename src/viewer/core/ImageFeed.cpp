#include "viewer/core/ImageFeed.h"

#include "data/ImageFetcher.h"
#include "data/ImageNames.h"
#include "data/Query.h"
#include "data/WebClient.h"

namespace talma::viewer {

ImageFeed::ImageFeed(WebClient& web, Query& imageList, QObject* parent)
    : QObject(parent), m_web(web), m_imageList(imageList), m_fetcher(new ImageFetcher(this))
{
    connect(m_fetcher, &ImageFetcher::fetched, this, &ImageFeed::onFetched);
}

// The fetcher goes with this object and takes its transfers with it; nothing of them is
// delivered any more.
ImageFeed::~ImageFeed() = default;

// The names go to the client as they are: it encodes the path for the URL itself.
QString ImageFeed::fullImagePath(const QString& jpeg)
{
    return images::fullImagePath(jpeg);
}

QString ImageFeed::thumbnailPath(const QString& jpeg)
{
    return images::thumbnailPath(jpeg);
}

ImageJob ImageFeed::job(quint64 group, int index, const QString& path, bool thumbnail) const
{
    return {group, index, m_web.url(path).toEncoded(), thumbnail, m_thumbBox};
}

void ImageFeed::start(const QStringList& jpegNames)
{
    cancel();
    const quint64 gen = m_gen = ++m_groups;
    m_names = jpegNames;
    m_cells.assign(size_t(jpegNames.size()), Cell{});
    m_nextDeliver = 0;
    m_running = true;
    if (jpegNames.isEmpty()) {
        // No image row: nothing to fetch, but the window still ends its wait as after a picture.
        emit fullImageReady(QImage());
        if (gen == m_gen)
            finish(true);
        return;
    }
    m_fetcher->submit({job(gen, kFullImage, fullImagePath(jpegNames.first()), false)});
}

void ImageFeed::onFetched(const QList<FetchedImage>& pictures)
{
    const quint64 gen = m_gen;
    bool cells = false;
    for (const FetchedImage& f : pictures) {
        if (f.group != gen || gen != m_gen || !m_running)
            continue;
        if (f.index == kFullImage) {
            emit fullImageReady(f.picture);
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

void ImageFeed::launchThumbnails(quint64 gen)
{
    // All at once: the fetcher starts them in this order as its connections come free.
    QList<ImageJob> jobs;
    jobs.reserve(m_names.size());
    for (int index = 0; index < int(m_names.size()); ++index)
        jobs.append(job(gen, index, thumbnailPath(m_names[index]), true));
    m_fetcher->submit(jobs);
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
    m_fetcher->submit({job(m_cellGen, 0, fullImagePath(m_cellJpeg), false)});
}

void ImageFeed::cancelCellImage()
{
    m_fetcher->cancel(m_cellGen);
    m_cellGen = ++m_groups;
}

} // namespace talma::viewer
