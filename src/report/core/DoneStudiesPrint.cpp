/*
 * Prints the completed-studies model as a ruled table on a paged device. printDoneStudies sets the
 * landscape layout and opens a painter, then BillPainter plans every page break first (paginate)
 * and paints second (paint), so each footer can already state the page count. Both passes measure
 * cells with the same layOut routine, fonts and device DPI, so the heights the plan assumes are
 * the heights painting uses. The column boundaries in m_x are fixed once in the constructor and
 * shared by every measuring and painting step.
 */
#include "report/core/DoneStudiesPrint.h"

#include "report/core/DoneStudies.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <vector>

namespace talma::report {

namespace {

// Band sizes in millimetres, turned into device units by mm(): 2.54 mm is a tenth of an inch above
// the table, 5.08 mm below it is kept for the footer, and 1 mm pads each cell's text from its
// lines.
constexpr double kHeaderMm = 2.54;
constexpr double kFooterMm = 5.08;
constexpr double kPadMm = 1.0;

// One page's plan: the half-open row range [firstRow, endRow), whether the title heads it and
// whether the total ends it. A page may hold no rows at all, as a last page that carries only the
// total.
struct Page
{
    int firstRow = 0;
    int endRow = 0; // one past the last
    bool title = false;
    bool total = false;
};

QFont font(double points, bool bold)
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Lays a cell's text out in lines no wider than `width`, breaking words only where one alone is
// wider than the cell, so nothing is cut; returns the height the lines take.
double layOut(QTextLayout& layout, double width, Qt::Alignment align)
{
    QTextOption option(align);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

class BillPainter
{
public:
    BillPainter(QPagedPaintDevice& device, const DoneStudiesModel& model, const QString& title)
        : m_device(device), m_model(model), m_title(title), m_dpi(device.logicalDpiY()),
          m_body(font(8, false)), m_bold(font(8, true)), m_titleFont(font(14, true)), m_small(font(7, false))
    {
        // m_bottom stops the table above the footer band; everything below it belongs to
        // paintFooter.
        m_width = device.width();
        m_top = mm(kHeaderMm);
        m_bottom = device.height() - mm(kFooterMm);
        m_pad = mm(kPadMm);
        const auto columns = DoneStudiesModel::columns();
        // Columns share the page width in proportion to their grid pixel widths: widths 100 and
        // 300 on a 4000-unit page give boundaries 0, 1000 and 4000.
        int sum = 0;
        for (const DoneStudiesColumn& c : columns)
            sum += c.width;
        double x = 0;
        for (const DoneStudiesColumn& c : columns) {
            m_x.push_back(x);
            x += m_width * c.width / sum;
        }
        // The closing boundary leaves ColumnCount + 1 entries, so cellWidth(c) and the cell boxes
        // can read m_x[c + 1] for the last column too.
        m_x.push_back(m_width);
    }

    std::vector<Page> paginate()
    {
        std::vector<Page> pages;
        const double captions = captionHeight();
        // Only the first page gets the title, so y starts below the top band, the title and the
        // caption row.
        Page page{0, 0, true, false};
        double y = m_top + titleHeight() + captions;
        const int rows = m_model.rowCount();
        for (int r = 0; r < rows; ++r) {
            const double h = rowHeight(r);
            // A break is taken only when the page already holds a row, so a row taller than a
            // whole page is still placed, alone, instead of producing empty pages forever.
            if (y + h > m_bottom && page.endRow > page.firstRow) {
                pages.push_back(page);
                page = Page{r, r, false, false};
                // Later pages repeat the caption row but not the title.
                y = m_top + captions;
            }
            y += h;
            page.endRow = r + 1;
        }
        // The total must fit under the last row; if not, it moves to a page of its own with
        // captions and no rows. With no rows at all the second test fails, so the total stays on
        // the first page with the title.
        if (y + totalHeight() > m_bottom && page.endRow > page.firstRow) {
            pages.push_back(page);
            page = Page{rows, rows, false, false};
        }
        page.total = true;
        pages.push_back(page);
        return pages;
    }

    bool paint(QPainter& p, const std::vector<Page>& pages)
    {
        for (size_t i = 0; i < pages.size(); ++i) {
            // The first page is the one begin() opened; each later one needs newPage(), and a
            // refusal stops painting and reports false.
            if (i > 0 && !m_device.newPage())
                return false;
            const Page& page = pages[i];
            double y = m_top;
            if (page.title) {
                QTextLayout tl(m_title, m_titleFont, &m_device);
                const double h = layOut(tl, m_width, Qt::AlignHCenter);
                tl.draw(&p, QPointF(0, y));
                // Title height plus two paddings, exactly as titleHeight() counts it, keeps
                // painted positions in step with the plan.
                y += h + m_pad * 2;
            }
            y += paintCaptions(p, y);
            for (int r = page.firstRow; r < page.endRow; ++r)
                y += paintRow(p, r, y);
            if (page.total)
                paintTotal(p, y);
            // Page numbers are 1-based; the count is known because the whole plan was made before
            // painting.
            paintFooter(p, int(i) + 1, int(pages.size()));
        }
        return true;
    }

private:
    // Millimetres to device units: v / 25.4 inches times dots per inch, so 25.4 mm at 600 dpi is
    // 600 units.
    double mm(double v) const { return v / 25.4 * m_dpi; }
    // The width a cell's text may use: the column's share less the padding on both sides.
    double cellWidth(int c) const { return m_x[size_t(c) + 1] - m_x[size_t(c)] - 2 * m_pad; }

    // Display text, so dates and money print in the program's locale just as the grid shows them.
    QString cell(int r, int c) const { return m_model.data(m_model.index(r, c)).toString(); }
    static Qt::Alignment alignOf(int c)
    {
        return c == DoneStudiesModel::Cost ? Qt::AlignRight : Qt::AlignLeft;
    }

    double textHeight(const QString& text, const QFont& f, int c) const
    {
        QTextLayout tl(text, f, &m_device);
        return layOut(tl, cellWidth(c), alignOf(c));
    }

    double titleHeight() const
    {
        QTextLayout tl(m_title, m_titleFont, &m_device);
        return layOut(tl, m_width, Qt::AlignHCenter) + m_pad * 2;
    }

    double captionHeight() const
    {
        double h = 0;
        for (int c = 0; c < DoneStudiesModel::ColumnCount; ++c)
            h = std::max(h, textHeight(m_model.headerData(c, Qt::Horizontal).toString(), m_bold, c));
        return h + 2 * m_pad;
    }

    double rowHeight(int r) const
    {
        double h = 0;
        for (int c = 0; c < DoneStudiesModel::ColumnCount; ++c)
            h = std::max(h, textHeight(cell(r, c), m_body, c));
        return h + 2 * m_pad;
    }

    double totalHeight() const
    {
        return textHeight(m_model.totalText(), m_bold, DoneStudiesModel::Cost) + 2 * m_pad;
    }

    void paintCells(QPainter& p, double y, double h, const QStringList& texts, const QFont& f)
    {
        for (int c = 0; c < DoneStudiesModel::ColumnCount; ++c) {
            // The box spans the whole column; only the text is inset by the padding.
            const QRectF box(m_x[size_t(c)], y, m_x[size_t(c) + 1] - m_x[size_t(c)], h);
            p.drawRect(box);
            QTextLayout tl(texts[c], f, &m_device);
            layOut(tl, cellWidth(c), alignOf(c));
            tl.draw(&p, QPointF(box.left() + m_pad, y + m_pad));
        }
    }

    double paintCaptions(QPainter& p, double y)
    {
        const double h = captionHeight();
        QStringList texts;
        for (int c = 0; c < DoneStudiesModel::ColumnCount; ++c)
            texts << m_model.headerData(c, Qt::Horizontal).toString();
        // The grey fill goes down before paintCells, so the lines and captions are drawn over it.
        p.fillRect(QRectF(0, y, m_width, h), QColor(0xE0, 0xE0, 0xE0));
        paintCells(p, y, h, texts, m_bold);
        return h;
    }

    double paintRow(QPainter& p, int r, double y)
    {
        const double h = rowHeight(r);
        QStringList texts;
        for (int c = 0; c < DoneStudiesModel::ColumnCount; ++c)
            texts << cell(r, c);
        paintCells(p, y, h, texts, m_body);
        return h;
    }

    void paintTotal(QPainter& p, double y)
    {
        const double h = totalHeight();
        const int c = DoneStudiesModel::Cost;
        // The total gets a box only under the cost column, right-aligned like the costs above it.
        const QRectF box(m_x[size_t(c)], y, m_x[size_t(c) + 1] - m_x[size_t(c)], h);
        p.drawRect(box);
        QTextLayout tl(m_model.totalText(), m_bold, &m_device);
        layOut(tl, cellWidth(c), Qt::AlignRight);
        tl.draw(&p, QPointF(box.left() + m_pad, y + m_pad));
    }

    void paintFooter(QPainter& p, int page, int pages)
    {
        QTextLayout tl(QStringLiteral("Page %1 of %2").arg(page).arg(pages), m_small, &m_device);
        const double h = layOut(tl, m_width, Qt::AlignHCenter);
        const double band = m_device.height() - m_bottom;
        // The footer text sits at the page's bottom edge; when it is taller than the band it
        // starts at m_bottom instead.
        tl.draw(&p, QPointF(0, m_bottom + std::max(0.0, band - h)));
    }

    QPagedPaintDevice& m_device;
    const DoneStudiesModel& m_model;
    QString m_title;
    double m_dpi;
    QFont m_body, m_bold, m_titleFont, m_small;
    double m_width = 0, m_top = 0, m_bottom = 0, m_pad = 0;
    std::vector<double> m_x;
};

} // namespace

QPageLayout doneStudiesPageLayout(const QPageSize& paper)
{
    // QMarginsF takes left, top, right and bottom, here in millimetres.
    return QPageLayout(paper, QPageLayout::Landscape, QMarginsF(22.86, 12.7, 22.86, 12.7),
                       QPageLayout::Millimeter);
}

BillPrintOutcome printDoneStudies(QPagedPaintDevice& device, const DoneStudiesModel& model,
                                  const QString& title)
{
    BillPrintOutcome out;
    // The paper size already chosen on the device is kept; the layout is set before begin() so the
    // painter works on the new page geometry.
    if (!device.setPageLayout(doneStudiesPageLayout(device.pageLayout().pageSize()))) {
        out.error = QStringLiteral("the page settings are refused");
        return out;
    }
    QPainter p;
    if (!p.begin(&device)) {
        out.error = QStringLiteral("the printer cannot be opened");
        return out;
    }
    BillPainter painter(device, model, title);
    const std::vector<Page> pages = painter.paginate();
    // A zero-width pen is cosmetic, one device pixel wide at any resolution; with no brush
    // drawRect only outlines and never covers the caption fill.
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::NoBrush);
    const bool painted = painter.paint(p, pages);
    // end() is called even when painting failed, so the device is always closed; both failures
    // give the same message.
    if (!p.end() || !painted) {
        out.error = QStringLiteral("the printer did not take the pages");
        return out;
    }
    out.printed = true;
    out.pages = int(pages.size());
    return out;
}

} // namespace talma::report
