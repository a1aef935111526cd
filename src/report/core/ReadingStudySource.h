#pragma once

#include "data/Context.h"
#include "report/core/StudySource.h"

namespace talma::report {

// The study in hand in the reading session: the key from the current row of the viewer's study
// list, with the exam in full from the image record the viewer shows (not from the viewer's exam
// box, whose text the user may edit), and what the reading state keeps about the study.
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
