/*
 * Words the notice about a report that another workstation stored in the meantime, and loops the
 * overwrite question until the user saves over it or keeps it.
 */
#include "report/gui/OverwriteQuestion.h"

#include "data/HtmlToPlainText.h"
#include "ui/Dialogs.h"

#include <QStringList>

namespace talma::report {

QString changedElsewhereText(const QString& timeStamp)
{
    // An empty stamp reads "(it carries no time stamp)"; a stamp T reads "(stored T)".
    const QString stamp = timeStamp.isEmpty() ? QStringLiteral("it carries no time stamp")
                                              : QStringLiteral("stored %1").arg(timeStamp);
    return QStringLiteral("The report of this study was changed on another workstation (%1).").arg(stamp);
}

OverwriteAnswer askOverwrite(const ReportRow& stored, const QString& question, const QString& keepButton)
{
    // The enum values are the button indexes, so Keep is the second button and the default.
    enum { SaveOver, Keep, Show };
    const QStringList buttons{QStringLiteral("Save over it"), keepButton,
                              QStringLiteral("Show stored report")};
    for (;;) {
        // Show displays the stored texts and asks again. Any answer other than SaveOver or Show, a
        // closed dialog included, counts as Keep.
        switch (ui::dialogs().choose(question, buttons, Keep)) {
        case SaveOver:
            return OverwriteAnswer::SaveOver;
        case Show:
            ui::dialogs().information(
                QStringLiteral("The report stored on the server (status %1):\n\n"
                               "Results:\n%2\n\nImpression:\n%3")
                    .arg(stored.status.isEmpty() ? QStringLiteral("none") : stored.status,
                         HtmlToPlainText(stored.result), HtmlToPlainText(stored.impression)));
            continue;
        default:
            return OverwriteAnswer::Keep;
        }
    }
}

} // namespace talma::report
