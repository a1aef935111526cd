#pragma once

#include <QString>

namespace talma {
class TDataModule1;
}
namespace talma::worklist {
class WorklistList;
}

namespace talma::viewer {

enum class PatientStep { Previous, Next };

// Moves the worklist's current row one step in the list's own filter and sort order (whatever
// order its grid shows); at either end the row stays. Returns the patient id of the row now
// current, empty when the list shows no row.
QString stepPatient(worklist::WorklistList& list, PatientStep step);

// The patient id of the worklist's current row, empty when there is none.
QString currentWorklistPatient(const worklist::WorklistList& list);

// Reopens the viewer's study list for one patient; its first row, the latest study, becomes the
// current study. False with the database's text in *error.
bool reopenStudyList(TDataModule1& dm, const QString& patientId, QString* error);

} // namespace talma::viewer
