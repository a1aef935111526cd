#include "media/core/StudySheet.h"

#include "data/Settings.h"
#include "report/core/SheetLayout.h"
#include "report/core/SheetTemplate.h"

#include <QDir>
#include <QObject>

namespace talma::media {

ReportSheetFile::ReportSheetFile(TDataModule1& dm, WebClient& web, const Settings& settings)
    : m_builder(dm, web, settings.resolvedWorkDir(), settings.localDbPassword)
{
}

Outcome ReportSheetFile::writeSheet(const report::ReportStudy& study, const QString& pdfPath)
{
    const report::SheetData data = m_builder.build(study, true);
    const report::SheetDocument doc = report::layoutSheet(report::reportSheetTemplate(), data);
    QString error;
    if (!report::exportSheetPdf(doc, pdfPath, &error))
        return Outcome::failure(
            QObject::tr("%1 could not be written: %2").arg(QDir::toNativeSeparators(pdfPath), error));
    QStringList problems = doc.messages;
    for (const report::SheetImage& image : data.images)
        if (image.picture.isNull())
            problems.append(QObject::tr("The image %1 is missing").arg(image.name));
    if (!problems.isEmpty())
        return Outcome::failure(QDir::toNativeSeparators(pdfPath) + QStringLiteral(": ") +
                                problems.join(QStringLiteral("; ")));
    return Outcome::success();
}

} // namespace talma::media
