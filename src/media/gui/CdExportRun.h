#pragma once

#include "data/Context.h"
#include "media/core/CdExport.h"
#include "media/core/ImageDownload.h"
#include "media/core/StudyViewer.h"

#include <QObject>
#include <QString>

#include <memory>

namespace talma::media {

class StudySheetWriter;
class TDownloadForm;

// "Create a CD": builds the open patient's CD folder on the desktop, from the question to the
// download window's last word. Every failure is told; a folder that is not complete never reads
// as complete.
class CdExportRun : public QObject
{
    Q_OBJECT
public:
    CdExportRun(Context& ctx, StudyViewer& viewer, TDownloadForm& download, QObject* parent = nullptr);
    ~CdExportRun() override;

    // Not owned; by default the report sheet engine's PDF.
    void setSheetWriter(StudySheetWriter* writer) { m_writer = writer; }
    void setDesktop(const QString& folder) { m_export.setDesktop(folder); }
    void setRemoval(Removal how);

    void run();
    bool running() const { return m_running; }
    // Before the program ends: while a CD is being built, asks whether to end anyway, and on Yes
    // stops the export for good (the download's rows rolled back, its scratch folder gone, no
    // completion text). True when the program may end.
    bool mayEnd();
    static QString endQuestion()
    {
        return QStringLiteral("A CD is being built for this patient; ending the program now leaves the "
                              "CD folder incomplete.\nClose the program anyway?");
    }

    static QString questionTitle() { return QStringLiteral("Download confirmation"); }
    static QString questionText()
    {
        return QStringLiteral(
            "The sytem is about to download required files.\r\nWould you like to continue ?");
    }

    const CdExport& exporter() const { return m_export; }
    CdExport& exporter() { return m_export; }
    // What the last run's image download came to (never complete when it did not run).
    const DownloadReport& lastDownload() const { return m_lastDownload; }

private:
    bool fail(const QString& why, bool windowShown);

    Context& m_ctx;
    StudyViewer& m_viewer;
    TDownloadForm& m_download;
    CdExport m_export;
    std::unique_ptr<StudySheetWriter> m_sheetFile;
    StudySheetWriter* m_writer = nullptr;
    bool m_running = false;
    bool m_aborted = false; // the program is ending: the run stops quietly
    DownloadReport m_lastDownload;
};

} // namespace talma::media
