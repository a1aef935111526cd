/*
 * Builds the ReportStudy that a sheet, fax or mail uses, from either a study-list query row or the
 * loaded study, copying the same key and four texts, and lets the sheet look its fields up by
 * name.
 */
#include "report/core/ReportStudy.h"

#include "data/Query.h"
#include "data/StudyKey.h"

namespace talma::report {

ReportStudy ReportStudy::fromRow(const Query& q)
{
    ReportStudy s;
    s.key = StudyKey::fromRow(q);
    s.patientName = q.text(QStringLiteral("patientname"));
    s.doctorName = q.text(QStringLiteral("doctorname"));
    s.radiologist = q.text(QStringLiteral("radiologist"));
    s.radiologistId = q.text(QStringLiteral("radiologistID"));
    return s;
}

ReportStudy ReportStudy::of(const LoadedStudy& study)
{
    ReportStudy s;
    s.key = study.key;
    s.patientName = study.patientName;
    s.doctorName = study.doctorName;
    s.radiologist = study.radiologist;
    s.radiologistId = study.radiologistId;
    return s;
}

bool ReportStudy::field(const QString& name, QString* value) const
{
    // Each accepted name points at a member; "exam" gives key.listedExam, and names compare
    // without letter case, so "PatientID" finds patientid.
    const std::pair<const char*, const QString*> fields[] = {
        {"DOS", &key.dos},
        {"patientid", &key.patientId},
        {"patientname", &patientName},
        {"doctorname", &doctorName},
        {"radiologist", &radiologist},
        {"exam", &key.listedExam},
        {"radiologistID", &radiologistId},
    };
    for (const auto& [n, v] : fields) {
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) {
            *value = *v;
            return true;
        }
    }
    // An unknown name leaves *value untouched.
    return false;
}

} // namespace talma::report
