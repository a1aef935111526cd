#include "viewer/core/PatientPrefetch.h"

#include "data/Connection.h"
#include "data/ImageFetcher.h"
#include "data/ImageNames.h"
#include "data/Log.h"
#include "data/Query.h"
#include "data/WebClient.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

namespace talma::viewer {

namespace {
constexpr int kFullImage = -1;
constexpr int kFullData = -2; // the full data behind a quick first view
constexpr int kExitGraceMs = 500;
} // namespace

// The statements of a patient's load up to its image list, on a connection of this thread's own
// (a database connection belongs to the thread that opened it).
class PatientPrefetch::Worker : public QObject
{
public:
    Worker(PatientPrefetch* owner, const Settings& settings, const QStringList& studyListText)
        : m_owner(owner), m_settings(settings), m_studyListText(studyListText)
    {
    }
    ~Worker() override = default;

    void read(quint64 token, const QString& patientId)
    {
        // Whatever was asked after this one makes it moot; skip the round trips.
        if (token != m_latest.loadAcquire())
            return;
        if (!m_conn) {
            const QMutexLocker lock(&m_connGuard);
            m_conn = std::make_unique<Connection>();
            m_conn->configure(m_settings);
            m_studies = std::make_unique<Query>(*m_conn, QStringLiteral("PrefetchStudies"));
            m_images = std::make_unique<Query>(*m_conn, QStringLiteral("PrefetchImages"));
        }
        QString dos, exam;
        QStringList names;
        bool ok = false;
        Query& studies = *m_studies;
        studies.close();
        studies.setLines(m_studyListText);
        studies.bindText(QStringLiteral(":1"), patientId);
        if (studies.open() && studies.recordCount() > 0) {
            studies.first();
            dos = studies.text(QStringLiteral("dos"));
            exam = studies.text(QStringLiteral("exam"));
            Query& list = *m_images;
            list.close();
            list.clear();
            // The listed exam is cut to 255 characters: matched cut, as the viewer's own image list.
            list.addLine(QStringLiteral("select * from worklist where dos =:1 and patientid =:2 and "
                                        "CAST(exam as char(255)) =:3 order by id desc"));
            list.bindText(QStringLiteral(":1"), dos);
            list.bindText(QStringLiteral(":2"), patientId);
            list.bindText(QStringLiteral(":3"), exam);
            if (token == m_latest.loadAcquire() && list.open()) {
                ok = true;
                const int column = list.fieldIndex(QStringLiteral("filename"));
                for (int row = 0; row < list.recordCount(); ++row)
                    names.append(images::jpegName(list.valueAt(row, column).toString()));
            }
            list.close();
        }
        studies.close();
        // Posted with the owner as context: dropped if the owner is gone meanwhile.
        PatientPrefetch* owner = m_owner;
        QMetaObject::invokeMethod(
            owner,
            [owner, token, patientId, dos, exam, names, ok] {
                owner->onStudy(token, patientId, dos, exam, names, ok);
            },
            Qt::QueuedConnection);
    }

    void finish()
    {
        m_images.reset();
        m_studies.reset();
        const QMutexLocker lock(&m_connGuard);
        m_conn.reset();
    }

    // From the owner's thread: a statement stalled on the link fails at once.
    void cutLink()
    {
        const QMutexLocker lock(&m_connGuard);
        if (m_conn)
            m_conn->cutLink();
    }

    QAtomicInteger<quint64> m_latest{0};

private:
    PatientPrefetch* m_owner;
    const Settings m_settings;
    const QStringList m_studyListText;
    QMutex m_connGuard; // the connection's lifetime, against cutLink from the owner's thread
    std::unique_ptr<Connection> m_conn;
    std::unique_ptr<Query> m_studies;
    std::unique_ptr<Query> m_images;
};

PatientPrefetch::PatientPrefetch(const Settings& settings, WebClient& web, const QStringList& studyListText,
                                 QObject* parent)
    : QObject(parent), m_settings(settings), m_web(web), m_enabled(settings.viewerPrefetch)
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("prefetch"));
    m_worker = new Worker(this, settings, studyListText);
    m_worker->moveToThread(m_thread);
    m_thread->start();
    m_fetcher = new ImageFetcher(this);
    connect(m_fetcher, &ImageFetcher::fetched, this, &PatientPrefetch::onFetched);
}

PatientPrefetch::~PatientPrefetch()
{
    m_worker->m_latest.storeRelease(0);
    QMetaObject::invokeMethod(
        m_worker,
        [w = m_worker] {
            w->finish();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // A statement stalled on a silent link would hold the exit until the read timeout: after a
    // short grace its link is cut, and the statement fails at once.
    if (!m_thread->wait(QDeadlineTimer(kExitGraceMs))) {
        qCWarning(lcData) << "prefetch: a statement was still waiting at exit; its link is cut";
        m_worker->cutLink();
        m_thread->wait();
    }
    delete m_worker;
}

void PatientPrefetch::setEnabled(bool on)
{
    m_enabled = on;
    if (!on)
        drop();
}

bool PatientPrefetch::aheadComplete() const
{
    return m_ahead && m_ahead->full && !m_ahead->fullDataPending &&
           m_ahead->thumbnails.size() == m_ahead->jpegNames.size();
}

bool PatientPrefetch::aheadHasPicture() const
{
    return m_ahead && (m_ahead->jpegNames.isEmpty() || (m_ahead->full && !m_ahead->full->isNull()));
}

void PatientPrefetch::prefetch(const QString& patientId)
{
    if (!m_enabled || patientId.isEmpty())
        return;
    if ((m_ahead && m_ahead->key.patientId == patientId) || (m_wanted == patientId && m_token != 0))
        return;
    m_fetcher->cancel(m_token);
    m_ahead.reset();
    m_wanted = patientId;
    const quint64 token = ++m_token;
    m_worker->m_latest.storeRelease(token);
    QMetaObject::invokeMethod(m_worker, [w = m_worker, token, patientId] { w->read(token, patientId); });
}

void PatientPrefetch::keepShown(StudyPictures shown)
{
    if (!m_enabled)
        return;
    m_shown = std::move(shown);
}

void PatientPrefetch::drop()
{
    m_fetcher->cancel(m_token);
    m_worker->m_latest.storeRelease(++m_token);
    m_wanted.clear();
    m_ahead.reset();
    m_shown.reset();
}

bool PatientPrefetch::holdsPatient(const QString& patientId) const
{
    if (!m_enabled)
        return false;
    for (const std::optional<StudyPictures>* held : {&m_ahead, &m_shown})
        if (*held && (*held)->key.patientId == patientId && (*held)->full && !(*held)->full->isNull())
            return true;
    return false;
}

const StudyPictures* PatientPrefetch::picturesFor(const StudyKey& study) const
{
    if (!m_enabled)
        return nullptr;
    if (m_ahead && m_ahead->key.sameStudy(study))
        return &*m_ahead;
    if (m_shown && m_shown->key.sameStudy(study))
        return &*m_shown;
    return nullptr;
}

void PatientPrefetch::onStudy(quint64 token, const QString& patientId, const QString& dos,
                              const QString& exam, const QStringList& jpegNames, bool ok)
{
    if (token != m_token || patientId != m_wanted)
        return;
    if (!ok) { // tried once; the click will show what is wrong
        m_wanted.clear();
        return;
    }
    StudyPictures s{StudyKey::of(patientId, dos, exam), jpegNames, std::nullopt, {}};
    // Pictures of the same study kept from the last one shown need no second trip.
    if (m_shown && m_shown->key.sameStudy(s.key)) {
        if (!jpegNames.isEmpty() && m_shown->jpegNames.value(0) == jpegNames[0])
            s.full = m_shown->full;
        for (const QString& name : jpegNames)
            if (const auto it = m_shown->thumbnails.constFind(name); it != m_shown->thumbnails.constEnd())
                s.thumbnails.insert(name, *it);
    }
    if (jpegNames.isEmpty())
        s.full = QImage();
    m_ahead = std::move(s);
    QList<ImageJob> jobs;
    auto add = [&](int index, const QString& jpeg, bool thumbnail) {
        ImageJob job;
        job.group = token;
        job.index = index;
        // A refused name travels without an address and ends without a picture, as in the feed.
        job.url = images::pictureUrl(m_web.base(), jpeg, thumbnail).value_or(QByteArray());
        job.thumbnail = thumbnail;
        job.box = m_thumbBox;
        // The first view first, where the source has a quicker one than the whole picture: on the
        // archive a click soon after the prefetch began then waits for a fifth of the bytes.
        job.preview = index == kFullImage;
        jobs.append(job);
    };
    if (!m_ahead->full)
        add(kFullImage, jpegNames.first(), false);
    for (int i = 0; i < jpegNames.size(); ++i)
        if (!m_ahead->thumbnails.contains(jpegNames[i]))
            add(i, jpegNames[i], true);
    if (jobs.isEmpty()) {
        emit prefetched(patientId);
        return;
    }
    m_fetcher->submit(jobs);
}

void PatientPrefetch::onFetched(const QList<FetchedImage>& pictures)
{
    if (!m_ahead)
        return;
    bool any = false;
    for (const FetchedImage& f : pictures) {
        if (f.group != m_token)
            continue;
        if (f.index == kFullImage) {
            m_ahead->full = f.picture;
            if (!f.picture.isNull() && !f.picture.text(QString::fromLatin1(kPreviewKey)).isEmpty()) {
                ImageJob data;
                data.group = m_token;
                data.index = kFullData;
                data.url = images::pictureUrl(m_web.base(), m_ahead->jpegNames.first(), false)
                               .value_or(QByteArray());
                m_ahead->fullDataPending = true;
                m_fetcher->submit({data});
            }
        } else if (f.index == kFullData) {
            m_ahead->fullDataPending = false;
            // The same picture at full depth replaces its first view; without it the first view stays.
            if (!f.picture.isNull() && f.picture.text(QString::fromLatin1(kPreviewKey)).isEmpty())
                m_ahead->full = f.picture;
        } else if (f.index >= 0 && f.index < m_ahead->jpegNames.size())
            m_ahead->thumbnails.insert(m_ahead->jpegNames[f.index], f.picture);
        any = true;
    }
    if (any && aheadComplete())
        emit prefetched(m_ahead->key.patientId);
}

} // namespace talma::viewer
