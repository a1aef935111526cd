#pragma once

#include "data/Context.h"
#include "media/core/CdFolder.h"
#include "media/core/ImageDownload.h"
#include "media/core/StudyViewer.h"

#include <QString>
#include <QWidget>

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
    void setRemoval(Removal how) { m_download->setRemoval(how); }

    // Close button hidden, status empty, progress at 0, the window and its animation on screen.
    void prepare();
    // Every image row of the patient (the open row list of the export) into the images table;
    // returns at the end, the window working and repainting meanwhile.
    DownloadReport start();
    // The export stopped before the images: says why and lets the user close.
    void stopped(const QString& why);
    void CloseButton1Click();

    static QString explanation();
    static QString completedText() { return QStringLiteral("Download completed, please close to continue"); }
    // The status after a download that did not store every image.
    static QString incompleteText(const DownloadReport& report);

    ui::BusyIndicator* Wait2 = nullptr;
    QLabel* Label2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    ui::DataLabel* statuslabel = nullptr;
    QPushButton* CloseButton1 = nullptr;

private:
    void finishWith(const QString& status);

    Context& m_ctx;
    StudyViewer* m_viewer = nullptr;
    ImageDownload* m_download;
};

} // namespace talma::media
