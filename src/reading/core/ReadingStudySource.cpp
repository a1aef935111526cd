#include "reading/core/ReadingStudySource.h"

#include "reading/core/ReadingSession.h"

namespace talma::reading {

report::EditorStudy ReadingStudySource::current() const
{
    report::EditorStudy s;
    const std::optional<LoadedStudy>& shown = m_session.loaded();
    if (!shown)
        return s;
    s.key = shown->key;
    s.patientName = shown->patientName;
    s.doctorName = shown->doctorName;
    s.radiologist = shown->radiologist;
    s.reportingRadiologistId = shown->reportingRadiologistId;
    s.doctorFax = shown->doctorFax;
    s.macroGroupId = shown->macroGroupId;
    return s;
}

void ReadingStudySource::clearReloadOnActivate()
{
    m_session.ReloadOnActivate = false;
}

} // namespace talma::reading
