/*
 * Opens the macro list for the group and radiologist, then the worklist row of the image file into
 * the data module's EditExamQ, stopping at the first failure.
 */
#include "report/core/ReportEditorPreparation.h"

#include "data/DataModule.h"
#include "data/Statement.h"
#include "report/core/Macros.h"

namespace talma::report {

bool prepareReportEditor(TDataModule1& dm, const QString& group, const QString& reportingRadiologistId,
                         const QString& imageRowFile, QString* error)
{
    if (!openMacroList(dm.Macroquery, group, reportingRadiologistId, error))
        return false;

    Query& header = dm.EditExamQ;
    // The file name is bound as a parameter, not spliced into the statement text.
    if (!Statement{QStringLiteral("select * from worklist where filename =:1")}
             .bind(QStringLiteral(":1"), imageRowFile)
             .openIn(header)) {
        *error = header.lastError();
        return false;
    }
    return true;
}

} // namespace talma::report
