/*
 * Gathers the study the report editor works on: its key fields from the current row of the shared
 * worklist slot, the exam as the viewer's exam box shows it, and the radiologist and fax kept in
 * the reading state.
 */
#include "app/ViewerStudySource.h"

#include "data/DataModule.h"
#include "data/ReadingState.h"
#include "report/core/Macros.h"
#include "viewer/gui/TForm1.h"

namespace talma::app {

report::EditorStudy ViewerStudySource::current() const
{
    // The row is read at each call, so the result follows whatever row the slot is on at that
    // moment.
    const Query& row = m_ctx.dm.WorklistQuery;
    report::EditorStudy s;
    s.dos = row.text(QStringLiteral("dos"));
    s.patientId = row.text(QStringLiteral("patientid"));
    s.exam = m_viewer.examBoxText();
    s.listedExam = row.text(QStringLiteral("exam"));
    s.patientName = row.text(QStringLiteral("patientname"));
    s.doctorName = row.text(QStringLiteral("doctorname"));
    s.reportingRadiologistId = m_ctx.reading.ReportingRadiologistID;
    s.doctorFax = m_ctx.reading.DoctorFax;
    s.macroGroupId = report::macroGroupOf(row.text(QStringLiteral("fullpath")));
    return s;
}

void ViewerStudySource::clearReloadOnActivate()
{
    m_ctx.reading.ReloadOnActivate = false;
}

} // namespace talma::app
