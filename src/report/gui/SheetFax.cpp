#include "report/gui/SheetFax.h"

#include "report/core/Delivery.h"
#include "report/core/ReportStudy.h"
#include "report/gui/ReportCommands.h"

#include <QFile>

namespace talma::report {

bool SheetFax::queueSheet(const FaxStudy& fax, QString* error)
{
    const ReportStudy& sheetStudy = fax.study;
    // The sheet reads the texts back from the database: it carries what was just stored.
    if (!m_sheet.writeReportPdf(sheetStudy, false))
        return false; // the sheet has told the user why
    if (!m_sheet.data().textsRead) {
        *error = QStringLiteral("The fax was not queued: the report texts could not be read.");
        return false;
    }
    if (!m_sheet.data().rowFound) {
        *error = QStringLiteral("The fax was not queued: this study is no longer in the worklist.");
        return false;
    }
    QFile file(m_sheet.reportPdfPath());
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const FaxOutcome queued = queueFax(m_ctx.dm, sheetStudy, fax.faxNumber, file.readAll());
    if (!queued.ok) {
        *error = QStringLiteral("The fax was not queued: %1").arg(queued.error);
        return false;
    }
    return true;
}

} // namespace talma::report
