#pragma once

#include "data/Context.h"
#include "report/core/SheetCommands.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QWidget;

namespace talma::report {

// The report sheet's commands as the viewer, the editor and the batch run them: each takes the
// study it is about, builds the sheet for it and tells the user the outcome through the dialog seam.
class ReportCommands : public SheetCommands
{
public:
    explicit ReportCommands(Context& ctx, QWidget* parentWindow = nullptr);
    ~ReportCommands();

    // Builds the sheet (with the image pages or without) and keeps it as the current document;
    // the build's problems are shown together in one box.
    const SheetDocument& build(const ReportStudy& study, bool withImages) override;
    const SheetDocument& document() const { return m_doc; }
    // Reads the study's signature again into the current document.
    void reloadSignature(const ReportStudy& study) override;
    const SheetData& data() const override { return m_data; }

    // "Report": the report page in a modal preview.
    void showReport(const ReportStudy& study) override;
    // The preview built without waiting on the user (tests look at it through lastPreview()).
    void previewReport(const ReportStudy& study, bool exec);
    // "Save Report": the sheet with image pages to a file the user names ("report.pdf" offered).
    bool saveReport(const ReportStudy& study) override;
    // "report.pdf" in the working folder, through a temporary file; false after an error box.
    bool writeReportPdf(const ReportStudy& study, bool withImages) override;
    QString reportPdfPath() const;
    // "Fax": the number confirmed or typed, then the sheet without image pages into the queue.
    bool fax(const ReportStudy& study, const QString& doctorFax) override;
    // "Send Mail": the sheet with image pages, uploaded and handed to the mail gateway.
    bool mail(const ReportStudy& study) override;
    // "Print": an image alone on the default printer.
    bool printImage(const QImage& image) override;

    QWidget* lastPreview() const { return m_preview; }

private:
    Context& m_ctx;
    QWidget* m_parent;
    SheetBuilder m_builder;
    SheetData m_data;
    SheetDocument m_doc;
    QPointer<QWidget> m_preview; // goes with its parent window when that goes first
};

} // namespace talma::report
