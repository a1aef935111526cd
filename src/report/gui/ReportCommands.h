#pragma once

#include "data/Context.h"
#include "report/core/ReportStudy.h"
#include "report/core/SheetBuilder.h"
#include "report/core/SheetLayout.h"

#include <QImage>
#include <QString>

#include <memory>

class QWidget;

namespace talma::report {

// The report sheet's commands as the viewer, the editor and the batch run them: each takes the
// study it is about, builds the sheet for it and tells the user the outcome through the dialog seam.
class ReportCommands
{
public:
    explicit ReportCommands(Context& ctx, QWidget* parentWindow = nullptr);
    ~ReportCommands();

    // Builds the sheet (with the image pages or without) and keeps it as the current document;
    // the build's problems are shown together in one box.
    const SheetDocument& build(const ReportStudy& study, bool withImages);
    const SheetDocument& document() const { return m_doc; }
    // Reads the study's signature again into the current document.
    void reloadSignature(const ReportStudy& study);
    const SheetData& data() const { return m_data; }

    // "Report": the report page in a modal preview. `exec` false builds the preview without
    // waiting on the user (tests look at it through lastPreview()).
    void showReport(const ReportStudy& study, bool exec = true);
    // "Save Report": the sheet with image pages to a file the user names ("report.pdf" offered).
    bool saveReport(const ReportStudy& study);
    // "report.pdf" in the working folder, through a temporary file; false after an error box.
    bool writeReportPdf(const ReportStudy& study, bool withImages);
    QString reportPdfPath() const;
    // "Fax": the number confirmed or typed, then the sheet without image pages into the queue.
    bool fax(const ReportStudy& study, const QString& doctorFax);
    // "Send Mail": the sheet with image pages, uploaded and handed to the mail gateway.
    bool mail(const ReportStudy& study);
    // "Print": an image alone on the default printer.
    bool printImage(const QImage& image);

    QWidget* lastPreview() const { return m_preview.get(); }

private:
    Context& m_ctx;
    QWidget* m_parent;
    SheetBuilder m_builder;
    SheetData m_data;
    SheetDocument m_doc;
    std::unique_ptr<QWidget> m_preview;
};

} // namespace talma::report
