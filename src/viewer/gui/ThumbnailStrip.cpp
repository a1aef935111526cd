/*
 * Shows a single column of thumbnail cells, each a caption with an optional picture.
 * ThumbnailStrip owns a ThumbnailCells list model that stores captions and pixmaps already scaled
 * into pictureBox. A CellDelegate gives every cell the same size and paints its border, caption
 * and selection frame. clear and the append methods set m_programmatic around their model changes,
 * so any current-index change they cause emits no imageSelected; only a pick by the user does.
 */
#include "viewer/gui/ThumbnailStrip.h"

#include <QAbstractListModel>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTextDocument>

#include <vector>

namespace talma::viewer {

namespace {
// kCaptionHeight is the text row under each picture, and kPad is the margin above the picture and
// on each side. With the 108x108 box, sizeHint makes every cell 116 wide (108 + 2*4) and 132 high
// (108 + 16 + 2*4).
constexpr int kCaptionHeight = 16;
constexpr int kPad = 4;
} // namespace

// The cells themselves: pictures are kept as pixmaps already fitted to the cell, so painting a
// strip of a hundred cells costs no scaling.
class ThumbnailCells : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    struct Cell
    {
        QString caption;
        QPixmap picture;
    };

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // The list is flat: only the invisible root has rows, so any valid parent reports none.
        return parent.isValid() ? 0 : int(cells.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // A row past the end, such as an index left over from before a clear, yields an empty
        // QVariant instead of reading out of range.
        if (!index.isValid() || index.row() >= int(cells.size()))
            return {};
        const Cell& c = cells[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return c.caption;
        case Qt::ToolTipRole:
            // A tooltip that looks like markup is rendered as such; the name comes from the
            // database, so it goes in escaped.
            return Qt::convertFromPlainText(c.caption, Qt::WhiteSpaceNormal);
        case Qt::DecorationRole:
            return c.picture;
        default:
            return {};
        }
    }

    // Pictures that already fit are converted unscaled, so small ones are never enlarged. Larger
    // ones shrink with their aspect kept; 512x256, for example, becomes 108x54. A null image gives
    // a null pixmap, which hasPicture and the delegate treat as "no picture".
    static QPixmap fitted(const QImage& image)
    {
        if (image.isNull())
            return {};
        const QSize box = ThumbnailStrip::pictureBox();
        if (image.width() <= box.width() && image.height() <= box.height())
            return QPixmap::fromImage(image);
        return QPixmap::fromImage(image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }

    void clearAll()
    {
        // The reset makes attached views drop every index, the current one included.
        beginResetModel();
        cells.clear();
        endResetModel();
    }

    // Returns the row of the first new cell. An empty batch inserts nothing and returns the
    // current count. The whole batch goes in inside one insertion, so the view updates once.
    int append(std::vector<Cell> more)
    {
        const int row = int(cells.size());
        if (more.empty())
            return row;
        beginInsertRows({}, row, row + int(more.size()) - 1);
        for (Cell& c : more)
            cells.push_back(std::move(c));
        endInsertRows();
        return row;
    }

    void changed(int row, int role)
    {
        const QModelIndex i = index(row);
        emit dataChanged(i, i, {role});
    }

    std::vector<Cell> cells;
};

namespace {

// Black border round each picture, the caption under it, and a thin blue frame round the
// selected cell.
class CellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The size ignores the content, which matches setUniformItemSizes in the constructor.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        const QSize box = ThumbnailStrip::pictureBox();
        return {box.width() + 2 * kPad, box.height() + kCaptionHeight + 2 * kPad};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        const QRect cell = option.rect;
        const QSize box = ThumbnailStrip::pictureBox();
        // The picture box is centred across the cell and sits kPad below its top edge.
        const QRect pictureArea(cell.left() + (cell.width() - box.width()) / 2, cell.top() + kPad,
                                box.width(), box.height());
        const QPixmap pm = index.data(Qt::DecorationRole).value<QPixmap>();
        if (!pm.isNull()) {
            // A pixmap smaller than the box is centred in it. The frame is drawn just outside the
            // pixmap's edge, so it does not cover any of its pixels.
            QRect r(QPoint(0, 0), pm.size());
            r.moveCenter(pictureArea.center());
            p->drawPixmap(r.topLeft(), pm);
            p->setPen(QPen(Qt::black, 1));
            p->setBrush(Qt::NoBrush);
            p->drawRect(r.adjusted(-1, -1, 0, 0));
        } else {
            p->setPen(QPen(Qt::black, 1));
            p->setBrush(Qt::NoBrush);
            p->drawRect(pictureArea.adjusted(0, 0, -1, -1));
        }
        const QRect captionArea(cell.left(), pictureArea.bottom() + 1, cell.width(), kCaptionHeight);
        p->setPen(option.palette.color(QPalette::Text));
        const QString caption = index.data(Qt::DisplayRole).toString();
        // A caption wider than the cell, less two pixels, is cut in the middle, so both its start
        // and its end stay readable.
        p->drawText(captionArea, Qt::AlignHCenter | Qt::AlignVCenter,
                    option.fontMetrics.elidedText(caption, Qt::ElideMiddle, captionArea.width() - 2));
        // The selection frame is drawn last, on the cell's outer edge, so nothing paints over it.
        if (option.state & QStyle::State_Selected) {
            p->setPen(QPen(QColor(0, 0, 255), 1));
            p->setBrush(Qt::NoBrush);
            p->drawRect(cell.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }
};

} // namespace

// Cells are laid out top to bottom in one unwrapped column, with single selection and no editing.
// The vertical scroll bar is always on and scrolls by pixel.
ThumbnailStrip::ThumbnailStrip(QWidget* parent) : QListView(parent), m_cells(new ThumbnailCells(this))
{
    setModel(m_cells);
    setItemDelegate(new CellDelegate(this));
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

ThumbnailStrip::~ThumbnailStrip() = default;

void ThumbnailStrip::clear()
{
    m_programmatic = true;
    m_cells->clearAll();
    m_programmatic = false;
}

int ThumbnailStrip::appendCell(const QString& caption, const QImage& picture)
{
    std::vector<ThumbnailCells::Cell> one;
    one.push_back({caption, ThumbnailCells::fitted(picture)});
    m_programmatic = true;
    const int row = m_cells->append(std::move(one));
    m_programmatic = false;
    return row;
}

// pictures.value(i) gives a null image once the list runs out, so extra captions get cells without
// pictures. Pictures beyond the last caption are ignored.
void ThumbnailStrip::appendCells(const QStringList& captions, const QList<QImage>& pictures)
{
    std::vector<ThumbnailCells::Cell> more;
    more.reserve(size_t(captions.size()));
    for (qsizetype i = 0; i < captions.size(); ++i)
        more.push_back({captions[i], ThumbnailCells::fitted(pictures.value(i))});
    m_programmatic = true;
    m_cells->append(std::move(more));
    m_programmatic = false;
}

int ThumbnailStrip::count() const
{
    return int(m_cells->cells.size());
}

QString ThumbnailStrip::caption(int index) const
{
    // An index out of range gives an empty string rather than failing.
    return index >= 0 && index < count() ? m_cells->cells[size_t(index)].caption : QString();
}

bool ThumbnailStrip::hasPicture(int index) const
{
    return index >= 0 && index < count() && !m_cells->cells[size_t(index)].picture.isNull();
}

int ThumbnailStrip::selectedIndex() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void ThumbnailStrip::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The base class runs first. A change to no current cell, for example after a reset, emits
    // nothing.
    QListView::currentChanged(current, previous);
    if (!m_programmatic && current.isValid())
        emit imageSelected(current.row());
}

} // namespace talma::viewer
