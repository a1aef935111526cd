#include "report/core/SheetPrinter.h"

#include "report/core/SheetLayout.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cups/cups.h>

namespace talma::report {

namespace {

// The scheduler's status of the last request of this thread; Qt's print engine hands the job over
// when the painter ends, on the calling thread.
PrintOutcome jobOutcome()
{
    const ipp_status_t status = cupsLastError();
    if (status >= IPP_STATUS_REDIRECTION_OTHER_SITE) {
        const char* text = cupsLastErrorString();
        return {PrintOutcome::Result::Failed,
                text && *text ? QString::fromUtf8(text) : ippErrorString(status)};
    }
    return {PrintOutcome::Result::Printed, {}};
}

// A printer object with no destination prints into an empty file name and "succeeds".
bool hasDestination(const QPrinter& printer)
{
    return printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty();
}

PrintOutcome noPrinter()
{
    return {PrintOutcome::Result::NoPrinter, {}};
}

// Leaves a known status behind, so an error of an earlier request is not read as this job's.
void resetStatus()
{
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    cupsFreeDests(n, dests);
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
    resetStatus();
    QString error;
    if (!renderSheet(doc, printer, &error))
        return {PrintOutcome::Result::Failed, error};
    return jobOutcome();
}

PrintOutcome printImage(const QImage& image)
{
    const QString name = defaultPrinterName();
    if (name.isEmpty())
        return noPrinter();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(name);
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    if (!hasDestination(printer))
        return noPrinter();
    resetStatus();
    QPainter p;
    if (!p.begin(&printer))
        return {PrintOutcome::Result::Failed, QObject::tr("The printer could not be started")};
    if (!image.isNull()) {
        const QRectF page(QPointF(0, 0), QSizeF(printer.width(), printer.height()));
        QSizeF size = image.size();
        size.scale(page.size(), Qt::KeepAspectRatio);
        const QRectF target(page.center() - QPointF(size.width() / 2, size.height() / 2), size);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(target, image);
    }
    if (!p.end())
        return {PrintOutcome::Result::Failed, QObject::tr("The printer could not finish the job")};
    return jobOutcome();
}

} // namespace talma::report
