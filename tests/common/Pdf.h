#pragma once

#include <gtest/gtest.h>

#include <QList>
#include <QSizeF>
#include <QString>

namespace talma::test {

// What poppler's tools read from a PDF.
struct PdfImage
{
    int page = 0;
    int width = 0;
    int height = 0;
    QString color; // "gray", "rgb", ...
};
QList<QSizeF> pdfPageSizes(const QString& path); // points
int pdfPages(const QString& path);               // -1 when it cannot be read
QString pdfText(const QString& path, int firstPage = 0, int lastPage = 0);
QList<PdfImage> pdfImages(const QString& path);

// Compares a document with its golden folder tests/<subsystem>/golden/<caseName>/, named after the
// fault the case covers: "text.txt" holds what `pdftotext -layout` reads, page by page, and
// "info.txt" what `pdfinfo` says of the pages and the document, without the fields that change
// from run to run (dates, producer, file size). With TALMA_UPDATE_GOLDEN=1 in the environment the
// expected files are written from the document instead, and the comparison passes. `volatile_`
// pairs replace texts of this run (names with the process id) by stand-ins before comparing.
using Replacements = QList<std::pair<QString, QString>>;
::testing::AssertionResult matchesGolden(const QString& pdf, const QString& subsystem,
                                         const QString& caseName, const Replacements& volatile_ = {});

// The normalised forms the golden files hold.
QString goldenText(const QString& pdf);
QString goldenInfo(const QString& pdf);

} // namespace talma::test
