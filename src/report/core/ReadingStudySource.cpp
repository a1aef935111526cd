/*
 * Adapts the reading state of the shared Context to StudySource: current() copies the loaded
 * study's fields into an EditorStudy, and clearReloadOnActivate() clears the reading state's
 * reload flag.
 */
#include "report/core/ReadingStudySource.h"

#include "data/ReadingState.h"

namespace talma::report {

EditorStudy ReadingStudySource::current() const
{
    EditorStudy s;
    const std::optional<LoadedStudy>& shown = m_ctx.reading.Loaded;
    // With nothing loaded the result is a default EditorStudy.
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
    m_ctx.reading.ReloadOnActivate = false;
}

} // namespace talma::report
