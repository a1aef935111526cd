#pragma once

#include "report/core/ReportStudy.h"
#include "report/core/SheetBuilder.h"
#include "report/core/SheetLayout.h"

#include <QImage>
#include <QString>

namespace talma::report {

// The report sheet's commands, each for the study it is given, with the boxes the user answers.
// The report windows carry them out; windows of other subsystems (the viewer) reach them through
// this, handed over by the application.
class SheetCommands
{
public:
    virtual ~SheetCommands() = default;

    // Builds the sheet and keeps it as the current document; the build's problems in one box.
    virtual const SheetDocument& build(const ReportStudy& study, bool withImages) = 0;
    virtual const SheetData& data() const = 0;
    // Reads the study's signature again into the current document.
    virtual void reloadSignature(const ReportStudy& study) = 0;
    // "Report": the report page in the modal preview.
    virtual void showReport(const ReportStudy& study) = 0;
    // "Save Report": the sheet with image pages to a PDF file the user names.
    virtual bool saveReport(const ReportStudy& study) = 0;
    // "report.pdf" in the working folder.
    virtual bool writeReportPdf(const ReportStudy& study, bool withImages) = 0;
    virtual bool fax(const ReportStudy& study, const QString& doctorFax) = 0;
    virtual bool mail(const ReportStudy& study) = 0;
    virtual bool printImage(const QImage& image) = 0;
};

} // namespace talma::report
