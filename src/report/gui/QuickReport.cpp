#include "report/gui/QuickReport.h"

#include "data/DataModule.h"
#include "report/core/Macros.h"
#include "report/core/StudySource.h"
#include "report/gui/OverwriteQuestion.h"
#include "ui/Dialogs.h"

namespace talma::report {

void setNegativeFromViewer(Context& ctx, StudySource& source)
{
    const EditorStudy study = source.current();
    // The normal report replaces only the report the viewer shows for the study.
    QuickReportOutcome filed = setNegativeResult(ctx.dm, study, shownReport(ctx.dm.PatientInfoQ, study.key));
    while (filed.write.status == WriteStatus::ChangedElsewhere) {
        const QString question =
            changedElsewhereText(filed.write.storedTimeStamp) +
            QStringLiteral("\nSave the negative result over it, or leave the stored report as it is?");
        if (askOverwrite(filed.changed, question, QStringLiteral("Leave it")) == OverwriteAnswer::Keep)
            return;
        filed = setNegativeResult(ctx.dm, study, filed.stored);
    }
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
