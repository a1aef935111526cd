#pragma once

#include <QString>

namespace talma::report {

// One study as the report editor holds it: its key and what is filed and faxed with it. Taken
// from the viewer once, when the editor loads the study, and kept until the editor loads another,
// so every write goes to the study the header names, whatever the viewer shows meanwhile.
struct EditorStudy
{
    QString dos;
    QString patientId;
    QString exam;       // in full, as the viewer's exam box shows it
    QString listedExam; // as the study list gives it, cut to 255 characters
    QString patientName;
    QString doctorName;
    QString radiologist;            // the study row's radiologist name, printed on the sheet
    QString reportingRadiologistId; // the account the report and macros are filed under
    QString doctorFax;
    QString macroGroupId; // "-1" when the study has no group

    bool isEmpty() const { return dos.isEmpty() && patientId.isEmpty() && exam.isEmpty(); }
    bool sameStudy(const EditorStudy& other) const
    {
        return dos == other.dos && patientId == other.patientId && exam == other.exam;
    }
};

} // namespace talma::report
