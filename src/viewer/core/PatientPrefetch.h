#pragma once

#include "data/Settings.h"
#include "data/StudyKey.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QThread;

namespace talma {
class ImageFetcher;
class WebClient;
struct FetchedImage;
} // namespace talma

namespace talma::viewer {

// The pictures of one study as a load found them, keyed by the study and the picture's J name.
struct StudyPictures
{
    StudyKey key;
    QStringList jpegNames; // the image list as read, newest first
    // The picture of jpegNames[0] once it came (null: it failed); a quick first view (kPreviewKey
    // in its text) until its full data follows.
    std::optional<QImage> full;
    QHash<QString, QImage> thumbnails; // by J name, those that came
    bool fullDataPending = false;      // the full data behind a first view `full` still travels
};

// Gets the patient that "Next Patient >>" would open ready before the click: its study list, the
// newest study's image list, the newest full-size picture (decoded) and the thumbnails. It runs
// on a database connection and web connections of its own, so the viewer's own statements and
// pictures never wait behind it.
//
// It holds at most two studies: the one ahead, and the one the viewer showed last (so stepping
// back is as quick). What it holds is a hint, never an answer: a load takes a picture from here
// only when its own fresh image list names the same file for the same patient and study
// (picturesFor), so the screen shows what a load without it would show.
class PatientPrefetch : public QObject
{
    Q_OBJECT
public:
    PatientPrefetch(const Settings& settings, WebClient& web, const QStringList& studyListText,
                    QObject* parent = nullptr);
    ~PatientPrefetch() override;

    void setEnabled(bool on);
    bool enabled() const { return m_enabled; }
    void setThumbnailBox(const QSize& box) { m_thumbBox = box; }

    // Starts on the patient, replacing whatever was ahead. A patient already ahead or kept as
    // shown is not fetched again.
    void prefetch(const QString& patientId);
    // The study the viewer has just shown in full, kept as the one behind.
    void keepShown(StudyPictures shown);
    // Forgets everything and stops what runs (the worklist, its filter or its order changed).
    void drop();

    // The pictures held for this study, or null.
    const StudyPictures* picturesFor(const StudyKey& study) const;
    // Whether the full-size picture of a study of this patient is held, ahead or as shown.
    bool holdsPatient(const QString& patientId) const;
    // The patient ahead, once its image list is read (empty otherwise); its pictures may still travel.
    QString aheadPatient() const { return m_ahead ? m_ahead->key.patientId : QString(); }
    bool aheadComplete() const;
    // Whether the patient ahead has a study without pictures to show, or its newest picture came.
    bool aheadHasPicture() const;

signals:
    // Everything of the patient ahead has come (pictures that failed included).
    void prefetched(const QString& patientId);

private:
    class Worker;
    void onStudy(quint64 token, const QString& patientId, const QString& dos, const QString& exam,
                 const QStringList& jpegNames, bool ok);
    void onFetched(const QList<FetchedImage>& pictures);

    const Settings m_settings;
    WebClient& m_web;
    bool m_enabled = true;
    QSize m_thumbBox{116, 116};
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr;
    ImageFetcher* m_fetcher = nullptr;
    quint64 m_token = 0; // the fetch running; anything of an older one is ignored
    QString m_wanted;    // the patient being fetched
    std::optional<StudyPictures> m_ahead;
    std::optional<StudyPictures> m_shown;
};

} // namespace talma::viewer
