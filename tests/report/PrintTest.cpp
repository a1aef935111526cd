#include "ReportFixture.h"

#include "report/core/SheetPrinter.h"
#include "report/gui/ReportCommands.h"
#include "report/gui/SheetPreviewDialog.h"
#include "ui/Dialogs.h"

#include <QPrinter>

#include <cups/cups.h>

namespace talma::test {
namespace {

// Points this thread's print client at a port where no scheduler listens, as when the print
// service is down.
class NoScheduler
{
public:
    NoScheduler() { cupsSetServer("127.0.0.1:9"); }
    ~NoScheduler() { cupsSetServer(nullptr); }
};

class PrintTest : public ReportFixture
{
};

TEST_F(PrintTest, WithoutASchedulerNothingIsReportedAsPrinted)
{
    NoScheduler down;
    ui::ScriptedDialogs dialogs;
    report::ReportCommands commands(*ctx);
    EXPECT_FALSE(commands.printImage(flatPicture(40, 40, 128)));
    EXPECT_EQ(
        dialogs.texts(ui::Dialogs::Kind::Error),
        QStringList{QStringLiteral("No printer is available. Check that a printer is set up and that the "
                                   "print service is running.")});

    writeSignatures({{7, flatPicture(80, 30, 0)}});
    commands.showReport(addStudy(QStringLiteral("N1"), QStringLiteral("7")), false);
    auto* preview = qobject_cast<report::SheetPreviewDialog*>(commands.lastPreview());
    ASSERT_NE(preview, nullptr);
    dialogs.clear();
    preview->printClick(false);
    EXPECT_EQ(dialogs.texts(ui::Dialogs::Kind::Error).size(), 1);
}

} // namespace
} // namespace talma::test
