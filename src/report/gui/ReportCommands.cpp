#include "report/gui/ReportCommands.h"

#include "data/Settings.h"
#include "report/core/Delivery.h"
#include "report/gui/SheetPreviewDialog.h"
#include "report/gui/SheetPrinter.h"
#include "ui/BusyCursor.h"
#include "ui/Dialogs.h"

#include <QDir>
#include <QFile>

namespace talma::report {

using ui::BusyCursor;

namespace {

QString cancelledText()
{
    return QStringLiteral("User cancelled the dialog");
}

// Why a sheet without its report must not leave the workstation; empty when it has it.
QString missingReportText(const SheetData& data)
{
    if (!data.textsRead)
        return QObject::tr("the report texts could not be read");
    if (!data.rowFound)
        return QObject::tr("this study is no longer in the worklist");
    return {};
}

} // namespace

ReportCommands::ReportCommands(Context& ctx, QWidget* parentWindow)
    : m_ctx(ctx), m_parent(parentWindow),
      m_builder(ctx.dm, ctx.web, ctx.settings.resolvedWorkDir(), ctx.settings.localDbPassword)
{
}

ReportCommands::~ReportCommands()
{
    delete m_preview;
}

const SheetDocument& ReportCommands::build(const ReportStudy& study, bool withImages)
{
    {
        BusyCursor busy;
        m_data = m_builder.build(study, withImages);
        m_doc = layoutSheet(reportSheetTemplate(), m_data);
    }
    if (!m_doc.messages.isEmpty())
        ui::dialogs().error(m_doc.messages.join(QLatin1Char('\n')));
    return m_doc;
}

void ReportCommands::reloadSignature(const ReportStudy& study)
{
    // The sheet read the study's radiologist from its row; the caller's may predate a save.
    const bool sameStudy = m_data.study.key.sameStudy(study.key);
    const QString readRadiologist = m_data.study.radiologistId;
    m_data.study = study;
    if (sameStudy)
        m_data.study.radiologistId = readRadiologist;
    m_data.signature = QImage();
    m_builder.readSignature(m_data);
    m_doc = layoutSheet(reportSheetTemplate(), m_data);
}

void ReportCommands::showReport(const ReportStudy& study)
{
    previewReport(study, true);
}

void ReportCommands::previewReport(const ReportStudy& study, bool exec)
{
    build(study, false);
    delete m_preview;
    auto* dialog = new SheetPreviewDialog(m_doc, m_parent);
    m_preview = dialog;
    if (exec)
        dialog->exec();
}

bool ReportCommands::saveReport(const ReportStudy& study)
{
    build(study, true);
    const auto file = ui::dialogs().saveFileName(QStringLiteral("Save Report"), QStringLiteral("PDF (*.pdf)"),
                                                 reportPdfName());
    if (!file)
        return false;
    QString error;
    BusyCursor busy;
    if (!exportSheetPdf(m_doc, *file, &error)) {
        ui::dialogs().error(error);
        return false;
    }
    return true;
}

QString ReportCommands::reportPdfPath() const
{
    return QDir(m_ctx.settings.resolvedWorkDir()).filePath(reportPdfName());
}

bool ReportCommands::writeReportPdf(const ReportStudy& study, bool withImages)
{
    build(study, withImages);
    QString error;
    BusyCursor busy;
    if (!exportSheetPdf(m_doc, reportPdfPath(), &error)) {
        ui::dialogs().error(error);
        return false;
    }
    return true;
}

bool ReportCommands::fax(const ReportStudy& study, const QString& doctorFax)
{
    QString number = doctorFax;
    if (!ui::dialogs().confirm(QStringLiteral("Do you want to send a fax to this fax number : ") +
                               doctorFax)) {
        const auto typed = ui::dialogs().input(
            QStringLiteral("Please type the Fax number\r(example : 19998887777 )"), QString());
        if (!typed) {
            ui::dialogs().message(cancelledText());
            return false;
        }
        number = *typed;
    }
    if (!writeReportPdf(study, false))
        return false;
    if (const QString missing = missingReportText(m_data); !missing.isEmpty()) {
        ui::dialogs().error(QObject::tr("The fax was not queued: %1.").arg(missing));
        return false;
    }
    QFile file(reportPdfPath());
    if (!file.open(QIODevice::ReadOnly)) {
        ui::dialogs().error(file.errorString());
        return false;
    }
    const QByteArray pdf = file.readAll();
    FaxOutcome outcome;
    {
        BusyCursor busy;
        outcome = queueFax(m_ctx.dm, study, number, pdf);
    }
    if (!outcome.ok) {
        ui::dialogs().error(QObject::tr("The fax was not queued: %1").arg(outcome.error));
        return false;
    }
    ui::dialogs().message(QStringLiteral("The fax has been put in queue"));
    return true;
}

bool ReportCommands::mail(const ReportStudy& study)
{
    if (!writeReportPdf(study, true))
        return false;
    if (const QString missing = missingReportText(m_data); !missing.isEmpty()) {
        ui::dialogs().error(QObject::tr("The email was not sent: %1.").arg(missing));
        return false;
    }
    const auto address = ui::dialogs().input(QStringLiteral("Please type an email address"), QString());
    if (!address) {
        ui::dialogs().message(cancelledText());
        return false;
    }
    MailOutcome outcome;
    {
        BusyCursor busy;
        outcome = mailReport(m_ctx.web, reportPdfPath(), *address);
    }
    switch (outcome.failed) {
    case MailOutcome::Step::None:
        ui::dialogs().message(QStringLiteral("The email has been sent correctly"));
        return true;
    case MailOutcome::Step::NotTried:
    case MailOutcome::Step::ReadFile:
        ui::dialogs().error(QObject::tr("The email was not sent: %1 could not be read (%2)")
                                .arg(reportPdfName(), outcome.error));
        break;
    case MailOutcome::Step::Upload:
        ui::dialogs().error(
            QObject::tr("The email was not sent: the report could not be uploaded (%1)").arg(outcome.error));
        break;
    case MailOutcome::Step::Gateway:
        ui::dialogs().error(
            QObject::tr("The email was not sent: the mail gateway refused it (%1)").arg(outcome.error));
        break;
    }
    return false;
}

bool ReportCommands::printImage(const QImage& image)
{
    PrintOutcome outcome;
    {
        BusyCursor busy;
        outcome = report::printImage(image);
    }
    if (!outcome.ok()) {
        ui::dialogs().error(printOutcomeText(outcome));
        return false;
    }
    return true;
}

} // namespace talma::report
