/*
 * Files the stored normal report as the study's final report through ReadingSession and tells the
 * user how that went.
 */
#include "report/gui/QuickReport.h"

#include "report/gui/OverwriteQuestion.h"
#include "ui/Dialogs.h"

namespace talma::report {

void fileNegativeResult(reading::ReadingSession& session)
{
    // The first attempt never overwrites. Each ChangedElsewhere answer asks the user, and a retry
    // with overwriting can meet a newer change, so the question may repeat.
    reading::ReadingOutcome filed = session.setNegativeResult(false);
    while (filed.kind == reading::ReadingOutcome::Kind::ChangedElsewhere) {
        const QString question =
            changedElsewhereText(filed.storedTimeStamp) +
            QStringLiteral("\nSave the negative result over it, or leave the stored report as it is?");
        if (askOverwrite(session.negativeResultMet(), question, QStringLiteral("Leave it")) ==
            OverwriteAnswer::Keep)
            return;
        filed = session.setNegativeResult(true);
    }
    sayNegativeResult(filed);
}

void sayNegativeResult(const reading::ReadingOutcome& filed)
{
    using Kind = reading::ReadingOutcome::Kind;
    if (filed.kind == Kind::Done) {
        // A successful save is reported through a warning dialog.
        ui::dialogs().warning(QStringLiteral("Result and impression saved"));
        return;
    }
    if (filed.kind == Kind::Failed) {
        ui::dialogs().error(filed.error);
        return;
    }
    // Refusals other than these two get no message here.
    switch (filed.refusal) {
    case reading::Refusal::NoNormalReport:
        ui::dialogs().warning(QStringLiteral("No normal report is stored on the server. Nothing was saved."));
        return;
    case reading::Refusal::StudyGone:
        ui::dialogs().error(
            QStringLiteral("The report was not saved: this study is no longer in the worklist."));
        return;
    default:
        // The viewer refuses before it asks, with its own words.
        return;
    }
}

} // namespace talma::report
