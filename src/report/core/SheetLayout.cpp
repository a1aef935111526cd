/*
 * Turns a sheet template and one study's data into laid-out pages, then sends those pages to a
 * paged device or to PDF bytes. layoutSheet places the report page's visible objects in reading
 * order through ReportPageFlow, which opens continuation pages when text runs past the printable
 * height, and then appends one image page per fetched image. breakText supplies the wrapped lines
 * and their heights. paintSheetPage draws one page in template units, renderSheet scales and walks
 * the pages, and sheetPdf and exportSheetPdf wrap renderSheet for bytes in memory and for a
 * committed file.
 */
#include "report/core/SheetLayout.h"

#include "report/core/PdfJpeg.h"

#include <QBuffer>
#include <QHash>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>

#include <algorithm>

namespace talma::report {

namespace {

// Sizes are pixel sizes in template units, so they scale with the painter that renderSheet sets
// up.
QFont sheetFont(const SheetTemplate& t, int units, bool bold)
{
    QFont f(t.fontFamily);
    f.setPixelSize(units);
    f.setBold(bold);
    // Line breaks must not depend on the device: the preview, the printer and the PDF break alike.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

// The top counts from the start of the whole text, not from its paragraph, so the last line's top
// plus its height is the height of the whole text.
struct TextLine
{
    double top = 0; // from the top of the text
    double ascent = 0;
    double height = 0;
    double x = 0;
    QString text;
};

// Breaks a text into lines for a frame width; never drops a character.
QList<TextLine> breakText(const QString& text, const QFont& font, double width, bool breakWords)
{
    QList<TextLine> out;
    // CRLF pairs are replaced before lone CRs, so a CRLF yields one break and not an empty line
    // between two.
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList paragraphs = s.split(QLatin1Char('\n'));
    double y = 0;
    for (const QString& para : paragraphs) {
        QTextLayout layout(para, font);
        QTextOption option;
        option.setUseDesignMetrics(true);
        // Frames without the break setting break long words too: a word wider than the frame would
        // otherwise run past the page edge and be cut.
        Q_UNUSED(breakWords);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        bool any = false;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width is kept at one unit or more, so a frame of zero or negative width still
            // gets a positive wrap width.
            line.setLineWidth(std::max(1.0, width));
            any = true;
            TextLine t;
            t.top = y;
            t.ascent = line.ascent();
            t.height = line.height();
            // Each line is cut from the paragraph by its own range. The trailing spaces a wrap
            // leaves are then dropped so they are not printed.
            t.text = para.mid(line.textStart(), line.textLength());
            while (t.text.endsWith(QLatin1Char(' ')))
                t.text.chop(1);
            out.append(t);
            // y runs on across paragraphs, which keeps every top relative to the first line of the
            // text.
            y += line.height();
        }
        layout.endLayout();
        if (!any) { // an empty paragraph still takes a line
            const QFontMetricsF fm(font);
            out.append({y, fm.ascent(), fm.height(), 0, QString()});
            y += fm.height();
        }
    }
    // A trailing empty line adds nothing to read, only height.
    while (out.size() > 1 && out.last().text.isEmpty())
        out.removeLast();
    return out;
}

double printableHeight(QPageSize::PageSizeId paper, double marginMm)
{
    // Paper height less the top and bottom margins, converted to template units; A4 (297 mm) with
    // 10 mm margins leaves 277 mm.
    return (QPageSize(paper).size(QPageSize::Millimeter).height() - 2 * marginMm) * kUnitsPerMm;
}

// Keeps the absolute template position where the current page begins. This lets one continuous
// column of objects spill onto successive pages of the same paper.
class ReportPageFlow
{
public:
    ReportPageFlow(const SheetTemplate& t, QPageSize::PageSizeId paper)
        : m_paper(paper), m_height(printableHeight(paper, t.marginMm))
    {
        newPage();
    }

    // Where an absolute position falls; starts a page when [top, top + height) does not fit.
    LaidOutPage& place(double& top, double height, bool breakable)
    {
        // Anything that would start above the current page is pulled to that page's top, because
        // an earlier object has already opened the page.
        if (top < m_pageStart)
            top = m_pageStart;
        // A break needs an overrun larger than the rounding tolerance and a start below the page
        // top, so an item taller than a page stays put instead of opening empty pages. With a
        // height of 1000 from 0, a line at 990 of height 20 ends at 1010: a page starts at 990 and
        // the line's top there becomes 0.
        if (top + height > m_pageStart + m_height + 0.01 && top > m_pageStart && breakable) {
            m_pageStart = top;
            newPage();
        }
        return m_pages.last();
    }
    double pageStart() const { return m_pageStart; }
    QList<LaidOutPage> take() { return std::move(m_pages); }

private:
    void newPage()
    {
        LaidOutPage p;
        // Continuation pages take the same paper as the report page.
        p.pageSize = QPageSize(m_paper);
        m_pages.append(p);
    }
    QPageSize::PageSizeId m_paper;
    double m_height;
    double m_pageStart = 0;
    QList<LaidOutPage> m_pages;
};

} // namespace

QString imageMissingText(const QString& name)
{
    return QStringLiteral("Image not available: ") + name;
}

int SheetDocument::reportPageCount() const
{
    // Counts the pages not marked as image pages, that is the report page and its continuation
    // pages.
    int n = 0;
    for (const LaidOutPage& p : pages)
        n += !p.imagePage;
    return n;
}

SheetDocument layoutSheet(const SheetTemplate& t, const SheetData& data)
{
    SheetDocument doc;
    // The builder's messages come first, and the layout's own messages follow them.
    doc.messages = data.messages;

    // The report page: objects in reading order, each moved down by the growth of every frame that
    // starts above it.
    QList<const SheetObject*> objects;
    // Only the visible objects of template page 0 go through the flow; image frames are handled
    // after it.
    for (const SheetObject& o : t.objects)
        if (o.page == 0 && !o.hidden)
            objects.append(&o);
    // The stable sort keeps template order among objects with the same top and left.
    std::stable_sort(objects.begin(), objects.end(), [](const SheetObject* a, const SheetObject* b) {
        return a->rect.top() < b->rect.top() ||
               (a->rect.top() == b->rect.top() && a->rect.left() < b->rect.left());
    });
    // Hidden cells print nothing, but an unknown name in them is still a fault of the template.
    for (const SheetObject& o : t.objects)
        if (o.hidden && o.kind == ObjectKind::Variable && !data.variable(o.content))
            doc.messages.append(QObject::tr("Unknown variable: %1").arg(o.content));

    ReportPageFlow flow(t, t.pages.value(0).paper);
    QList<std::pair<double, double>> growth; // (original top, extra height) of grown frames
    for (const SheetObject* o : objects) {
        double shift = 0;
        // Only frames whose original top lies strictly above this object's original top push it
        // down, so a label on the same row as a growing frame stays beside the frame's first line.
        // If the frame at 318.26 grows by 31.8, the row at 385.06 is drawn at 416.86, while the
        // label at 318.26 stays where it is.
        for (const auto& [top, extra] : growth)
            if (top < o->rect.top())
                shift += extra;
        double top = o->rect.top() + shift;
        const double left = o->rect.left();

        switch (o->kind) {
        case ObjectKind::Line: {
            // A rule reserves one unit of height for placement and is drawn along its top edge,
            // across the frame's width.
            LaidOutPage& page = flow.place(top, 1, true);
            const double y = top - flow.pageStart();
            page.lines.append(QLineF(left, y, left + o->rect.width(), y));
            break;
        }
        case ObjectKind::Picture: {
            // The frame's height is reserved even without a signature, so the objects below keep
            // their places.
            LaidOutPage& page = flow.place(top, o->rect.height(), true);
            if (!data.signature.isNull()) {
                const QRectF frame(left, top - flow.pageStart(), o->rect.width(), o->rect.height());
                // The signature is drawn at its own pixel size from the frame's corner and clipped
                // to the frame; it is not scaled.
                const QRectF target(frame.topLeft(), QSizeF(data.signature.width(), data.signature.height()));
                page.pictures.append({target, frame, data.signature, {}});
            }
            break;
        }
        case ObjectKind::ImageFrame:
            break;
        case ObjectKind::FixedText:
        case ObjectKind::StudyField:
        case ObjectKind::Variable: {
            QString text;
            if (o->kind == ObjectKind::FixedText) {
                text = o->content;
            } else if (o->kind == ObjectKind::StudyField) {
                // An unknown name leaves the text empty; the frame still takes its place, with one
                // blank line.
                if (!data.study.field(o->content, &text))
                    doc.messages.append(QObject::tr("Unknown study field: %1").arg(o->content));
            } else if (const auto v = data.variable(o->content)) {
                text = *v;
            } else {
                doc.messages.append(QObject::tr("Unknown variable: %1").arg(o->content));
            }
            const QFont font = sheetFont(t, o->fontUnits, o->bold);
            const QList<TextLine> lines = breakText(text, font, o->rect.width(), o->breakWords);
            const double textHeight = lines.isEmpty() ? 0 : lines.last().top + lines.last().height;
            // Any text object whose lines run taller than its frame records the excess against its
            // original top, which later objects compare with.
            if (textHeight > o->rect.height())
                growth.append({o->rect.top(), textHeight - o->rect.height()});
            // Bottom alignment applies only while the text fits: a 15-unit line in an 18.9-unit
            // frame moves down 3.9, and text that grows starts at the frame's top.
            const double offset = o->align == VAlign::Bottom && textHeight < o->rect.height()
                                      ? o->rect.height() - textHeight
                                      : 0;
            for (const TextLine& line : lines) {
                // place raises lineTop to the page top when the line would start above it; the
                // raise is added to top so the remaining lines move down by the same amount.
                double lineTop = top + offset + line.top;
                LaidOutPage& page = flow.place(lineTop, line.height, true);
                // Lines after a break keep their spacing on the new page.
                top += lineTop - (top + offset + line.top);
                // Blank lines take height but draw nothing. The baseline sits one ascent below the
                // line's top on its page.
                if (!line.text.isEmpty())
                    page.texts.append(
                        {QPointF(left + line.x, lineTop - flow.pageStart() + line.ascent), line.text, font});
            }
            break;
        }
        }
    }
    doc.pages = flow.take();

    // The image pages, each on its own paper.
    for (int i = 0; i < data.images.size(); ++i) {
        const SheetObject* frame = t.imageFrame(i + 1);
        if (!frame)
            break;
        LaidOutPage page;
        page.imagePage = true;
        // Each image page takes the paper of the template page its frame sits on.
        page.pageSize = QPageSize(t.pages.value(frame->page).paper);
        const SheetImage& img = data.images[i];
        // A picture that could not be had leaves a gray outlined frame, with the missing-image
        // text inset four units from its corner.
        if (img.picture.isNull()) {
            page.emptyFrames.append(frame->rect);
            const QFont font = sheetFont(t, 16, false);
            page.texts.append(
                {QPointF(frame->rect.left() + 4, frame->rect.top() + 4 + QFontMetricsF(font).ascent()),
                 imageMissingText(img.name), font});
        } else {
            QSizeF size = img.picture.size();
            // The picture is scaled up or down to fit the frame, keeping its proportions, and
            // anchored at the frame's top-left; the frame also serves as the clip.
            size.scale(frame->rect.size(), Qt::KeepAspectRatio);
            page.pictures.append({QRectF(frame->rect.topLeft(), size), frame->rect, img.picture, img.jpeg});
        }
        doc.pages.append(page);
    }
    return doc;
}

void paintSheetPage(QPainter& p, const LaidOutPage& page)
{
    // Texts are drawn last so nothing covers them, and the empty-frame outlines come after the
    // pictures.
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setPen(QPen(Qt::black, 1));
    for (const QLineF& l : page.lines)
        p.drawLine(l);
    for (const LaidOutPage::Picture& pic : page.pictures) {
        // save and restore keep each picture's clip from reaching the next one.
        p.save();
        p.setClipRect(pic.clip);
        p.drawImage(pic.target, pic.image);
        p.restore();
    }
    p.setPen(QPen(Qt::gray, 0.5));
    for (const QRectF& r : page.emptyFrames)
        p.drawRect(r);
    p.setPen(Qt::black);
    for (const LaidOutPage::Text& t : page.texts) {
        p.setFont(t.font);
        p.drawText(t.baseline, t.text);
    }
}

bool renderSheet(const SheetDocument& doc, QPagedPaintDevice& device, QString* error)
{
    // Every failure path writes to error, so callers must pass a valid pointer.
    if (doc.pages.isEmpty()) {
        *error = QObject::tr("The sheet has no pages");
        return false;
    }
    QPainter painter;
    for (int i = 0; i < doc.pages.size(); ++i) {
        // The layout is set before begin for the first page and before newPage for the rest, so
        // each page goes out on its own paper.
        const QPageLayout layout(doc.pages[i].pageSize, QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                 QPageLayout::Millimeter);
        device.setPageLayout(layout);
        if (i == 0) {
            if (!painter.begin(&device)) {
                *error = QObject::tr("The output could not be started");
                return false;
            }
        } else if (!device.newPage()) {
            *error = QObject::tr("The output refused page %1").arg(i + 1);
            painter.end();
            return false;
        }
        painter.save();
        // Template units are 1/96 inch: the scale maps them to device pixels, for example by 12.5
        // on a 1200 dpi device. save and restore reset the scale for each page.
        painter.scale(device.logicalDpiX() / 96.0, device.logicalDpiY() / 96.0);
        paintSheetPage(painter, doc.pages[i]);
        painter.restore();
    }
    if (!painter.end()) {
        *error = QObject::tr("The output could not be finished");
        return false;
    }
    return true;
}

bool sheetPdf(const SheetDocument& doc, QByteArray* pdf, QString* error, PdfImages images)
{
    // The painter's PDF engine turns every picture into a fresh colour JPEG: a gray radiograph
    // comes out three times the size, and the encoding is most of the export's time. So each
    // fetched JPEG is painted as a small stand-in, which is then swapped for the bytes themselves.
    SheetDocument out = doc;
    QHash<int, QByteArray> jpegs;
    if (images == PdfImages::AsFetched) {
        int marker = kFirstStandIn;
        for (LaidOutPage& page : out.pages) {
            for (LaidOutPage::Picture& pic : page.pictures) {
                // Pictures without fetched bytes, such as the signature, or with JPEG data that
                // jpegInfo rejects, still go through the painter's encoding.
                if (pic.jpeg.isEmpty() || !jpegInfo(pic.jpeg).embeddable())
                    continue;
                pic.image = standInImage(marker);
                jpegs.insert(marker++, pic.jpeg);
            }
        }
    }
    QBuffer buffer(pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("TALMA Viewer"));
        writer.setTitle(QStringLiteral("Report"));
        if (!renderSheet(out, writer, error))
            return false;
    }
    buffer.close();
    if (!jpegs.isEmpty() && !embedJpegs(*pdf, jpegs, error))
        return false;
    return true;
}

bool exportSheetPdf(const SheetDocument& doc, const QString& path, QString* error, PdfImages images,
                    const WriteThrough& through)
{
    // The whole PDF is made in memory first, so a render failure never opens the target file.
    QByteArray pdf;
    if (!sheetPdf(doc, &pdf, error, images))
        return false;
    // Returning without commit discards the temporary file and leaves any file already at path as
    // it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QObject::tr("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    // When a through device is given, it wraps the file, is owned here, and its write result
    // decides success.
    const std::unique_ptr<QIODevice> between = through ? through(file) : nullptr;
    QIODevice& out = between ? *between : static_cast<QIODevice&>(file);
    // A short write leaves the temporary file uncommitted, so the name never shows a part.
    if (out.write(pdf) != pdf.size()) {
        *error = QObject::tr("%1 cannot be written: %2").arg(path, out.errorString());
        return false;
    }
    if (!file.commit()) {
        *error = QObject::tr("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace talma::report
