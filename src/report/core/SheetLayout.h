#pragma once

#include "report/core/SheetBuilder.h"
#include "report/core/SheetTemplate.h"

#include <QFont>
#include <QIODevice>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPageSize>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPainter;

namespace talma::report {

// One page of a laid-out sheet, in template units from the top-left corner of its printable area.
struct LaidOutPage
{
    struct Text
    {
        QPointF baseline;
        QString text;
        QFont font;
    };
    struct Picture
    {
        QRectF target;
        QRectF clip;
        QImage image;
        QByteArray jpeg; // the image's own bytes, when a PDF may embed them as they are
    };

    QPageSize pageSize;
    QList<Text> texts;
    QList<QLineF> lines;
    QList<Picture> pictures;
    QList<QRectF> emptyFrames; // image frames whose picture is missing
    bool imagePage = false;
};

// The sheet as pages, the same for the preview, the printer and every PDF.
struct SheetDocument
{
    QList<LaidOutPage> pages;
    QStringList messages; // the build's problems, shown together once the sheet is made
    int reportPageCount() const;
    int imagePageCount() const { return int(pages.size()) - reportPageCount(); }
};

// Lays the template out with the data. Text is never cut: a frame too small for its text grows,
// the objects below it move down, and text that passes the bottom of the page goes on over
// continuation pages with the same margins, before the image pages.
SheetDocument layoutSheet(const SheetTemplate& tmpl, const SheetData& data);

// The text an image page shows in place of a picture that could not be had.
QString imageMissingText(const QString& name);

// Paints a page with `painter` set up in template units.
void paintSheetPage(QPainter& painter, const LaidOutPage& page);

// Paints every page on a paged device (PDF writer, printer, preview), each with its own paper
// and 10 mm margins. False with `error` when the device refused a page.
bool renderSheet(const SheetDocument& doc, QPagedPaintDevice& device, QString* error);

enum class PdfImages {
    AsFetched, // the study images' JPEG bytes go into the file unchanged
    Reencoded, // every picture goes through the painter's own encoding
};

// The sheet as PDF bytes; the fonts are embedded.
bool sheetPdf(const SheetDocument& doc, QByteArray* pdf, QString* error,
              PdfImages images = PdfImages::AsFetched);

// A device put between the writer and the temporary file (tests fail writes with it); none: the
// writer writes to the file itself.
using WriteThrough = std::function<std::unique_ptr<QIODevice>(QIODevice& file)>;

// Writes the sheet as PDF to `path` through a temporary file that takes the name only once the
// whole document is written.
bool exportSheetPdf(const SheetDocument& doc, const QString& path, QString* error,
                    PdfImages images = PdfImages::AsFetched, const WriteThrough& through = {});

} // namespace talma::report
