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
// download window's last word. The patient is the one whose studies the viewer lists when the CD
// is asked for; the viewer is held on that patient until the run ends, and a study list found
// holding another patient stops the run. Every failure is told; a folder that is not complete
// never reads as complete.
class CdExportRun : public QObject
{
    Q_OBJECT
public:
    CdExportRun(Context& ctx, StudyViewer& viewer, TDownloadForm& download, QObject* parent = nullptr);
    ~CdExportRun() override;

    void setDesktop(const QString& folder) { m_export.setDesktop(folder); }
    void setRemoval(Removal how);

    void run();
    bool running() const { return m_running; }
    // Before the program ends: while a CD is being built, asks whether to end anyway, and on Yes
    // stops the export for good (the download's rows rolled back, its scratch folder gone, no
    // completion text). True when the program may end.
    bool mayEnd();
    // Before the viewer moves to another patient in a way its held controls do not stop (the
    // worklist's hand-over): while a CD is being built, asks whether to stop it, and on Yes stops
    // it (the window says so). True when the move may go ahead.
    bool mayMove();
    static QString moveQuestion()
    {
        return QStringLiteral("A CD is being built for the patient open in the viewer; opening another "
                              "patient stops it and leaves the CD folder incomplete.\nStop the CD and open "
                              "the other patient?");
    }
    static QString endQuestion()
    {
        return QStringLiteral("A CD is being built for this patient; ending the program now leaves the "
                              "CD folder incomplete.\nClose the program anyway?");
    }

    // Why a build stopped when the viewer's study list came to hold another patient than the one
    // the CD was asked for.
    static QString movedText()
    {
        return QStringLiteral("the viewer moved to another patient while the CD was being built. "
                              "Nothing of that patient was put on the CD; create the CD again.");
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
    // While a CD is being built: asks `question`, and on Yes stops the export. True when no CD is
    // being built or the user said Yes.
    bool mayStopFor(const QString& question);
    bool fail(const QString& why, bool windowShown);
    // Stops the running build for good: the loop ends at its next step, the download is rolled back.
    void stop();
    // Whether the viewer's study list still holds the patient the CD was asked for.
    bool listHoldsPatient(const QString& patientId) const;

    Context& m_ctx;
    StudyViewer& m_viewer;
    TDownloadForm& m_download;
    CdExport m_export;
    std::unique_ptr<StudySheetWriter> m_sheetFile;
    bool m_running = false;
    bool m_aborted = false; // the program is ending: the run stops quietly
    DownloadReport m_lastDownload;
};

} // namespace talma::media
