/*
 * Shows a single sideways-scrolling row of equal-sized image cells in a list view. Each appended
 * picture becomes a model item that holds the image under a private role and the caption as
 * display text, and a delegate paints every item from those two values. The strip's cell size
 * drives both the view's grid size and the delegate's size hint, so changing it must also relayout
 * the existing items. A cell whose image is null keeps its slot and caption.
 */
#include "media/gui/ImageCellStrip.h"

#include "ui/Label.h"

#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

namespace talma::media {

namespace {

// Item data role that holds each cell's QImage; appendCell writes it, and the delegate and
// hasPicture read it.
constexpr int kPictureRole = Qt::UserRole + 1;
// Inset on every side of the item rectangle, kept free for the selection frame; it is also that
// frame's pen width.
constexpr int kSelectionWidth = 3;
constexpr int kCaptionHeight = 18;

// Picture scaled into the cell with its aspect kept, a black border round every cell, the
// caption under it, and a blue frame round the selected one.
class CellDelegate : public QStyledItemDelegate
{
public:
    // The strip is the delegate's QObject parent, so the delegate is deleted with the strip.
    CellDelegate(ImageCellStrip* strip) : QStyledItemDelegate(strip), m_strip(strip) {}

    // Every cell takes the strip's current cell size, whatever the option or index, matching the
    // view's uniform item sizes.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return m_strip->cellSize();
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        const QRect cell =
            option.rect.adjusted(kSelectionWidth, kSelectionWidth, -kSelectionWidth, -kSelectionWidth);
        // With the default 496×624 cell, the 3-pixel inset leaves a 490×618 black cell, and this
        // picture area is 488×599: one pixel in at the top and sides, kCaptionHeight up from the
        // bottom.
        const QRect pictureArea = cell.adjusted(1, 1, -1, -kCaptionHeight);
        p->fillRect(cell, Qt::black);
        const QImage picture = index.data(kPictureRole).value<QImage>();
        if (!picture.isNull()) {
            // Centring example: a 1000×1000 picture fitted to 488×599 becomes 488×488, leaving 111
            // spare rows, so it is drawn 55 pixels below the area's top.
            const QSize fit = picture.size().scaled(pictureArea.size(), Qt::KeepAspectRatio);
            const QRect target(pictureArea.x() + (pictureArea.width() - fit.width()) / 2,
                               pictureArea.y() + (pictureArea.height() - fit.height()) / 2, fit.width(),
                               fit.height());
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->drawImage(target, picture);
        }
        p->setPen(Qt::white);
        // The caption band is the bottom kCaptionHeight pixels of the cell, drawn over the black
        // fill.
        p->drawText(QRect(cell.x(), cell.bottom() - kCaptionHeight, cell.width(), kCaptionHeight),
                    Qt::AlignCenter | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());
        p->setPen(QPen(Qt::black, 1));
        p->drawRect(cell.adjusted(0, 0, -1, -1));
        if (option.state & QStyle::State_Selected) {
            QPen frame(Qt::blue, kSelectionWidth);
            frame.setJoinStyle(Qt::MiterJoin);
            p->setPen(frame);
            // For a 3-pixel pen, half is 1; the pen stroke is centred on a rectangle inset by 1,
            // so it covers exactly the 3-pixel margin left round the cell.
            const int half = kSelectionWidth / 2;
            p->drawRect(option.rect.adjusted(half, half, -half - 1, -half - 1));
        }
        p->restore();
    }

private:
    ImageCellStrip* m_strip;
};

} // namespace

ImageCellStrip::ImageCellStrip(QWidget* parent) : QListView(parent), m_model(new QStandardItemModel(this))
{
    setModel(m_model);
    setItemDelegate(new CellDelegate(this));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSpacing(0);
}

void ImageCellStrip::clear()
{
    m_model->clear();
}

void ImageCellStrip::setCellSize(const QSize& size)
{
    m_cell = size;
    setGridSize(size);
    // Setting the grid size alone does not resize items already laid out; the delayed layout
    // applies the new size to them.
    scheduleDelayedItemsLayout();
}

int ImageCellStrip::appendCell(const QImage& picture, const QString& caption)
{
    auto* item = new QStandardItem(caption);
    item->setData(picture, kPictureRole);
    // The caption is a file name from the database: a tooltip that looks like markup is rendered.
    item->setToolTip(ui::plainToolTip(caption));
    item->setEditable(false);
    m_model->appendRow(item);
    // Returns the new cell's row, the index that caption and hasPicture take.
    return m_model->rowCount() - 1;
}

int ImageCellStrip::count() const
{
    return m_model->rowCount();
}

QString ImageCellStrip::caption(int index) const
{
    const QStandardItem* item = m_model->item(index);
    // An out-of-range index finds no item and gives an empty caption.
    return item ? item->text() : QString();
}

bool ImageCellStrip::hasPicture(int index) const
{
    const QStandardItem* item = m_model->item(index);
    return item && !item->data(kPictureRole).value<QImage>().isNull();
}

} // namespace talma::media
