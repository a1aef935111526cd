/*
 * Turns the reading session's loaded study into the report editor's study: current() copies the
 * fields the session's last load recorded, or gives an empty study while none is loaded, and
 * clearReloadOnActivate() switches off the session's reload-on-activation flag.
 */
#include "reading/core/ReadingStudySource.h"

#include "reading/core/ReadingSession.h"

namespace talma::reading {

report::EditorStudy editorStudyOf(const LoadedStudy& shown)
{
    report::EditorStudy s;
    s.key = shown.key;
    s.patientName = shown.patientName;
    s.doctorName = shown.doctorName;
    s.radiologist = shown.radiologist;
    s.reportingRadiologistId = shown.reportingRadiologistId;
    s.doctorFax = shown.doctorFax;
    s.macroGroupId = shown.macroGroupId;
    return s;
}

report::EditorStudy ReadingStudySource::current() const
{
    const std::optional<LoadedStudy>& shown = m_session.loaded();
    return shown ? editorStudyOf(*shown) : report::EditorStudy{};
}

void ReadingStudySource::clearReloadOnActivate()
{
    m_session.ReloadOnActivate = false;
}

} // namespace talma::reading
