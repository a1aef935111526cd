/*
 * Turns the report commands into calls on ReadingSession, running slow steps under a busy cursor
 * and reporting outcomes in dialogs. Each command first builds the sheet through buildSheet. A
 * Refused build stops the command, while a Failed build has already been shown and the command
 * goes on with the sheet it got. Fax and mail then write the report PDF and hand it to the session
 * to queue or send. Every command returns its ReadingOutcome, and the class owns the latest
 * preview dialog.
 */
#include "report/gui/ReportCommands.h"

#include "report/core/Delivery.h"
#include "report/gui/SheetPreviewDialog.h"
#include "report/gui/SheetPrinter.h"
#include "ui/BusyCursor.h"
#include "ui/Dialogs.h"

namespace talma::report {

using reading::FailedStep;
using reading::ReadingOutcome;
using reading::Refusal;
using ui::BusyCursor;
using Kind = ReadingOutcome::Kind;
using SheetOf = reading::ReadingSession::SheetOf;

namespace {

QString cancelledText()
{
    return QStringLiteral("User cancelled the dialog");
}

// Why a sheet without its report must not leave the workstation.
QString missingReportText(Refusal why)
{
    // Any refusal other than SheetTextsUnread reads as the worklist text; the callers pass only
    // the two refusals that sheetLacksReport accepts.
    if (why == Refusal::SheetTextsUnread)
        return QObject::tr("the report texts could not be read");
    return QObject::tr("this study is no longer in the worklist");
}

bool sheetLacksReport(const ReadingOutcome& o)
{
    // Only these two refusals mean the sheet lacks its report; other outcomes are not caught here.
    return o.kind == Kind::Refused &&
           (o.refusal == Refusal::SheetTextsUnread || o.refusal == Refusal::SheetRowGone);
}

} // namespace

ReportCommands::ReportCommands(reading::ReadingSession& session, QWidget* parentWindow)
    : m_session(session), m_parent(parentWindow)
{
}

ReportCommands::~ReportCommands()
{
    // Deletes the last preview dialog, if there is one.
    delete m_preview;
}

const SheetDocument& ReportCommands::document() const
{
    return m_session.sheetDocument();
}

ReadingOutcome ReportCommands::buildSheet(SheetOf of, bool withImages)
{
    ReadingOutcome built;
    {
        // The cursor is restored when this scope ends, before any error dialog appears.
        BusyCursor busy;
        built = m_session.buildSheet(of, withImages);
    }
    // The sheet is made without what could not be read; the user learns what is missing.
    if (built.kind == Kind::Failed)
        ui::dialogs().error(built.error);
    return built;
}

ReadingOutcome ReportCommands::build(bool withImages)
{
    return buildSheet(SheetOf::StudyOnScreen, withImages);
}

ReadingOutcome ReportCommands::showReport()
{
    return previewReport(true);
}

ReadingOutcome ReportCommands::previewReport(bool exec)
{
    const ReadingOutcome built = build(false);
    // Only a refusal stops here; a failed build still gets a preview of what was made.
    if (built.kind == Kind::Refused)
        return built;
    // The previous preview is deleted before the new one takes its place. With exec false, the new
    // dialog is created but not shown here.
    delete m_preview;
    auto* dialog = new SheetPreviewDialog(m_session.sheetDocument(), m_parent);
    m_preview = dialog;
    if (exec)
        dialog->exec();
    return built;
}

ReadingOutcome ReportCommands::saveReport()
{
    // The saved PDF includes image pages. Cancelling the file dialog returns Cancelled with no
    // message.
    if (const ReadingOutcome built = build(true); built.kind == Kind::Refused)
        return built;
    const auto file = ui::dialogs().saveFileName(QStringLiteral("Save Report"), QStringLiteral("PDF (*.pdf)"),
                                                 reportPdfName());
    if (!file)
        return ReadingOutcome::refused(Refusal::Cancelled);
    ReadingOutcome saved;
    {
        BusyCursor busy;
        saved = m_session.saveSheetPdf(*file);
    }
    if (saved.kind == Kind::Failed)
        ui::dialogs().error(saved.error);
    return saved;
}

ReadingOutcome ReportCommands::fax()
{
    // Stops before any question when no study is in hand.
    if (const ReadingOutcome inHand = m_session.studyInHand(); !inHand.ok())
        return inHand;
    const QString doctorFax = m_session.loaded()->doctorFax;
    QString number = doctorFax;
    // If the user declines the study's number, they are asked to type one, which is used as typed.
    // Cancelling that prompt shows the cancelled message.
    if (!ui::dialogs().confirm(QStringLiteral("Do you want to send a fax to this fax number : ") +
                               doctorFax)) {
        const auto typed = ui::dialogs().input(
            QStringLiteral("Please type the Fax number\r(example : 19998887777 )"), QString());
        if (!typed) {
            ui::dialogs().message(cancelledText());
            return ReadingOutcome::refused(Refusal::Cancelled);
        }
        number = *typed;
    }
    return queueFax(SheetOf::StudyOnScreen, number);
}

ReadingOutcome ReportCommands::faxEditorsReport()
{
    // The number is the study row's: the editor asks only whether to fax.
    if (m_session.report().holds())
        return queueFax(SheetOf::EditorsReport, m_session.report().held().doctorFax);
    return queueFax(SheetOf::EditorsReport, QString());
}

ReadingOutcome ReportCommands::queueFax(SheetOf of, const QString& number)
{
    // Fax sheets have no image pages.
    if (const ReadingOutcome built = buildSheet(of, false); built.kind == Kind::Refused)
        return built;
    ReadingOutcome step;
    {
        BusyCursor busy;
        // The fax is queued only when the PDF was written, and both steps share one busy cursor.
        step = m_session.writeReportPdf();
        if (step.ok())
            step = m_session.faxReportPdf(number);
    }
    // Missing report texts are checked first. A queue failure gets the "not queued" prefix, other
    // failures show their error alone, and other refusals return without a message.
    if (sheetLacksReport(step)) {
        ui::dialogs().error(QObject::tr("The fax was not queued: %1.").arg(missingReportText(step.refusal)));
        return step;
    }
    if (step.kind == Kind::Failed) {
        if (step.step == FailedStep::Queue)
            ui::dialogs().error(QObject::tr("The fax was not queued: %1").arg(step.error));
        else
            ui::dialogs().error(step.error);
        return step;
    }
    if (step.ok())
        ui::dialogs().message(QStringLiteral("The fax has been put in queue"));
    return step;
}

ReadingOutcome ReportCommands::mail()
{
    if (const ReadingOutcome inHand = m_session.studyInHand(); !inHand.ok())
        return inHand;
    // The mailed sheet includes image pages.
    if (const ReadingOutcome built = build(true); built.kind == Kind::Refused)
        return built;
    ReadingOutcome written;
    {
        BusyCursor busy;
        written = m_session.writeReportPdf();
    }
    if (written.kind == Kind::Failed) {
        ui::dialogs().error(written.error);
        return written;
    }
    // This check runs after the PDF is written but before the address prompt, so the user is never
    // asked for an address for a sheet that will not be sent.
    if (const ReadingOutcome carries = m_session.sheetCarriesReport(); sheetLacksReport(carries)) {
        ui::dialogs().error(
            QObject::tr("The email was not sent: %1.").arg(missingReportText(carries.refusal)));
        return carries;
    }
    const auto address = ui::dialogs().input(QStringLiteral("Please type an email address"), QString());
    if (!address) {
        ui::dialogs().message(cancelledText());
        return ReadingOutcome::refused(Refusal::Cancelled);
    }
    ReadingOutcome sent;
    {
        BusyCursor busy;
        sent = m_session.mailReportPdf(*address);
    }
    if (sent.ok()) {
        ui::dialogs().message(QStringLiteral("The email has been sent correctly"));
        return sent;
    }
    // Refusals return here without a message.
    if (sent.kind != Kind::Failed)
        return sent;
    switch (sent.step) {
    case FailedStep::Upload:
        ui::dialogs().error(
            QObject::tr("The email was not sent: the report could not be uploaded (%1)").arg(sent.error));
        break;
    case FailedStep::Gateway:
        ui::dialogs().error(
            QObject::tr("The email was not sent: the mail gateway refused it (%1)").arg(sent.error));
        break;
    // Every remaining step is worded as the PDF not being readable, naming reportPdfName().
    case FailedStep::ReadPdf:
    case FailedStep::Queue:
    case FailedStep::MacroList:
    case FailedStep::None:
        ui::dialogs().error(QObject::tr("The email was not sent: %1 could not be read (%2)")
                                .arg(reportPdfName(), sent.error));
        break;
    }
    return sent;
}

ReadingOutcome ReportCommands::printPicture()
{
    DefaultPicturePrinter printer;
    ReadingOutcome outcome;
    {
        BusyCursor busy;
        outcome = m_session.printPicture(printer);
    }
    // NoPrinter and Failed outcomes are worded by printOutcomeText; other refusals return
    // silently.
    if (outcome.kind == Kind::Refused && outcome.refusal == Refusal::NoPrinter)
        ui::dialogs().error(printOutcomeText({PrintOutcome::Result::NoPrinter, {}}));
    else if (outcome.kind == Kind::Failed)
        ui::dialogs().error(printOutcomeText({PrintOutcome::Result::Failed, outcome.error}));
    return outcome;
}

} // namespace talma::report
