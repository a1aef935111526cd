#pragma once

#include "data/StudyKey.h"
#include "report/core/StudySource.h"

namespace talma::reading {

class ReadingSession;

// The loaded study as the report statements take it.
report::EditorStudy editorStudyOf(const LoadedStudy& shown);

// The report editor's view of the reading session: the study on screen, as its load recorded it,
// whatever row the study grid's cursor has moved to since. Empty while nothing is shown.
class ReadingStudySource : public report::StudySource
{
public:
    explicit ReadingStudySource(ReadingSession& session) : m_session(session) {}

    report::EditorStudy current() const override;
    void clearReloadOnActivate() override;

private:
    ReadingSession& m_session;
};

} // namespace talma::reading
