#pragma once

#include "report/core/ReportSession.h"

#include <QString>

namespace talma {
class TDataModule1;
class Query;
} // namespace talma

namespace talma::report {

// The study's macro group as the editor binds it: the study row's `fullpath`, "-1" when empty.
QString macroGroupOf(const QString& fullpath);

// Reopens the macro list (the data module's Macroquery) for a macro group and an owner, both
// whole numbers; on a conversion or database error the list is left closed.
bool openMacroList(Query& macros, const QString& groupId, const QString& ownerId, QString* error);

// Stores both boxes as a new macro owned by `study`'s reporting radiologist, in no group, then
// reopens the list for the study. The two are told apart: a macro that was stored must not be
// stored again because only the list failed to reopen.
struct MacroSaveOutcome
{
    WriteOutcome write;   // the insert
    QString refreshError; // the list's reopening, after a done insert; empty when it reopened
};
MacroSaveOutcome saveMacro(TDataModule1& dm, const EditorStudy& study, const QString& title,
                           const QString& resultHtml, const QString& impressionHtml);

// The report the viewer shows for `study`: that of the image record's rows of the study (the
// record is found by file name and may hold another study's row), none when it holds no such row.
ReportRows shownReport(const Query& imageRecord, const StudyKey& study);

// The fixed normal report (speedmacro row 1) filed as `study`'s final report under its reporting
// radiologist, in place of the report `shown` only: when the stored one differs, nothing is
// written (ChangedElsewhere, the stored report in `stored`). StudyNotFound also when the normal
// report itself is missing: see `missingMacro`.
struct QuickReportOutcome
{
    WriteOutcome write;
    bool missingMacro = false; // no speedmacro row 1: nothing written
    ReportRows stored;         // with ChangedElsewhere: the report met, to write over if so chosen
    ReportRow changed;         // its row that differs from the one shown
};
QuickReportOutcome setNegativeResult(TDataModule1& dm, const EditorStudy& study, const ReportRows& shown);

} // namespace talma::report
