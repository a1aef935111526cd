#include "media/gui/CdExportRun.h"

#include "data/DataModule.h"
#include "data/ReadingState.h"
#include "data/RowCopy.h"
#include "media/core/StudySheet.h"
#include "media/gui/TDownloadForm.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QProgressDialog>
#include <QScopeGuard>

#include <optional>

namespace talma::media {

namespace {

// The hourglass for as long as the export runs, whichever way it ends.
struct BusyCursor
{
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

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
    m_download.setRemoval(how);
}

bool CdExportRun::fail(const QString& why, bool windowShown)
{
    if (windowShown)
        m_download.stopped(why);
    ui::dialogs().error(QStringLiteral("The CD folder could not be created.\n") + why);
    return false;
}

void CdExportRun::run()
{
    // The buttons stay live while studies load; a second export would pull the folder away
    // from under the first.
    if (m_running)
        return;
    m_running = true;
    const auto done = qScopeGuard([this] { m_running = false; });
    std::optional<BusyCursor> busy(std::in_place);

    Outcome o = m_export.prepareFolder();
    if (!o.ok) {
        busy.reset();
        fail(o.message, false);
        return;
    }
    if (!ui::dialogs().question(questionTitle(), questionText()))
        return;

    o = m_export.fetchFixedFiles();
    if (!o.ok) {
        busy.reset();
        fail(o.message, false);
        return;
    }
    m_ctx.reading.CDPath = m_export.cdPath();
    m_download.prepare();

    // The studies are named before the first load: loading may re-read the study list.
    Query& studies = m_ctx.dm.WorklistQuery;
    QList<report::ReportStudy> keys;
    for (int row = 0; row < studies.recordCount(); ++row) {
        studies.moveTo(row);
        keys.append(report::ReportStudy::fromRow(studies));
    }
    QStringList sheetProblems;
    StudySheetWriter& writer = m_writer ? *m_writer : *m_sheetFile;
    for (int row = 0; row < keys.size(); ++row) {
        studies.moveTo(row);
        m_viewer.loadCurrentStudy();
        // The report written is the study the viewer has just loaded; a load that did not end on
        // the study of this row writes nothing rather than another study's sheet under its name.
        const std::optional<LoadedStudy>& shown = m_ctx.reading.Loaded;
        const report::ReportStudy& key = keys[row];
        if (!shown || shown->key.patientId != key.patientId || shown->key.dos != key.dos ||
            shown->key.listedExam != key.exam) {
            sheetProblems.append(
                QStringLiteral("%1 %2: the study could not be loaded").arg(key.dos, key.exam));
            continue;
        }
        const Outcome sheet = m_export.writeStudyReport(writer, report::ReportStudy::of(*shown));
        if (!sheet.ok)
            sheetProblems.append(sheet.message);
    }

    // Without a study to load, the viewer's patient id may still be the previous patient's; the
    // study list's own patient is the one whose CD this is.
    const QString patientId =
        keys.isEmpty() ? studies.boundValue(QStringLiteral(":1")).toString() : m_ctx.reading.CurrentPatientId;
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
    if (!o.ok) {
        busy.reset();
        fail(o.message, true);
        return;
    }

    busy.reset();
    m_download.start();
    if (!sheetProblems.isEmpty())
        ui::dialogs().error(QStringLiteral("Some reports of the CD folder could not be written:\n") +
                            sheetProblems.join(QLatin1Char('\n')));
}

} // namespace talma::media
