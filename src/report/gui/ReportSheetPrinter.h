#pragma once

#include "report/core/BatchPrint.h"
#include "report/core/SheetBuilder.h"
#include "report/core/SheetLayout.h"

namespace talma {
class WebClient;
} // namespace talma

namespace talma::report {

// The report sheet engine behind batch printing: the report page of the row's study, without
// image pages, signed by the study's own radiologist, on the default printer without a dialog.
class ReportSheetPrinter : public StudySheetPrinter
{
public:
    ReportSheetPrinter(TDataModule1& dm, WebClient& web, const QString& workDir,
                       const QString& localPassword);

    bool hasPrinter() const override;
    QStringList build(const Query& studies) override;
    SheetJobResult print() override;

private:
    SheetBuilder m_builder;
    SheetDocument m_doc;
};

} // namespace talma::report
