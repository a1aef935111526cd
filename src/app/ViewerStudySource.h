#pragma once

#include "report/core/StudySource.h"

#include "data/Context.h"

namespace talma::viewer {
class TForm1;
}

namespace talma::app {

// The viewer's current study: the key from the current row of its study list, with the exam in
// full from its exam box, and what the viewer keeps about the study it shows.
class ViewerStudySource : public report::StudySource
{
public:
    ViewerStudySource(viewer::TForm1& viewer, Context& ctx) : m_viewer(viewer), m_ctx(ctx) {}

    report::EditorStudy current() const override;
    void clearReloadOnActivate() override;

private:
    viewer::TForm1& m_viewer;
    Context& m_ctx;
};

} // namespace talma::app
