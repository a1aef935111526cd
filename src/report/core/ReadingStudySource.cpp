#include "report/core/ReadingStudySource.h"

#include "data/DataModule.h"
#include "data/ReadingState.h"
#include "report/core/Macros.h"

namespace talma::report {

EditorStudy ReadingStudySource::current() const
{
    const Query& row = m_ctx.dm.WorklistQuery;
    EditorStudy s;
    s.dos = row.text(QStringLiteral("dos"));
    s.patientId = row.text(QStringLiteral("patientid"));
    s.exam = m_ctx.dm.PatientInfoQ.text(QStringLiteral("exam"));
    s.listedExam = row.text(QStringLiteral("exam"));
    s.patientName = row.text(QStringLiteral("patientname"));
    s.doctorName = row.text(QStringLiteral("doctorname"));
    s.radiologist = row.text(QStringLiteral("radiologist"));
    s.reportingRadiologistId = m_ctx.reading.ReportingRadiologistID;
    s.doctorFax = m_ctx.reading.DoctorFax;
    s.macroGroupId = macroGroupOf(row.text(QStringLiteral("fullpath")));
    return s;
}

void ReadingStudySource::clearReloadOnActivate()
{
    m_ctx.reading.ReloadOnActivate = false;
}

} // namespace talma::report
