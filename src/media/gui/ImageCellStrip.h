#pragma once

#include <QImage>
#include <QListView>
#include <QSize>
#include <QString>

class QStandardItemModel;

namespace talma::media {

// A row of large image cells with a caption under each, scrolled sideways: one study's images
// side by side. A cell without a picture (its download failed) keeps its place and caption.
class ImageCellStrip : public QListView
{
    Q_OBJECT
public:
    explicit ImageCellStrip(QWidget* parent = nullptr);

    void clear();
    void setCellSize(const QSize& size);
    QSize cellSize() const { return m_cell; }
    int appendCell(const QImage& picture, const QString& caption);

    int count() const;
    QString caption(int index) const;
    bool hasPicture(int index) const;

private:
    QStandardItemModel* m_model;
    QSize m_cell{496, 624};
};

} // namespace talma::media
