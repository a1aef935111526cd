/*
 * Runs one study load in phases. load() first cancels any load that is running, opens the image
 * list (which starts the feed), hands over a picture fetched ahead, and then runs the detail
 * statements. The feed's imagesFinished() ends the load: a completed load draws the study number,
 * and loaded() follows. m_phase decides whether an end that arrives during the opening statements
 * waits for them or takes effect at once. The feed's other signals pass through unchanged.
 */
#include "viewer/core/StudyLoader.h"

#include "data/DataModule.h"
#include "viewer/core/ImageFeed.h"
#include "viewer/core/PatientPrefetch.h"
#include "viewer/core/StudyNumber.h"

namespace talma::viewer {

StudyLoader::StudyLoader(TDataModule1& dm, Query& studies, WebClient& web, const Session& session,
                         QObject* parent)
    : QObject(parent), m_dm(dm), m_studies(studies), m_opener(dm, studies, session),
      m_feed(new ImageFeed(web, dm.ImagesListQ, this))
{
    connect(m_feed, &ImageFeed::fullImageFailed, this, &StudyLoader::fullImageFailed);
    connect(m_feed, &ImageFeed::fullImageReady, this, &StudyLoader::fullImageReady);
    connect(m_feed, &ImageFeed::fullDataReady, this, &StudyLoader::fullDataReady);
    connect(m_feed, &ImageFeed::thumbnailsReady, this, &StudyLoader::thumbnailsReady);
    connect(m_feed, &ImageFeed::progress, this, &StudyLoader::progress);
    connect(m_feed, &ImageFeed::imagesFinished, this, &StudyLoader::imagesFinished);
    // Connected after the forwarding connection, so listeners get imagesFinished() before this
    // slot can emit loaded().
    connect(m_feed, &ImageFeed::imagesFinished, this, &StudyLoader::onImagesFinished);
    connect(m_feed, &ImageFeed::cellImageReady, this, &StudyLoader::cellImageReady);
}

StudyLoader::~StudyLoader() = default;

void StudyLoader::setThumbnailBox(const QSize& box)
{
    m_feed->setThumbnailBox(box);
}

void StudyLoader::setPrefetch(PatientPrefetch* prefetch)
{
    m_prefetch = prefetch;
    m_feed->setPrefetch(prefetch);
}

bool StudyLoader::fetchAhead(const QString& patientId, QString* error)
{
    // An empty id or a patient the prefetch already holds sends no statement and counts as
    // success.
    if (patientId.isEmpty() || (m_prefetch && m_prefetch->holdsPatient(patientId)))
        return true;
    QString failed;
    // A patient without image rows gives no picture and no error, so this returns true with
    // nothing sent.
    if (const auto first = m_opener.guessFirstPicture(patientId, &failed))
        m_feed->fetchAhead(first->key, first->jpeg);
    if (failed.isEmpty())
        return true;
    *error = failed;
    return false;
}

StudyOpening StudyLoader::load()
{
    // The running load ends first, with its own loaded(false).
    cancel();
    emit started();
    // Set before the image list opens, so a finish from the feed during the opening statements is
    // only recorded.
    m_phase = LoadPhase::Opening;
    m_endedWhileOpening = false;
    StudyOpening o = openImageList(true);
    if (o.ok()) {
        emit imageListOpened();
        // The emptied window is painted: a picture fetched ahead goes on screen before the
        // statements that do not decide it.
        m_feed->deliverPrefetched();
        openStudyDetails(o);
    }
    // The phase is reset before the feed is cancelled, so a finish the cancel reports ends nothing
    // and no loaded() follows a database error.
    if (!o.ok()) {
        m_phase = LoadPhase::None;
        m_feed->cancel();
        return o;
    }
    m_phase = LoadPhase::Pictures;
    // A study without image rows may have finished during the opening; its recorded end is acted
    // on now.
    if (m_endedWhileOpening)
        endLoad(m_completedWhileOpening);
    return o;
}

void StudyLoader::onImagesFinished(bool completed)
{
    if (m_phase == LoadPhase::Opening) {
        m_endedWhileOpening = true;
        m_completedWhileOpening = completed;
    } else if (m_phase == LoadPhase::Pictures) {
        endLoad(completed);
    }
}

void StudyLoader::endLoad(bool completed)
{
    // Reset first, so a second finish or a later cancel() cannot end the same load twice.
    m_phase = LoadPhase::None;
    QString error;
    // Only a completed load draws a number; a dropped one emits loaded(false) with an empty error.
    if (completed)
        drawStudyNumber(&error);
    emit loaded(completed, error);
}

StudyOpening StudyLoader::openStudy(bool fetchImages)
{
    StudyOpening o = openImageList(fetchImages);
    openStudyDetails(o);
    return o;
}

StudyOpening StudyLoader::openImageList(bool fetchImages)
{
    StudyOpening o = m_opener.openImageList();
    // A failed opening clears the key and the number, so a later drawStudyNumber() finds an empty
    // study and numbers nothing.
    m_key = o.ok() ? o.key : StudyKey{};
    m_number = o.ok() ? m_dm.ImagesListQ.text(QStringLiteral("uniquenumber")) : QString();
    if (o.ok() && fetchImages) {
        m_feed->start(o.jpegNames, &o.key);
    }
    return o;
}

void StudyLoader::openStudyDetails(StudyOpening& o)
{
    m_opener.openDetails(o);
    // During load() the feed is cancelled by load() itself, after the phase is reset.
    if (!o.ok() && m_phase != LoadPhase::Opening)
        m_feed->cancel();
}

bool StudyLoader::drawStudyNumber(QString* error)
{
    // A number read with the image list is kept, and the database is not asked.
    if (!m_number.isEmpty())
        return true;
    return viewer::drawStudyNumber(m_dm, m_studies, m_key, &m_number, error);
}

bool StudyLoader::running() const
{
    return m_feed->running();
}

void StudyLoader::cancel()
{
    m_feed->cancel();
    // Only a running load ends here, so cancel() with no load emits no loaded().
    if (m_phase != LoadPhase::None)
        endLoad(false);
}

void StudyLoader::fetchCellImage(const QString& caption)
{
    m_feed->fetchCellImage(caption);
}

void StudyLoader::cancelCellImage()
{
    m_feed->cancelCellImage();
}

bool StudyLoader::openImageRecord(const QString& name, QString* error)
{
    return m_opener.openImageRecord(name, error);
}

} // namespace talma::viewer
