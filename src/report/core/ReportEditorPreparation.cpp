#include "report/core/ReportEditorPreparation.h"

#include "data/DataModule.h"
#include "data/Statement.h"
#include "report/core/Macros.h"

namespace talma::report {

bool prepareReportEditor(TDataModule1& dm, QString* macroGroupId, const QString& reportingRadiologistId,
                         const QString& imageRowFile, QString* error)
{
    *macroGroupId = macroGroupOf(dm.WorklistQuery.text(QStringLiteral("fullpath")));
    if (!openMacroList(dm.Macroquery, *macroGroupId, reportingRadiologistId, error))
        return false;

    Query& header = dm.EditExamQ;
    if (!Statement{QStringLiteral("select * from worklist where filename =:1")}
             .bind(QStringLiteral(":1"), imageRowFile)
             .openIn(header)) {
        *error = header.lastError();
        return false;
    }
    return true;
}

} // namespace talma::report
