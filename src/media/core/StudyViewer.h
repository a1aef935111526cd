#pragma once

#include "data/StudyKey.h"

#include <QList>
#include <QString>

#include <optional>

namespace talma {
class Query;
}

namespace talma::media {

// What the CD export and the comparison need of the study viewer, which sits beside them and not
// below: the application hands them the viewer through this.
class StudyViewer
{
public:
    virtual ~StudyViewer() = default;
    // The viewer's study list (the reading session's): the patient's studies, one row per study;
    // its current row is the study the next load opens.
    virtual Query& studyList() = 0;
    // Loads the study list's current study, and returns once it is on screen.
    virtual void loadCurrentStudy() = 0;
    // The text of the "Patient:" field.
    virtual QString patientFieldText() const = 0;
    // Rows of the study grid the user selected, in the grid's order.
    virtual QList<int> selectedStudyRows() const = 0;
    // The study on screen, empty while none is.
    virtual std::optional<LoadedStudy> loadedStudy() const = 0;
    // The patient of the viewer's study list and its last load.
    virtual QString currentPatientId() const = 0;
    // While held, the user cannot move the viewer to another patient or study, and an activation
    // of the viewer does not read its study list again (the CD export loads the patient's studies
    // one by one and must not find another patient's on screen).
    virtual void holdStudy(bool held) = 0;
};

} // namespace talma::media
