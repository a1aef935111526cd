#pragma once

#include "viewer/gui/ImageView.h"

#include <QImage>
#include <QObject>

#include <initializer_list>

namespace talma::viewer {

// Pixel operations on plain images: exact moves, no resampling. They keep the format
// (8-bit grayscale or 32-bit) and never touch alpha.
namespace imageops {
// 90 degrees counter-clockwise: source (x, y) of a W-wide image lands at (y, W - 1 - x).
QImage rotateLeft(const QImage& src);
// 90 degrees clockwise: source (x, y) of an H-high image lands at (H - 1 - y, x).
QImage rotateRight(const QImage& src);
QImage flipHorizontal(const QImage& src); // left and right exchanged
QImage flipVertical(const QImage& src);   // top and bottom exchanged
QImage negative(const QImage& src);       // 255 - v per colour channel
} // namespace imageops

// Changes the image data of one view, with a one-step undo. The copy is kept by the view's
// picture, which drops it whenever another picture is put on screen.
class ImageProcessor : public QObject
{
    Q_OBJECT
public:
    // Parented to the view by default; the view must outlive the processor.
    explicit ImageProcessor(ImageView* view, QObject* parent = nullptr);

    // Angle in degrees, positive counter-clockwise; only quarter turns are supported
    // (others are ignored and return false).
    bool rotate(int degrees);
    void rotateLeft() { rotate(90); }
    void rotateRight() { rotate(-90); }
    void flipHorizontal();
    void flipVertical();
    void negative();

    // Restores the undo copy and keeps it; without a copy nothing happens.
    void undo();
    bool canUndo() const;
    const QImage& undoCopy() const;

    ImageView* view() const { return m_view; }
    // True while an operation or the undo puts its result into the view.
    bool applying() const { return m_applying; }

private:
    // Saves the undo copy, then shows `result`; nothing at all when the view is empty. On full
    // data, the view applies `full` instead.
    void apply(QImage (*op)(const QImage&), std::initializer_list<GeometryOp> full);

    ImageView* m_view;
    bool m_applying = false;
};

} // namespace talma::viewer
