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

    Query& studyList() override { return m_viewer.session().studies(); }
    void loadCurrentStudy() override { m_viewer.BTDisplayClick(); }
    QString patientFieldText() const override { return m_viewer.patientFieldText(); }
    QList<int> selectedStudyRows() const override { return m_viewer.selectedStudyRows(); }
    std::optional<LoadedStudy> loadedStudy() const override { return m_viewer.session().loaded(); }
    QString currentPatientId() const override { return m_viewer.session().CurrentPatientId; }
    void holdStudy(bool held) override
    {
        // Every control that moves to another patient or study: the patient steps, the way back
        // to the worklist (where another patient is picked), "Display" and the study grid. Their
        // keys click the buttons, and a disabled button takes no click.
        for (const char* name : {"NextPatientBT", "PrevBT", "Button1", "BTDisplay", "wwDBGrid1"}) {
            if (QWidget* control = m_viewer.findChild<QWidget*>(QLatin1String(name)))
                control->setEnabled(!held);
        }
        m_viewer.session().holdStudyList(held);
    }

private:
    viewer::TForm1& m_viewer;
};

} // namespace talma::app
