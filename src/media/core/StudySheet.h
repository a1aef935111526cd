#pragma once

#include "media/core/Outcome.h"
#include "report/core/ReportStudy.h"
#include "report/core/SheetBuilder.h"

#include <QString>
#include <QStringList>

namespace talma {
class Settings;
class TDataModule1;
class WebClient;
} // namespace talma

namespace talma::media {

// What writing one study's sheet came to: not written (with the reason), or written, whole or
// lacking parts (the texts, the signature, an image), each named.
struct SheetFileOutcome
{
    bool written = false;
    QString error;    // why the file was not written
    QStringList gaps; // what the written file lacks
    bool whole() const { return written && gaps.isEmpty(); }
};

// Writes the report sheet of one study, with its image pages, to a PDF file. The study is named
// explicitly: what the viewer shows meanwhile does not decide which patient's pages go in.
class StudySheetWriter
{
public:
    virtual ~StudySheetWriter() = default;
    virtual SheetFileOutcome writeSheet(const report::ReportStudy& study, const QString& pdfPath) = 0;
};

// The report sheet engine's PDF. The file is written whole or not at all; what the build could
// not have (texts, signature, an image) is named in the outcome while the file is still written.
class ReportSheetFile : public StudySheetWriter
{
public:
    ReportSheetFile(TDataModule1& dm, WebClient& web, const Settings& settings);
    SheetFileOutcome writeSheet(const report::ReportStudy& study, const QString& pdfPath) override;

private:
    report::SheetBuilder m_builder;
};

} // namespace talma::media
