#pragma once

#include <QString>

namespace talma {
class TDataModule1;
}

namespace talma::report {

// Before the report editor shows: the macro list of the study's group and the user, and the
// editor's header row, for the study on screen (`group` is its macro group, "-1" when it has none).
// On a conversion or database error nothing more runs; the text is in *error.
bool prepareReportEditor(TDataModule1& dm, const QString& group, const QString& reportingRadiologistId,
                         const QString& imageRowFile, QString* error);

} // namespace talma::report
