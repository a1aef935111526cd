#pragma once

#include <QImage>
#include <QList>
#include <QListView>
#include <QString>
#include <QStringList>

namespace talma::viewer {

class ThumbnailCells;

// The column of thumbnail cells beside the image: one picture and a caption per cell, appended in
// order. A cell may have no picture (its download failed) and still keeps its place and caption.
class ThumbnailStrip : public QListView
{
    Q_OBJECT
public:
    explicit ThumbnailStrip(QWidget* parent = nullptr);
    ~ThumbnailStrip() override;

    void clear();
    // Returns the new cell's index.
    int appendCell(const QString& caption, const QImage& picture = {});
    // Appends one cell per caption in one insertion (pictures[i] belongs to captions[i]; missing
    // or null pictures leave their cells without one).
    void appendCells(const QStringList& captions, const QList<QImage>& pictures);

    int count() const;
    QString caption(int index) const;
    bool hasPicture(int index) const;
    int selectedIndex() const; // -1 when none

    // Largest picture a cell shows; bigger pictures are scaled down to it (aspect kept).
    static QSize pictureBox() { return {108, 108}; }

signals:
    // The user picked a cell (click or keyboard), not a programmatic change.
    void imageSelected(int index);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    ThumbnailCells* m_cells;
    bool m_programmatic = false;
};

} // namespace talma::viewer
