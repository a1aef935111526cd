#pragma once

#include <QString>

namespace talma {
class Query;
class TDataModule1;
struct StudyKey;
} // namespace talma

namespace talma::viewer {

// Draws a number for one study unless it has one; the study is named by its key, never by where
// the study list's cursor happens to be. Only rows still without a number take it, so a number
// another viewer already showed is never replaced. The study's number as stored goes to *number.
// The study list given (the one that shows the study) is then re-read, its cursor staying on the
// row it was on, and shows what the rows hold. False with the database's text in *error.
bool drawStudyNumber(TDataModule1& dm, Query& studies, const StudyKey& study, QString* number,
                     QString* error);

} // namespace talma::viewer
