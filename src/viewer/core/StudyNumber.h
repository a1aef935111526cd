#pragma once

#include <QString>

namespace talma {
class TDataModule1;
}

namespace talma::viewer {

// Draws a number for the current study of the study list unless it has one. Only rows still
// without a number take it, so a number another viewer already showed is never replaced; the
// study list is then re-read, keeping the current study, and shows what the rows hold. False with
// the database's text in *error.
bool drawStudyNumber(TDataModule1& dm, QString* error);

} // namespace talma::viewer
