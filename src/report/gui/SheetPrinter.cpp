/*
 * Prints sheets and single images and turns each job into a PrintOutcome. A printer without a
 * destination gives NoPrinter before anything is painted. A render or painter failure gives Failed
 * with its text. Otherwise a PrintJobWatch, made before painting, supplies any refusal once the
 * job has gone. DefaultPicturePrinter maps those three results onto the reading session's
 * outcomes.
 */
#include "report/gui/SheetPrinter.h"

#include "report/core/SheetLayout.h"
#include "report/gui/PrintJobWatch.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace talma::report {

namespace {

// An empty refusal counts as printed.
PrintOutcome jobOutcome(const PrintJobWatch& job)
{
    const QString refusal = job.refusal();
    if (!refusal.isEmpty())
        return {PrintOutcome::Result::Failed, refusal};
    return {PrintOutcome::Result::Printed, {}};
}

// A printer object with no destination prints into an empty file name and "succeeds".
bool hasDestination(const QPrinter& printer)
{
    // Only native output to a named printer counts. File output, or a printer with an empty name,
    // counts as no destination.
    return printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty();
}

PrintOutcome noPrinter()
{
    return {PrintOutcome::Result::NoPrinter, {}};
}

} // namespace

QString defaultPrinterName()
{
    return QPrinterInfo::defaultPrinter().printerName();
}

PrintOutcome printSheet(const SheetDocument& doc, QPrinter& printer)
{
    if (!hasDestination(printer))
        return noPrinter();
    // The watch is made before the sheet is rendered and read only after rendering succeeds.
    const PrintJobWatch job(printer);
    QString error;
    if (!renderSheet(doc, printer, &error))
        return {PrintOutcome::Result::Failed, error};
    return jobOutcome(job);
}

PrintOutcome printImage(const QImage& image)
{
    const QString name = defaultPrinterName();
    // An empty default name stops the job before any printer is set up.
    if (name.isEmpty())
        return noPrinter();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(name);
    printer.setFullPage(true);
    // Full page with zero margins makes the page rectangle below cover the whole paper.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    if (!hasDestination(printer))
        return noPrinter();
    const PrintJobWatch job(printer);
    QPainter p;
    if (!p.begin(&printer))
        return {PrintOutcome::Result::Failed, QObject::tr("The printer could not be started")};
    // A null image still sends a job, with nothing drawn on it.
    if (!image.isNull()) {
        const QRectF page(QPointF(0, 0), QSizeF(printer.width(), printer.height()));
        QSizeF size = image.size();
        size.scale(page.size(), Qt::KeepAspectRatio);
        // For example, a 1000×500 image on a 4960×7016 page scales to 4960×2480 and is placed at
        // top 2268, leaving equal bands above and below.
        const QRectF target(page.center() - QPointF(size.width() / 2, size.height() / 2), size);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(target, image);
    }
    if (!p.end())
        return {PrintOutcome::Result::Failed, QObject::tr("The printer could not finish the job")};
    return jobOutcome(job);
}

reading::ReadingOutcome DefaultPicturePrinter::print(const QImage& image)
{
    const PrintOutcome outcome = printImage(image);
    switch (outcome.result) {
    case PrintOutcome::Result::Printed:
        return reading::ReadingOutcome::done();
    case PrintOutcome::Result::NoPrinter:
        return reading::ReadingOutcome::refused(reading::Refusal::NoPrinter);
    case PrintOutcome::Result::Failed:
        break;
    }
    return reading::ReadingOutcome::failed(outcome.error);
}

} // namespace talma::report
