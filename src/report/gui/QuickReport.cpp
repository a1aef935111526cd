#include "report/gui/QuickReport.h"

#include "report/core/Macros.h"
#include "report/core/StudySource.h"
#include "ui/Dialogs.h"

namespace talma::report {

void setNegativeFromViewer(Context& ctx, StudySource& source)
{
    const QuickReportOutcome filed = setNegativeResult(ctx.dm, source.current());
    if (filed.missingMacro) {
        ui::dialogs().warning(QStringLiteral("No normal report is stored on the server. Nothing was saved."));
        return;
    }
    switch (filed.write.status) {
    case WriteStatus::Done:
        ui::dialogs().warning(QStringLiteral("Result and impression saved"));
        return;
    case WriteStatus::StudyNotFound:
        ui::dialogs().error(
            QStringLiteral("The report was not saved: this study is no longer in the worklist."));
        return;
    default:
        ui::dialogs().error(filed.write.error);
        return;
    }
}

} // namespace talma::report
