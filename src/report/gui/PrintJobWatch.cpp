#include "report/gui/PrintJobWatch.h"

#include <QPrinter>

#include <cups/cups.h>

namespace talma::report {

PrintJobWatch::PrintJobWatch(const QPrinter& printer)
    : m_scheduled(printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty())
{
    if (!m_scheduled)
        return;
    // The client library keeps the status of its last request per thread; a request that
    // succeeds now leaves a clean status, so an older error is not read as this job's.
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    cupsFreeDests(n, dests);
}

QString PrintJobWatch::refusal() const
{
    if (!m_scheduled)
        return {};
    const ipp_status_t status = cupsLastError();
    if (status < IPP_STATUS_REDIRECTION_OTHER_SITE)
        return {};
    const char* text = cupsLastErrorString();
    return QString::fromUtf8(text && *text ? text : ippErrorString(status));
}

} // namespace talma::report
