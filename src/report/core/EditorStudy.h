#pragma once

#include "data/StudyKey.h"
#include "report/core/ReportStudy.h"

#include <QString>

namespace talma::report {

// One study as the report editor holds it: its key and what is filed and faxed with it. Taken
// from the viewer once, when the editor loads the study, and kept until the editor loads another,
// so every write goes to the study the header names, whatever the viewer shows meanwhile.
struct EditorStudy
{
    StudyKey key; // the editor's statements take the exam in full, the sheet and fax the listed one
    QString patientName;
    QString doctorName;
    QString radiologist;            // the study row's radiologist name, printed on the sheet
    QString reportingRadiologistId; // the account the report and macros are filed under
    QString doctorFax;
    QString macroGroupId; // "-1" when the study has no group

    bool isEmpty() const { return key.isEmpty(); }
    // Two exams may share their first 255 characters: the editor tells them apart in full.
    bool sameStudy(const EditorStudy& other) const
    {
        return key.sameStudy(other.key) && key.exam == other.key.exam;
    }
    // The sheet of the held study: the report is now the reporting account's, and its signature
    // is the one the sheet carries.
    ReportStudy sheet() const { return {key, patientName, doctorName, radiologist, reportingRadiologistId}; }
};

} // namespace talma::report
