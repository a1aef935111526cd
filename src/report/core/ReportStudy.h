#pragma once

#include "data/StudyKey.h"

#include <QString>

namespace talma {
class Query;
struct LoadedStudy;
} // namespace talma

namespace talma::report {

// The study a sheet, a fax or a mail is about, passed explicitly by whoever asks for it: its key
// and the fields of its study row that the sheet prints. The sheet's and the fax queue's
// statements key on the exam as the study list gives it (`key.listedExam`).
struct ReportStudy
{
    StudyKey key;
    QString patientName;
    QString doctorName;
    QString radiologist;
    QString radiologistId;

    // The current row of a study list (the columns of the viewer's study query).
    static ReportStudy fromRow(const Query& studies);
    // The study on screen.
    static ReportStudy of(const LoadedStudy& study);

    bool isEmpty() const { return key.isEmpty(); }
    // A study field by name, letter case ignored; false for a name the study row does not have.
    bool field(const QString& name, QString* value) const;
};

} // namespace talma::report
