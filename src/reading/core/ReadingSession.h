#pragma once

#include "data/Context.h"
#include "data/StudyKey.h"
#include "reading/core/ReadingOutcome.h"
#include "report/core/ReportSession.h"
#include "report/core/SheetBuilder.h"
#include "report/core/SheetLayout.h"
#include "viewer/core/ScreenPicture.h"

#include <QObject>
#include <QString>

#include <optional>

namespace talma {
class Query;
}
namespace talma::worklist {
class WorklistList;
}
namespace talma::report {
struct ReportTexts;
}
namespace talma::viewer {
class PatientPrefetch;
class StudyLoader;
} // namespace talma::viewer

namespace talma::reading {

class PicturePrinter;

enum class PatientStep { Previous, Next };

// The study on screen lives here, and nowhere else: the patient handed over from the worklist,
// the patient's study list, the study loaded from it with the labels that describe it, the loader
// and the prefetch of the next patient. Windows show what it holds when it says it changed, and
// word the outcomes of its operations; every operation that acts on a study takes the study from
// here, so a moved grid row, another window or a late picture cannot swap it.
class ReadingSession : public QObject
{
    Q_OBJECT
public:
    explicit ReadingSession(Context& ctx, QObject* parent = nullptr);
    ~ReadingSession() override;

    // The worklist that the patient steps walk and whose next patient is fetched ahead; without
    // one the steps stay on the patient shown and nothing is fetched ahead.
    void setWorklist(worklist::WorklistList* worklist);

    // --- the members the other windows read and write, under the names they know them by

    // The patient of the study list and of the last load.
    QString CurrentPatientId;
    // The account under which reports and macros are filed: the user's own id from the login, a
    // Transcriptionist's replaced by the loaded study's radiologist.
    QString ReportingRadiologistID;
    // While set, each activation of the viewer empties it and re-reads the patient's studies; the
    // report editor's activation clears it.
    bool ReloadOnActivate = false;
    // The next report sheet of the viewer fetches the study's images; set and cleared around it.
    bool WithImages = false;
    // The filename of the image row the report editor's header names.
    QString ImageRowFile;

    // --- the study on screen

    // From its load until the viewer is emptied or another load starts; empty meanwhile.
    const std::optional<LoadedStudy>& loaded() const { return m_loaded; }
    // The study on screen when the study list's current row is that study; otherwise the refusal.
    ReadingOutcome studyInHand() const;
    // The labels of the study on screen (empty while none is): "Doc facility: " with the
    // referring doctor's title, the "Sound recorded by" line and the study's number.
    QString docFacility() const { return m_docFacility; }
    QString soundBy() const { return m_soundBy; }
    QString studyNumber() const { return m_studyNumber; }
    // The logged-in account's id as the last load showed it ("Your ID").
    QString docId() const;

    // The picture on screen with its undo copy and view history: the loaded study's pictures as
    // the loader brings them, emptied with the study (another load, another patient, the viewer
    // emptied), which drops the copy and the history with it. The image view draws it.
    viewer::ScreenPicture& picture() { return m_picture; }
    const viewer::ScreenPicture& picture() const { return m_picture; }

    viewer::StudyLoader& loader() const { return *m_loader; }
    viewer::PatientPrefetch& prefetch() const { return *m_prefetch; }

    // --- the patient's study list
    //
    // A statement object of the session's own: the study grid shows it, its current row is the
    // study the next load opens. No other window opens, re-points or re-reads it; batch printing,
    // the worklist's fills and the CD database's refill run statements of their own.

    Query& studies() const { return *m_studies; }
    // The patient whose studies the list holds; empty while it is closed.
    QString studyListPatient() const;
    // The worklist hands a patient over: the screen is emptied and the patient's study list
    // opened; the viewer's next activation reads it again and loads (ReloadOnActivate is set).
    ReadingOutcome handOver(const QString& patientId);
    // While held (a CD export walks the list), an activation of the viewer leaves the study list
    // and the screen as they are; the reload it would have made waits for the next activation.
    void holdStudyList(bool held) { m_studyListHeld = held; }
    bool studyListHeld() const { return m_studyListHeld; }

    // --- operations

    // Opens a patient's study list (empties the screen first). The newest picture travels while
    // the lists are read.
    ReadingOutcome openPatient(const QString& patientId);
    // "<<Previous Patient" / "Next Patient >>": the worklist's row one step on, its study list
    // open; the caller loads. At either end the same patient is opened again.
    ReadingOutcome stepPatient(PatientStep step);
    // The viewer became active: while ReloadOnActivate is set, empties the screen and re-reads
    // the study list of the worklist's current patient.
    ReadingOutcome activate();
    // Starts loading the study list's current row; the pictures follow through the loader's
    // signals. Until it succeeds nothing is on screen to act on.
    ReadingOutcome load();
    // Empties the screen: the loaded study, its labels and the image record go; a running load
    // stops.
    void eraseAll();
    // The user picked a thumbnail cell: its picture is fetched and the report editor's row follows.
    void selectCell(const QString& caption);
    // The picture of a picked cell came: the image record follows it.
    ReadingOutcome openCellRecord(const QString& jpeg);
    // Reads the "Sound recorded by" line of the study on screen again.
    ReadingOutcome refreshSoundBy();

    // The operations that write to the study on screen; each refuses while no study is on screen
    // or the study list's current row is another study.
    //
    // "Dictated": marks the study, then reads the study list again (its cursor on the study) and
    // the "Sound recorded by" line.
    ReadingOutcome markDictated();
    // "Set negative result": files the stored normal report in place of the report the viewer
    // shows. ChangedElsewhere when another workstation stored one since: nothing is written, and
    // negativeResultMet() is that report; `overMet` then writes over exactly it.
    ReadingOutcome setNegativeResult(bool overMet = false);
    // "Print": the picture on screen, as it is shown, alone on the default printer. Refused while
    // none is on screen, or when it is not of the study on screen.
    ReadingOutcome printPicture(PicturePrinter& printer) const;
    report::ReportRow negativeResultMet() const
    {
        return m_negativeMet ? m_negativeMet->changed : report::ReportRow{};
    }

    // --- the report the editor shows
    //
    // The editor's read lives here with the study it was made for, so that its writes replace
    // exactly the report it showed: a save made elsewhere since is met, never written over unseen.

    // The study on screen as the editor takes it, whatever row the study grid has moved to since
    // (the editor's header names it); empty while none is on screen.
    report::EditorStudy editorStudy() const;
    // Holds the study on screen for the editor and reads its stored report (openedReport()). The
    // hold happens even when the read fails, so nothing is ever written to the study held before.
    ReadingOutcome openReport();
    const report::StoredReport& openedReport() const { return m_openedReport; }
    // The editor's read: which study it holds, whether the read went through, whether an
    // activation may replace it.
    const report::ReportSession& report() const { return m_report; }
    // The user kept the unsaved text of the held study although the viewer shows `current`.
    void keepReportAgainst(const report::EditorStudy& current) { m_report.keepAgainst(current); }
    // Saves the two texts as the held study's report, or sets it back to "New", over the read the
    // editor made. ChangedElsewhere when another save came first: nothing is written, and
    // changedReport() is the report met; overwriteReportChange() then lets the next write replace
    // exactly that one.
    ReadingOutcome saveReport(const report::ReportTexts& texts, const QString& timeStamp);
    ReadingOutcome resetReport();
    const report::ReportRow& changedReport() const { return m_report.changedReport(); }
    void overwriteReportChange() { m_report.overwriteChange(); }
    // "Save as macro": the two texts as a new macro of the held study's reporting radiologist,
    // then the macro list opened again for the study. Failed at FailedStep::MacroList when only
    // the list failed: the macro is stored.
    ReadingOutcome saveMacro(const QString& title, const QString& resultHtml, const QString& impressionHtml);

    // --- the report sheet and its sending
    //
    // A sheet is built for a study the session names, never for one a window hands in, and the
    // PDF, the fax and the mail send the sheet built last, so each goes for the study it was
    // asked for whatever moves meanwhile.

    enum class SheetOf {
        StudyOnScreen, // the viewer's: refused while none is on screen or the grid row moved
        EditorsReport, // the study of the editor's read, after its save
    };
    // Builds the sheet (with image pages or without) as the current document. Failed when parts
    // could not be read: the sheet is built all the same without them, and `error` names them,
    // one to a line.
    ReadingOutcome buildSheet(SheetOf of, bool withImages);
    const report::SheetData& sheetData() const { return m_sheetData; }
    const report::SheetDocument& sheetDocument() const { return m_sheetDoc; }
    // The fax number of the current document's study, as its row gives it.
    QString sheetDoctorFax() const { return m_sheetDoctorFax; }
    // Reads the signature of the study on screen again into the current document.
    void reloadSignature();
    // The current document as "report.pdf" in the working folder, or under the name the user gave.
    QString reportPdfPath() const;
    ReadingOutcome writeReportPdf();
    ReadingOutcome saveSheetPdf(const QString& path);
    // Whether the current document carries its study's report: only then may it leave the
    // workstation.
    ReadingOutcome sheetCarriesReport() const;
    // "report.pdf" into the fax queue of the current document's study, for `number`.
    ReadingOutcome faxReportPdf(const QString& number);
    // "report.pdf" through the web server's mail gateway to `address`.
    ReadingOutcome mailReportPdf(const QString& address);

signals:
    // The study on screen or one of its labels changed.
    void changed();
    // The screen was emptied: the windows drop the pictures they show.
    void erased();
    // A load ended (`completed` after its last cell); a failure to number the study in `outcome`.
    void loadEnded(bool completed, const talma::reading::ReadingOutcome& outcome);

private:
    void onImagesFinished(bool completed);
    void onLoaded(bool completed, const QString& error);
    void clearStudy();

    Context& m_ctx;
    Query* m_studies = nullptr; // the patient's study list, the session's alone
    bool m_studyListHeld = false;
    worklist::WorklistList* m_worklist = nullptr;
    viewer::StudyLoader* m_loader = nullptr;
    viewer::PatientPrefetch* m_prefetch = nullptr;
    QList<QMetaObject::Connection> m_worklistLinks;

    std::optional<LoadedStudy> m_loaded;
    viewer::ScreenPicture m_picture;
    QString m_docFacility;
    QString m_soundBy;
    QString m_studyNumber;
    QString m_docId;
    // The report a negative result met, stored by another workstation since the viewer showed it.
    struct NegativeMet
    {
        report::ReportRows stored;
        report::ReportRow changed; // its row that differs from the one shown
    };
    std::optional<NegativeMet> m_negativeMet;

    // The report editor's read and what it found.
    report::ReportSession m_report;
    report::StoredReport m_openedReport;

    // The report sheet built last, and for which study.
    report::SheetBuilder m_sheetBuilder;
    report::SheetData m_sheetData;
    report::SheetDocument m_sheetDoc;
    QString m_sheetDoctorFax;
    bool m_sheetBuilt = false;
};

} // namespace talma::reading
