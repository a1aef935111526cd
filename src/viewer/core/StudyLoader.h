#pragma once

#include "data/ImageFetcher.h"
#include "viewer/core/StudyOpener.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

namespace talma {
class Query;
class TDataModule1;
class WebClient;
struct Session;
} // namespace talma

namespace talma::viewer {

class ImageFeed;
class PatientPrefetch;

// Loads the viewer's current study: the opening statements (StudyOpener), then the pictures
// (ImageFeed), then the study number. Holds no widget; the window shows what its signals carry.
// A load runs on signals: load() returns after the database steps, the pictures follow, and
// loaded() ends it.
class StudyLoader : public QObject
{
    Q_OBJECT
public:
    // `studies` is the study list whose current row a load opens.
    StudyLoader(TDataModule1& dm, Query& studies, WebClient& web, const Session& session,
                QObject* parent = nullptr);
    ~StudyLoader() override;

    void setThumbnailBox(const QSize& box);
    // Where the pictures of the next patient wait (see ImageFeed::setPrefetch).
    void setPrefetch(PatientPrefetch* prefetch);

    // Opens the current study and starts its pictures; imageListOpened() comes between the image
    // list and the statements after it, whose work overlaps the full-size image's travel. On a
    // database error the load is dropped at once and no loaded() follows. Otherwise loaded()
    // comes after the last cell and the study number, or as soon as the load is dropped (a new
    // load, cancel()).
    StudyOpening load();

    // Before the patient's study list is read for a load: sends the newest picture of the study
    // the list will most likely show first on its way (one statement), unless the prefetch holds
    // the patient. The load takes it only where its own image list puts that picture. False with
    // the database's text when the statement failed: it is the step's first, and a step ends at
    // its first failed statement.
    bool fetchAhead(const QString& patientId, QString* error);

    // The parts of a load, for callers that drive them themselves. With `fetchImages` the images
    // start to travel as soon as the image list is known; nothing is delivered before control
    // returns to the event loop. A database error after that point drops them again.
    StudyOpening openStudy(bool fetchImages = true);
    StudyOpening openImageList(bool fetchImages = true);
    void openStudyDetails(StudyOpening& o);
    // Numbers the study of the last opening (whatever row the study list shows now) unless its
    // image list already carried a number.
    bool drawStudyNumber(QString* error);
    // The number of the study of the last opening, as its image list or the draw left it.
    QString studyNumber() const { return m_number; }

    bool running() const;
    // Drops the running load; imagesFinished(false) and loaded(false) when one ran.
    void cancel();

    // The full-size picture behind a cell caption, fetched apart from any load.
    void fetchCellImage(const QString& caption);
    void cancelCellImage();
    bool openImageRecord(const QString& name, QString* error);

    ImageFeed& feed() const { return *m_feed; }

signals:
    // A load() begins.
    void started();
    void imageListOpened();
    void fullImageFailed(talma::FetchedImage::Failure failure, const QString& detail);
    void fullImageReady(const QImage& image);
    // The full data behind a first view shown by fullImageReady (ImageFeed::fullDataReady).
    void fullDataReady(const QImage& image);
    void thumbnailsReady(int first, const QStringList& captions, const QList<QImage>& pictures);
    void progress(int appended, int total);
    void imagesFinished(bool completed);
    void cellImageReady(const QImage& image, const QString& jpeg);
    // The end of a load(): completed after its last cell, false when it was dropped. `error`
    // holds the database's text when the study number could not be drawn; studyNumber() holds
    // the number.
    void loaded(bool completed, const QString& error);

private:
    void onImagesFinished(bool completed);
    void endLoad(bool completed);

    TDataModule1& m_dm;
    Query& m_studies;
    StudyOpener m_opener;
    ImageFeed* m_feed;
    PatientPrefetch* m_prefetch = nullptr;
    StudyKey m_key;   // the study of the last opening
    QString m_number; // its number

    enum class LoadPhase { None, Opening, Pictures };
    LoadPhase m_phase = LoadPhase::None;
    // The pictures may end while the statements after the image list still run (a study without
    // image rows ends at once); the load then ends after them.
    bool m_endedWhileOpening = false;
    bool m_completedWhileOpening = false;
};

} // namespace talma::viewer
