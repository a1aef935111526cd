#pragma once

#include "data/StudyKey.h"

#include <QString>

#include <optional>

namespace talma {

// What the windows of one reading session share about the study in hand: the viewer fills most of
// it while it loads, the report editor, the report sheet and the CD export read it. Owned by the
// shell for the whole run and reached through the context, so that logic without a window can
// read it too.
struct ReadingState
{
    // The study on screen, from its load until the viewer is emptied or loads another one.
    std::optional<LoadedStudy> Loaded;
    QString CurrentPatientId;
    QString DoctorFax;
    // The account under which reports and macros are filed: the user's own id from the login, a
    // Transcriptionist's replaced by the loaded study's radiologist.
    QString ReportingRadiologistID;
    QString MacroGroupID; // a whole number as text: the study's macro group
    QString ImageRowFile; // filename of one image row of the current study
    // While set, each activation of the viewer empties it and re-reads the patient's studies.
    bool ReloadOnActivate = false;
    bool WithImages = false; // the next report sheet fetches the study's images
};

} // namespace talma
