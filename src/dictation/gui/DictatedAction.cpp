#include "dictation/gui/DictatedAction.h"

#include "data/DataModule.h"
#include "dictation/core/Dictation.h"
#include "ui/Dialogs.h"

namespace talma::dictation {

void markStudyDictated(Context& ctx, const std::function<void()>& refreshed)
{
    const DictationStudy study = currentStudy(ctx.dm.WorklistQuery);
    QString error;
    if (!markDictated(ctx.dm, study, ctx.session, &error)) {
        ui::dialogs().error(error);
        return;
    }
    ui::dialogs().information(QStringLiteral("Status changed"));
    if (!refreshStudies(ctx.dm, study, &error)) {
        ui::dialogs().error(error);
        return;
    }
    refreshed();
}

} // namespace talma::dictation
