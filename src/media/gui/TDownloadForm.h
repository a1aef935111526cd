#pragma once

#include "data/Context.h"
#include "media/core/ImageDownload.h"
#include "media/core/StudyViewer.h"

#include <QString>
#include <QWidget>

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;

namespace talma::ui {
class BusyIndicator;
class DataLabel;
} // namespace talma::ui

namespace talma::media {

// The CD export's second stage: the patient's images into the CD database, with its progress,
// and the word to close once the folder is complete.
class TDownloadForm : public QWidget
{
    Q_OBJECT
public:
    explicit TDownloadForm(Context& ctx, QWidget* parent = nullptr);
    ~TDownloadForm() override;

    // The viewer that loads the patient's first study again on "Close".
    void setViewer(StudyViewer* viewer) { m_viewer = viewer; }
    // The patient of the CD being built: "Close" loads a first study of this patient only.
    QString patientId() const { return m_patientId; }

    // Close button hidden, status empty, progress at 0, the window and its animation on screen,
    // naming the patient whose CD this is.
    void prepare(const QString& patientName, const QString& patientId);
    // The images named (J names, in image-row order, as the export lists them) into the images
    // table, through the scratch folder given; returns at the end, the window working and
    // repainting meanwhile. `missingReports` names the report PDFs of the CD that are not whole:
    // the completion text appears only when there are none and every image was stored.
    DownloadReport start(const QStringList& jpegNames, const QString& imagesFolder,
                         const QStringList& missingReports = {});
    bool downloading() const;
    // The program is ending: the download stops for good (see ImageDownload::abort) and the
    // status never says the folder is complete.
    void abort();
    // The export stopped before the images: says why and lets the user close.
    void stopped(const QString& why);
    void CloseButton1Click();

    static QString explanation();
    static QString completedText() { return QStringLiteral("Download completed, please close to continue"); }
    // The status after a download that did not store every image, or a CD with reports missing.
    static QString incompleteText(const DownloadReport& report, const QStringList& missingReports = {});
    static QString stoppedText()
    {
        return QStringLiteral("The CD folder is not complete: the download was stopped.");
    }
    static QString notCompletePrefix() { return QStringLiteral("The CD folder is not complete: "); }
    static QString patientText(const QString& patientName, const QString& patientId)
    {
        return QStringLiteral("CD of the patient: ") +
               (patientName.isEmpty() ? patientId
                                      : patientName + QStringLiteral(" (") + patientId + QLatin1Char(')'));
    }

    ui::BusyIndicator* Wait2 = nullptr;
    QLabel* Label2 = nullptr;
    ui::DataLabel* PatientLabel = nullptr; // whose CD this is
    QProgressBar* ProgressBar1 = nullptr;
    ui::DataLabel* statuslabel = nullptr;
    QPushButton* CloseButton1 = nullptr;

private:
    void finishWith(const QString& status);

    Context& m_ctx;
    StudyViewer* m_viewer = nullptr;
    QString m_patientId;
    ImageDownload* m_download;
    QEventLoop* m_loop = nullptr; // start()'s wait, while it runs
};

} // namespace talma::media
