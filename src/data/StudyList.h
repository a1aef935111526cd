#pragma once

#include "data/StudyKey.h"

#include <QString>

namespace talma {

class Query;

// The statement of one patient's study list: one row per study (the image rows of a study
// collapse into one), newest first; ":1" is the patient id. Only the reading session holds a
// study list on screen; other windows build their own statement objects.
void defineStudyList(Query& studies);

// Reads an open study list again so it shows what the rows hold now, with its cursor on `study`,
// or on the row number it was on when that study is gone. False with the database's text.
bool reopenStudyList(Query& studies, const StudyKey& study, QString* error);

} // namespace talma
