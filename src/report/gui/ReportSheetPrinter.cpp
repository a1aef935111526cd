/*
 * Builds and prints the report sheet for one batch row. build() lays out the row's study and keeps
 * the laid-out document; print() sends the document from the latest build() to the default
 * printer, so build() must run before each print().
 */
#include "report/gui/ReportSheetPrinter.h"

#include "data/Query.h"
#include "report/core/ReportStudy.h"
#include "report/core/SheetTemplate.h"
#include "report/gui/SheetPrinter.h"

#include <QPrinter>

namespace talma::report {

ReportSheetPrinter::ReportSheetPrinter(TDataModule1& dm, WebClient& web, const QString& workDir,
                                       const QString& localPassword)
    : m_builder(dm, web, workDir, localPassword)
{
}

bool ReportSheetPrinter::hasPrinter() const
{
    return !defaultPrinterName().isEmpty();
}

QStringList ReportSheetPrinter::build(const Query& studies)
{
    // The false leaves out image pages. The layout's messages go back to the caller for the row.
    m_doc = layoutSheet(reportSheetTemplate(), m_builder.build(ReportStudy::fromRow(studies), false));
    return m_doc.messages;
}

SheetJobResult ReportSheetPrinter::print()
{
    // Looked up for every job: the default may change while a long batch runs.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(defaultPrinterName());
    const PrintOutcome outcome = printSheet(m_doc, printer);
    if (outcome.ok())
        return {true, {}};
    // NoPrinter carries no error text of its own, so the job result gets its own words here.
    if (outcome.result == PrintOutcome::Result::NoPrinter)
        return {false, QStringLiteral("no printer is available")};
    return {false, outcome.error};
}

} // namespace talma::report
