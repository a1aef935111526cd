/*
 * Tests that printing never reports success it did not get. Without a scheduler, printing the
 * picture and printing from the preview both end in an error dialog. With the stack's raw default
 * queue, a sheet that prints arrives as one job file. The same sheet fails when the scheduler goes
 * away after the printer is named, and when the queue rejects jobs. Printing the picture is
 * refused, with nothing sent to the printer, unless the picture on screen belongs to the study on
 * screen.
 */
#include "ReportFixture.h"

#include "report/core/SheetBuilder.h"
#include "report/core/SheetLayout.h"
#include "report/gui/ReportCommands.h"
#include "report/gui/SheetPreviewDialog.h"
#include "report/gui/SheetPrinter.h"
#include "ui/Dialogs.h"

#include <QDeadlineTimer>
#include <QPrinter>
#include <QProcess>
#include <QThread>

#include <cups/cups.h>

namespace talma::test {
namespace {

using reading::Refusal;

// Points this thread's print client at a port where no scheduler listens, as when the print
// service is down.
class NoScheduler
{
public:
    NoScheduler() { cupsSetServer("127.0.0.1:9"); }
    // cupsSetServer acts on the calling thread only; passing nullptr restores the client's default
    // server, so an instance's lifetime bounds the outage.
    ~NoScheduler() { cupsSetServer(nullptr); }
};

class PrintTest : public ReportFixture
{
};

TEST_F(PrintTest, WithoutASchedulerNothingIsReportedAsPrinted)
{
    writeSignatures({{7, flatPicture(80, 30, 0)}});
    const auto shown = show(addStudy(QStringLiteral("N1"), QStringLiteral("7")));
    ASSERT_TRUE(shown);
    // Built only after show(), so only the print calls below meet the missing scheduler.
    NoScheduler down;
    ui::ScriptedDialogs dialogs;
    report::ReportCommands commands(*shown);
    // The picture is tagged with the shown study's own key, so printPicture passes its picture
    // checks and the failure can only come from finding no printer.
    shown->picture().show(flatPicture(40, 40, 128), {shown->loaded()->key, {}});
    EXPECT_FALSE(commands.printPicture().ok());
    EXPECT_EQ(
        dialogs.texts(ui::Dialogs::Kind::Error),
        QStringList{QStringLiteral("No printer is available. Check that a printer is set up and that the "
                                   "print service is running.")});

    commands.previewReport(false);
    auto* preview = qobject_cast<report::SheetPreviewDialog*>(commands.lastPreview());
    ASSERT_NE(preview, nullptr);
    // Cleared so that only the preview's print attempt is counted: exactly one error, not a silent
    // drop.
    dialogs.clear();
    preview->printClick(false);
    EXPECT_EQ(dialogs.texts(ui::Dialogs::Kind::Error).size(), 1);
}

// The stack's printer: a raw queue, the default destination, whose jobs land as files.
class RealPrinterTest : public ReportFixture
{
protected:
    void SetUp() override
    {
        ReportFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Empty when CUPS names no default destination; SetUp then fails rather than skips.
        queue = report::defaultPrinterName();
        // The printer belongs to the stack: without it the printing paths would go untested.
        if (queue.isEmpty())
            FAIL() << stackDownMessage(QStringLiteral("the printer (CUPS)"),
                                       QStringLiteral("no default destination; CUPS_SERVER=") +
                                           qEnvironmentVariable("CUPS_SERVER"))
                          .toStdString();
        writeSignatures({{7, flatPicture(80, 30, 0)}});
    }
    void TearDown() override
    {
        // Re-accepts jobs after cupsreject in AJobTheSchedulerDoesNotTakeIsAFailure, even when
        // that test stopped midway; skipped when SetUp found no queue.
        if (!queue.isEmpty())
            QProcess::execute(QStringLiteral("cupsaccept"), {queue});
        ReportFixture::TearDown();
    }
    report::SheetDocument sheet()
    {
        report::SheetBuilder builder(*dm, *web, workDir(), settings.localDbPassword);
        return report::layoutSheet(
            report::reportSheetTemplate(),
            builder.build(addStudy(QStringLiteral("RP1"), QStringLiteral("7")), false));
    }
    QString queue;
};

TEST_F(RealPrinterTest, AJobTheSchedulerDoesNotTakeIsAFailure)
{
    const report::SheetDocument doc = sheet();
    {
        // Jobs land as files after the scheduler takes them, so the count is taken first and then
        // polled every 100 ms for up to 20 s until it grows.
        const qsizetype before = printedJobs().size();
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(queue);
        const auto outcome = report::printSheet(doc, printer);
        EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString();
        QStringList jobs;
        for (QDeadlineTimer deadline(20000); jobs.size() <= before && !deadline.hasExpired();
             QThread::msleep(100))
            jobs = printedJobs();
        ASSERT_GT(jobs.size(), before) << "no job arrived in " << printedDir().toStdString();
        // The sheet must come out as a single page carrying the study's patient name.
        EXPECT_EQ(pdfPageSizes(jobs.last()).size(), 1);
        EXPECT_TRUE(pdfText(jobs.last()).contains(QStringLiteral("DOE^RP1")));
    }
    {
        // The printer was found; then the scheduler goes away before the job is handed over.
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(queue);
        // Constructed after setPrinterName, so the printer is named while the scheduler is still
        // reachable and only the hand-over of the job fails.
        NoScheduler down;
        const auto outcome = report::printSheet(doc, printer);
        EXPECT_EQ(outcome.result, report::PrintOutcome::Result::Failed);
    }
    {
        // The queue must take the reject (exit status 0); it then refuses jobs, and printSheet
        // must report Failed with a reason.
        ASSERT_EQ(QProcess::execute(QStringLiteral("cupsreject"), {queue}), 0);
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(queue);
        const auto outcome = report::printSheet(doc, printer);
        EXPECT_EQ(outcome.result, report::PrintOutcome::Result::Failed);
        EXPECT_FALSE(outcome.error.isEmpty());
    }
}

// "Print" prints the session's picture on screen, and only one of the study on screen: the
// picture under no header says nothing of whose it is.
TEST_F(RealPrinterTest, PrintTakesThePictureOnScreenOfTheStudyOnScreenOnly)
{
    const auto shown = show(addStudy(QStringLiteral("RP2"), QStringLiteral("7")));
    ASSERT_TRUE(shown && shown->loaded());
    const StudyKey onScreen = shown->loaded()->key;
    const QImage picture = flatPicture(60, 40, 90);
    // One row per picture on screen; refusal None marks the only case expected to print.
    const struct
    {
        const char* what;
        QImage image;
        StudyKey study;
        Refusal refusal; // None: printed
    } cases[] = {
        {"no picture", QImage(), onScreen, Refusal::NoPicture},
        {"a picture of another study", picture,
         StudyKey::of(onScreen.patientId, onScreen.dos, QStringLiteral("KNEE")), Refusal::PictureElsewhere},
        {"a picture of another patient", picture,
         StudyKey::of(QStringLiteral("RP9"), onScreen.dos, onScreen.exam), Refusal::PictureElsewhere},
        {"the study's own picture", picture, onScreen, Refusal::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces the picture on screen and builds fresh commands and dialogs, so
        // nothing carries over from the previous case.
        shown->picture().show(c.image, {c.study, {}});
        const qsizetype before = printedJobs().size();
        ui::ScriptedDialogs dialogs;
        report::ReportCommands commands(*shown);
        const reading::ReadingOutcome outcome = commands.printPicture();
        if (c.refusal != Refusal::None) {
            EXPECT_EQ(outcome.kind, reading::ReadingOutcome::Kind::Refused);
            EXPECT_EQ(outcome.refusal, c.refusal);
            // Refusals are returned to the caller rather than shown as error dialogs here.
            EXPECT_TRUE(dialogs.texts(ui::Dialogs::Kind::Error).isEmpty()) << "the viewer words it";
            // Half a second lets a wrongly sent job arrive before the file count is compared.
            QThread::msleep(500);
            EXPECT_EQ(printedJobs().size(), before) << "nothing may reach the printer";
            continue;
        }
        EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString();
        QStringList jobs;
        for (QDeadlineTimer deadline(20000); jobs.size() <= before && !deadline.hasExpired();
             QThread::msleep(100))
            jobs = printedJobs();
        EXPECT_GT(jobs.size(), before) << "no job arrived in " << printedDir().toStdString();
    }
}

} // namespace
} // namespace talma::test
