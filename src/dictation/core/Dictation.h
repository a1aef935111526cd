#pragma once

#include "data/Outcome.h"
#include "data/StudyKey.h"

#include <QString>

namespace talma {
class TDataModule1;
class Query;
struct Session;
} // namespace talma

namespace talma::dictation {

struct SoundFetch
{
    bool found = false; // a recording was written to the file
    bool asked = false; // the database answered (with a recording or without)
    QString error;      // database or file error; the file is then as it was
    bool ok() const { return asked && error.isEmpty(); }
};

// Writes the study's impression dictation to `filePath`. No recording removes the file; a failed
// write leaves it as it was: a recording is written beside it and then takes its name.
SoundFetch Playsound(TDataModule1& dm, const StudyKey& study, const QString& filePath);

// Marks the study "Dictated" by the logged-in user, who also becomes its radiologist.
// StudyNotFound when no row of the study is left; Failed with the database's text.
WriteOutcome markDictated(TDataModule1& dm, const StudyKey& study, const Session& session);

// Reads the viewer's study list (the reading session's) again with `study` current: the next
// report, dictation or fax operation acts on the current row, so a refresh must not move it to
// another study.
bool refreshStudies(Query& studies, const StudyKey& study, QString* error);

} // namespace talma::dictation
