/*
 * Shows a laid-out sheet in a print preview and prints it on request. The preview and each
 * printout draw the same SheetDocument. The dialog keeps only a reference to that document, so the
 * document must outlive the dialog.
 */
#include "report/gui/SheetPreviewDialog.h"

#include "report/gui/SheetPrinter.h"
#include "ui/Dialogs.h"

#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

namespace talma::report {

// Printed gives empty text. Failed leaves the switch and produces a sentence carrying the job's
// own error words.
QString printOutcomeText(const PrintOutcome& o)
{
    switch (o.result) {
    case PrintOutcome::Result::Printed:
        return {};
    case PrintOutcome::Result::NoPrinter:
        return QObject::tr("No printer is available. Check that a printer is set up and that the print "
                           "service is running.");
    case PrintOutcome::Result::Failed:
        break;
    }
    return QObject::tr("The job was not printed: %1").arg(o.error);
}

SheetPreviewDialog::SheetPreviewDialog(const SheetDocument& doc, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_printer(new QPrinter(QPrinter::HighResolution))
{
    setObjectName(QStringLiteral("frxPreview"));
    setWindowTitle(QStringLiteral("TALMA Viewer - Version 4.5"));
    setAccessibleName(tr("Report preview"));
    setModal(true);

    m_print = new QPushButton(tr("Print"), this);
    m_print->setObjectName(QStringLiteral("PreviewPrintBT"));
    m_print->setAccessibleName(tr("Print the report"));

    m_preview = new QPrintPreviewWidget(m_printer, this);
    m_preview->setObjectName(QStringLiteral("PreviewPages"));
    m_preview->setAccessibleName(tr("Report pages"));
    // The preview widget calls this each time it repaints its pages. Render errors are not shown
    // here; printing reports its own.
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
        QString error;
        renderSheet(m_doc, *printer, &error);
    });
    // A custom zoom with factor 1.0 keeps the pages at 100 % rather than fitted to the window.
    m_preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
    m_preview->setZoomFactor(1.0);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_print, 0, Qt::AlignLeft);
    layout->addWidget(m_preview, 1);
    connect(m_print, &QPushButton::clicked, this, [this] { printClick(); });
    resize(900, 1000);
}

SheetPreviewDialog::~SheetPreviewDialog()
{
    delete m_preview;
    delete m_printer;
}

// Each click uses a fresh printer, preset to the default printer when one exists. A cancelled
// dialog prints nothing. With `askPrinter` false and no default printer, the printer has no name,
// so printSheet() answers NoPrinter and the user reads that text.
void SheetPreviewDialog::printClick(bool askPrinter)
{
    QPrinter printer(QPrinter::HighResolution);
    const QString name = defaultPrinterName();
    if (!name.isEmpty())
        printer.setPrinterName(name);
    if (askPrinter) {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    const PrintOutcome outcome = printSheet(m_doc, printer);
    if (!outcome.ok())
        ui::dialogs().error(printOutcomeText(outcome));
}

} // namespace talma::report
