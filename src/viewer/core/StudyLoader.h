#pragma once

#include "data/WebClient.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace talma {
class TDataModule1;
class Query;
struct Session;
class ImageFetcher;
struct FetchedImage;
struct ImageJob;
} // namespace talma

namespace talma::viewer {

// The "Sound by" line of the current study row (nothing after the blank when nobody is named).
QString soundByLine(const Query& studies);

// What opening the current study found. A value stays unset when a database step before it
// failed; the steps that ran stay done.
struct StudyOpening
{
    QString patientId;
    QString dos;
    QString exam;
    QString fullpath;
    QStringList jpegNames; // J of every image row, in image-list order (highest id first)
    std::optional<QString> docFacility;
    std::optional<QString> doctorFax;
    std::optional<QString> docId;
    std::optional<QString> reportingRadiologistId; // only a Transcriptionist takes the study's
    std::optional<QString> imageRowFile;
    bool imageRecordOpen = false;
    QString error; // the database's text for the step that failed
    bool ok() const { return error.isEmpty(); }
};

// Loads the viewer's current study: the database steps, then the full-size image of the newest
// image row, then the thumbnails, then the study number. Holds no widget; the window shows what
// its signals carry.
//
// The images come from the web server several at a time on kept-alive connections and are
// decoded off the user-interface thread (ImageFetcher), but what the user sees keeps the
// one-by-one order: the full-size image first, then one cell per image row strictly in image-list
// order. A picture that cannot be fetched or decoded still yields its cell. Starting a new load,
// or cancel(), drops the running one: its transfers are stopped and nothing more of it is
// delivered.
class StudyLoader : public QObject
{
    Q_OBJECT
public:
    StudyLoader(TDataModule1& dm, WebClient& web, const Session& session, QObject* parent = nullptr);
    ~StudyLoader() override;

    // Thumbnails larger than this are scaled down (off the user-interface thread) before delivery.
    void setThumbnailBox(const QSize& box) { m_thumbBox = box; }

    // From the current row of the study list: the image list, the referring doctor, the reporting
    // radiologist, the image row file and the image record. With `fetchImages` the images start
    // to travel as soon as the image list is known, so the database steps after it overlap the
    // download; nothing is delivered before control returns to the event loop. A database error
    // after that point drops the load again.
    StudyOpening openStudy(bool fetchImages = true);
    // openStudy in two halves, for a caller with work of its own to do while the full-size image
    // travels: the image list (starting the images), then the steps after it. The second half
    // runs only on an opening that is still ok.
    StudyOpening openImageList(bool fetchImages = true);
    void openStudyDetails(StudyOpening& o);

    // The full-size image of jpegNames[0], then every thumbnail. Ends with imagesFinished().
    void startImages(const QStringList& jpegNames);
    bool running() const { return m_running; }
    // Drops the running load and any pending cell picture; imagesFinished(false) when one ran.
    void cancel();

    // Draws a number for the current study unless it has one. Only rows still without a number
    // take it, so a number another viewer already showed is never replaced; the study list is
    // then re-read, keeping the current study, and shows what the rows hold.
    bool drawStudyNumber(QString* error);

    // The full-size picture behind a cell caption, fetched apart from any load.
    void fetchCellImage(const QString& caption);
    void cancelCellImage();
    // Reopens the image record for an image name (every ".jpg" in it is looked up as ".dcm").
    bool openImageRecord(const QString& name, QString* error);

    // Before the report editor shows: the macro list of the study's group and the user, and the
    // editor's header row. On a conversion or database error nothing more runs.
    bool prepareReportEditor(QString* macroGroupId, const QString& reportingRadiologistId,
                             const QString& imageRowFile, QString* error);

    // The web paths of a J name.
    static QString fullImagePath(const QString& jpeg);
    static QString thumbnailPath(const QString& jpeg);

signals:
    // The newest image row's picture; null when it could not be fetched or decoded.
    void fullImageReady(const QImage& image);
    // Cells first, first + 1, ... in order: all that became ready together, so the strip takes
    // them in one insertion. A picture is null when it could not be fetched or decoded.
    void thumbnailsReady(int first, const QStringList& captions, const QList<QImage>& pictures);
    void progress(int appended, int total);
    // completed is false when the load was dropped before its last cell.
    void imagesFinished(bool completed);
    // The picture asked for with fetchCellImage (null when it failed) and its J name.
    void cellImageReady(const QImage& image, const QString& jpeg);

private:
    struct Cell
    {
        bool ready = false; // picture holds the decoded cell picture
        QImage picture;
    };
    static constexpr int kFullImage = -1; // job index of the full-size picture

    ImageJob job(quint64 group, int index, const QString& path, bool thumbnail) const;
    void onFetched(const QList<FetchedImage>& pictures);
    void launchThumbnails(quint64 gen);
    void deliver(quint64 gen);
    void finish(bool completed);

    TDataModule1& m_dm;
    WebClient& m_web;
    const Session& m_session;
    ImageFetcher* m_fetcher;
    QSize m_thumbBox{116, 116};

    // Every load and every cell request gets its own fetch group; a group that is no longer
    // current is dropped, and whatever of it still arrives is ignored.
    quint64 m_groups = 0;
    quint64 m_gen = 0;
    bool m_running = false;
    QStringList m_names;
    std::vector<Cell> m_cells;
    int m_nextDeliver = 0;

    quint64 m_cellGen = 0;
    QString m_cellJpeg;
};

} // namespace talma::viewer
