#include "dictation/gui/DictatedAction.h"

#include "data/DataModule.h"
#include "data/ReadingState.h"
#include "dictation/core/Dictation.h"
#include "ui/Dialogs.h"

namespace talma::dictation {

void markStudyDictated(Context& ctx, const std::function<void()>& refreshed)
{
    // The study on screen, not wherever the study grid's cursor has moved since.
    if (!ctx.reading.Loaded)
        return;
    const StudyKey study = ctx.reading.Loaded->key;
    const WriteOutcome marked = markDictated(ctx.dm, study, ctx.session);
    if (marked.status == WriteStatus::StudyNotFound) {
        ui::dialogs().error(
            QStringLiteral("The status was not changed: this study is no longer in the worklist."));
        return;
    }
    if (!marked.ok()) {
        ui::dialogs().error(marked.error);
        return;
    }
    QString error;
    ui::dialogs().information(QStringLiteral("Status changed"));
    if (!refreshStudies(ctx.dm, study, &error)) {
        ui::dialogs().error(error);
        return;
    }
    refreshed();
}

} // namespace talma::dictation
