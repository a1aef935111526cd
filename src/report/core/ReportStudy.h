#pragma once

#include <QString>

namespace talma {
class Query;
struct LoadedStudy;
} // namespace talma

namespace talma::report {

// The study a sheet, a fax or a mail is about, passed explicitly by whoever asks for it: its key
// and the fields of its study row that the sheet prints.
struct ReportStudy
{
    QString dos;
    QString patientId;
    QString exam;
    QString patientName;
    QString doctorName;
    QString radiologist;
    QString radiologistId;

    // The current row of a study list (the columns of the viewer's study query).
    static ReportStudy fromRow(const Query& studies);
    // The study on screen; its exam as the study list gives it, as the sheet's statements take it.
    static ReportStudy of(const LoadedStudy& study);

    bool isEmpty() const { return dos.isEmpty() && patientId.isEmpty() && exam.isEmpty(); }
    // A study field by name, letter case ignored; false for a name the study row does not have.
    bool field(const QString& name, QString* value) const;
};

} // namespace talma::report
