#pragma once

#include "data/Context.h"
#include "report/core/StudySource.h"

namespace talma::report {

// The study in hand in the reading session: the study the viewer shows, as its load recorded it,
// whatever row the study grid's cursor has moved to since. Empty while nothing is shown.
class ReadingStudySource : public StudySource
{
public:
    explicit ReadingStudySource(Context& ctx) : m_ctx(ctx) {}

    EditorStudy current() const override;
    void clearReloadOnActivate() override;

private:
    Context& m_ctx;
};

} // namespace talma::report
