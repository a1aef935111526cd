#include "media/gui/CdExportRun.h"

#include "data/DataModule.h"
#include "data/RowCopy.h"
#include "dicom/core/ViewWindow.h"
#include "media/core/StudySheet.h"
#include "media/gui/TDownloadForm.h"
#include "ui/BusyCursor.h"
#include "ui/Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QScopeGuard>

#include <optional>

namespace talma::media {

CdExportRun::CdExportRun(Context& ctx, StudyViewer& viewer, TDownloadForm& download, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_viewer(viewer), m_download(download),
      m_export(ctx.dm, ctx.web, ctx.settings),
      m_sheetFile(std::make_unique<ReportSheetFile>(ctx.dm, ctx.web, ctx.settings))
{
}

CdExportRun::~CdExportRun() = default;

void CdExportRun::setRemoval(Removal how)
{
    m_export.setRemoval(how);
}

bool CdExportRun::mayStopFor(const QString& question)
{
    if (!m_running)
        return true;
    if (!ui::dialogs().confirm(question))
        return false;
    stop();
    return true;
}

bool CdExportRun::mayEnd()
{
    return mayStopFor(endQuestion());
}

bool CdExportRun::mayMove()
{
    return mayStopFor(moveQuestion());
}

void CdExportRun::stop()
{
    m_aborted = true;
    m_download.abort();
    // The move the user chose goes ahead now; the run unwinds after it and says it stopped.
    m_viewer.holdStudy(false);
}

bool CdExportRun::fail(const QString& why, bool windowShown)
{
    if (windowShown)
        m_download.stopped(why);
    ui::dialogs().error(QStringLiteral("The CD folder could not be created.\n") + why);
    return false;
}

bool CdExportRun::listHoldsPatient(const QString& patientId) const
{
    const Query& studies = m_viewer.studyList();
    return studies.isOpen() && studies.boundValue(QStringLiteral(":1")).toString() == patientId;
}

void CdExportRun::run()
{
    // The buttons stay live while studies load; a second export would pull the folder away
    // from under the first.
    if (m_running)
        return;
    m_running = true;
    m_aborted = false;
    m_lastDownload = DownloadReport{};
    const auto done = qScopeGuard([this] { m_running = false; });
    // The export loads each study in the viewer: the pictures go on the CD as the user saw them.
    const dicom::ShownPictureHold asShown;

    // The CD is the patient's whose studies the viewer lists now, whatever the viewer shows later.
    Query& studies = m_viewer.studyList();
    const QString patientId =
        studies.isOpen() ? studies.boundValue(QStringLiteral(":1")).toString() : QString();
    if (patientId.isEmpty()) {
        fail(QStringLiteral("No patient is open in the viewer."), false);
        return;
    }
    // Without a study the list has no name to give; the viewer's field may be of another patient.
    const QString patientName =
        studies.recordCount() > 0
            ? studies.valueAt(0, studies.fieldIndex(QStringLiteral("patientname"))).toString()
            : QString();
    std::optional<ui::BusyCursor> busy(std::in_place);

    Outcome o = m_export.prepareFolder();
    if (!o.ok) {
        busy.reset();
        fail(o.error, false);
        return;
    }
    if (!ui::dialogs().question(questionTitle(), questionText()))
        return;

    m_viewer.holdStudy(true);
    const auto release = qScopeGuard([this] { m_viewer.holdStudy(false); });
    // From here on, a build that does not end complete leaves no database behind; once the rows are
    // this patient's alone, it stays.
    bool databaseIsThisPatients = false;
    const auto discard = qScopeGuard([&] {
        if (!databaseIsThisPatients)
            m_export.discardDatabase();
    });
    o = m_export.clearEarlierPatient();
    if (o.ok)
        o = m_export.fetchFixedFiles();
    if (!o.ok) {
        busy.reset();
        fail(o.error, false);
        return;
    }
    m_download.prepare(patientName, patientId);

    // The studies are named before the first load: loading may re-read the study list.
    QList<StudyKey> keys;
    for (int row = 0; row < studies.recordCount(); ++row) {
        studies.moveTo(row);
        keys.append(StudyKey::fromRow(studies));
    }
    const auto movedAway = [&] {
        busy.reset();
        fail(movedText(), true);
    };
    QStringList notWritten;   // report PDFs that are not on the CD, with the reason
    QStringList incomplete;   // report PDFs written without something they should carry
    QStringList missingNames; // both, by file name, for the status
    // The program is ending: the window still says the CD is not complete.
    const auto stopped = [this] { m_download.stopped(QStringLiteral("the build was stopped.")); };
    for (int row = 0; row < keys.size() && !m_aborted; ++row) {
        if (!listHoldsPatient(patientId))
            return movedAway();
        studies.moveTo(row);
        m_viewer.loadCurrentStudy();
        if (m_aborted)
            break;
        if (!listHoldsPatient(patientId))
            return movedAway();
        // The report written is the study the viewer has just loaded; a load that did not end on
        // the study of this row writes nothing rather than another study's sheet under its name.
        const std::optional<LoadedStudy> loaded = m_viewer.loadedStudy();
        const StudyKey& key = keys[row];
        if (!loaded || !loaded->key.sameStudy(key)) {
            const QString study = QStringLiteral("%1 %2").arg(key.dos, key.listedExam);
            notWritten.append(study + QStringLiteral(": the study could not be loaded"));
            missingNames.append(study + QStringLiteral(" (not written)"));
            continue;
        }
        QString path;
        const SheetFileOutcome sheet =
            m_export.writeStudyReport(*m_sheetFile, report::ReportStudy::of(*loaded), &path);
        const QString shown = QDir::toNativeSeparators(path);
        if (!sheet.written) {
            notWritten.append(shown + QStringLiteral(": ") + sheet.error);
            missingNames.append(QFileInfo(path).fileName() + QStringLiteral(" (not written)"));
        } else if (!sheet.whole()) {
            incomplete.append(shown + QStringLiteral(": ") + sheet.gaps.join(QStringLiteral("; ")));
            missingNames.append(QFileInfo(path).fileName() + QStringLiteral(" (without: ") +
                                sheet.gaps.join(QStringLiteral("; ")) + QLatin1Char(')'));
        }
    }
    if (m_aborted)
        return stopped();
    if (!listHoldsPatient(patientId))
        return movedAway();

    o = m_export.refreshDatabase();
    if (o.ok) {
        QProgressDialog importing(RowCopy::statusText(), QString(), 0, 1, &m_download);
        importing.setWindowTitle(RowCopy::statusText());
        importing.setObjectName(QStringLiteral("ImportProgress"));
        importing.setMinimumDuration(0);
        o = m_export.refillWorklist(patientId, [&importing](int copied, int total) {
            importing.setMaximum(total);
            importing.setValue(copied);
        });
    }
    if (m_aborted)
        return stopped();
    if (!o.ok) {
        busy.reset();
        fail(o.error, true);
        return;
    }
    databaseIsThisPatients = true;

    busy.reset();
    m_lastDownload = m_download.start(m_export.imageNames(), m_export.imagesFolder(), missingNames);
    if (m_aborted)
        return;
    QStringList told;
    if (!notWritten.isEmpty())
        told.append(QStringLiteral("Some reports of the CD folder could not be written:\n") +
                    notWritten.join(QLatin1Char('\n')));
    if (!incomplete.isEmpty())
        told.append(QStringLiteral("Some reports of the CD folder were written incomplete:\n") +
                    incomplete.join(QLatin1Char('\n')));
    if (!told.isEmpty())
        ui::dialogs().error(told.join(QStringLiteral("\n\n")));
}

} // namespace talma::media
