/*
 * Builds one study's sheet data, lays it out on the report sheet template and exports it as a PDF,
 * then lists in the outcome what the written file lacks.
 */
#include "media/core/StudySheet.h"

#include "data/Settings.h"
#include "report/core/SheetLayout.h"
#include "report/core/SheetTemplate.h"

#include <QObject>

namespace talma::media {

ReportSheetFile::ReportSheetFile(TDataModule1& dm, WebClient& web, const Settings& settings)
    : m_builder(dm, web, settings.resolvedWorkDir(), settings.localDbPassword)
{
}

SheetFileOutcome ReportSheetFile::writeSheet(const report::ReportStudy& study, const QString& pdfPath)
{
    SheetFileOutcome out;
    const report::SheetData data = m_builder.build(study, true);
    const report::SheetDocument doc = report::layoutSheet(report::reportSheetTemplate(), data);
    // On an export failure the outcome returns with written still false and no gaps; the reason is
    // whatever the export put into out.error.
    if (!report::exportSheetPdf(doc, pdfPath, &out.error))
        return out;
    out.written = true;
    out.gaps = doc.messages;
    if (data.textsRead && !data.rowFound)
        out.gaps.append(QObject::tr("The study is no longer in the worklist"));
    // Each image without a picture is named as a gap, but the file still counts as written.
    for (const report::SheetImage& image : data.images)
        if (image.picture.isNull())
            out.gaps.append(QObject::tr("The image %1 is missing").arg(image.name));
    return out;
}

} // namespace talma::media
