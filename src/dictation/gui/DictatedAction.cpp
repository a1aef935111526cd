#include "dictation/gui/DictatedAction.h"

#include "ui/Dialogs.h"

namespace talma::dictation {

void sayDictated(const reading::ReadingOutcome& marked)
{
    using Kind = reading::ReadingOutcome::Kind;
    if (marked.kind == Kind::Done) {
        ui::dialogs().information(QStringLiteral("Status changed"));
        return;
    }
    if (marked.kind == Kind::Failed) {
        ui::dialogs().error(marked.error);
        return;
    }
    if (marked.refusal == reading::Refusal::StudyGone)
        ui::dialogs().error(
            QStringLiteral("The status was not changed: this study is no longer in the worklist."));
    // Other refusals: the viewer refuses before it asks, with its own words.
}

} // namespace talma::dictation
