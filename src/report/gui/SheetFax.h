#pragma once

#include "data/Context.h"
#include "report/core/StudySheetFax.h"

namespace talma::report {

class ReportCommands;

// The editor's "fax it" through the report sheet: the sheet of the saved study without image
// pages, exported to "report.pdf", then put into the study's fax queue row.
class SheetFax : public StudySheetFax
{
public:
    SheetFax(Context& ctx, ReportCommands& sheet) : m_ctx(ctx), m_sheet(sheet) {}

    bool queueSheet(const FaxStudy& study, QString* error) override;

private:
    Context& m_ctx;
    ReportCommands& m_sheet;
};

} // namespace talma::report
