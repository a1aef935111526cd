#pragma once

#include "media/core/StudyViewer.h"
#include "reading/core/ReadingSession.h"
#include "viewer/gui/TForm1.h"

namespace talma::app {

// The study viewer as the CD export and the comparison reach it.
class ViewerForMedia : public media::StudyViewer
{
public:
    explicit ViewerForMedia(viewer::TForm1& viewer) : m_viewer(viewer) {}

    void loadCurrentStudy() override { m_viewer.BTDisplayClick(); }
    QString patientFieldText() const override { return m_viewer.patientFieldText(); }
    QList<int> selectedStudyRows() const override { return m_viewer.selectedStudyRows(); }
    std::optional<LoadedStudy> loadedStudy() const override { return m_viewer.session().loaded(); }
    QString currentPatientId() const override { return m_viewer.session().CurrentPatientId; }

private:
    viewer::TForm1& m_viewer;
};

} // namespace talma::app
