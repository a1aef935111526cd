#pragma once

#include "dicom/core/DicomPicture.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <array>
#include <memory>
#include <optional>

class QTimer;

namespace talma::viewer {

class ScreenPicture;

// Drawing settings of the view: they change what is drawn, never the image data.
struct DisplayAdjust
{
    int contrast = 0;                    // > 0 spreads values away from mid grey, < 0 draws them in
    std::array<int, 3> offsets{0, 0, 0}; // added to red, green, blue

    bool isIdentity() const { return contrast == 0 && offsets == std::array<int, 3>{0, 0, 0}; }
    bool operator==(const DisplayAdjust&) const = default;
};

// The 256-entry table one channel is drawn through.
std::array<uchar, 256> displayLut(int contrast, int offset);
// `image` as drawn with `adjust`; grayscale stays grayscale while the three offsets agree.
QImage applyDisplayAdjust(const QImage& image, const DisplayAdjust& adjust);

// What the view makes of a picture's full data beyond the window: the frame shown, the quarter
// turns, flips and negative of the tools. The turns come after the mirror: the screen shows
// `turns` counter-clockwise quarter turns of the frame, mirrored first when `mirrored`.
struct FullGeometry
{
    int frame = 0;
    int turns = 0;
    bool mirrored = false;
    bool negative = false;
    bool operator==(const FullGeometry&) const = default;
};

enum class GeometryOp { RotateLeft, RotateRight, FlipHorizontal, FlipVertical, Negative };
// `g` after `op`.
FullGeometry applyGeometryOp(FullGeometry g, GeometryOp op);

// The centre image view ("ImageEnView1"): shows one image on black at a zoom in percent, with
// automatic fit, panning, and display contrast/brightness. Zoomed drawing is Lanczos-3,
// computed once per image, zoom, view size or setting change for the visible part (plus a
// margin), never per paint. A new image is first drawn with a quick bilinear scaling so it shows
// without waiting for Lanczos; the Lanczos picture replaces it as soon as the event loop comes
// back, and is what stays on screen.
class ImageView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class MouseMode { None, Scroll };

    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    // Shows `image` (kept as 8-bit grayscale or 32-bit RGB). Zoom mode, mouse mode and the
    // display settings stay as they are; with automatic fit on, the new image is fitted.
    //
    // A picture of the DICOM archive comes with its full data (its text names it on the
    // dicom::PictureShelf): the view then holds that data while the picture is on screen and
    // draws it itself, the display contrast and brightness moving its window in the data's units
    // instead of redrawing 8 bits. An image the view rendered itself earlier (a step of the
    // history) gives back the frame, geometry, preset and drawing settings it was made with.
    //
    // The picture itself lives in the view's ScreenPicture: this puts another picture there (the
    // undo copy and the history go), and the view draws whatever the picture says it now is.
    void setImage(const QImage& image);
    void clear();
    const QImage& image() const { return m_image; }
    // The picture this view shows: its own until it is given one (the reading session's), which
    // must then outlive the view or be given back.
    ScreenPicture* picture() const;
    void setPicture(ScreenPicture* picture);
    bool hasImage() const { return !m_image.isNull(); }

    // Zoom in percent of the image's pixel size. With automatic fit on, a zoom set here is
    // replaced by the fitting zoom at once.
    double zoom() const { return m_zoom; }
    void setZoom(double percent);
    bool autoFit() const { return m_autoFit; }
    // Only the flag: the caller fits when it wants the fit now.
    void setAutoFit(bool on);
    void fit();
    // The zoom at which the whole image fits the view (the current zoom when there is none).
    double fitZoom() const;
    QSize scaledSize() const;

    MouseMode mouseMode() const { return m_mouseMode; }
    // In scroll mode, dragging with the left button moves the image.
    void setMouseMode(MouseMode mode);
    // The cursor over the image (scroll mode shows a closed hand only while dragging).
    void setViewCursor(const QCursor& cursor);

    const DisplayAdjust& displayAdjust() const { return m_adjust; }
    void setContrast(int contrast);
    void setChannelOffsets(int red, int green, int blue);

    // The full data on screen, if any.
    bool hasFullPicture() const { return m_full != nullptr; }
    const dicom::Picture* fullPicture() const { return m_full.get(); }
    const FullGeometry& geometry() const { return m_geometry; }
    // Changes the geometry of the full data (the image processor's tools) and redraws.
    void applyGeometry(GeometryOp op);
    // Takes the geometry `rendered` (an image this view drew of the same picture) was drawn with,
    // keeping the window and drawing settings: the processor's undo.
    bool restoreGeometry(const QImage& rendered);
    // The window the tracks move from: a preset's, or the header's (nullopt).
    void setPresetWindow(const std::optional<dicom::Window>& window);
    const std::optional<dicom::Window>& presetWindow() const { return m_preset; }
    // The preset and the drawing settings in one step, drawn once.
    void setFullWindow(const std::optional<dicom::Window>& preset, int contrast, int brightness);
    // The window the full data is drawn through now; nullopt without full data or while the
    // picture is drawn through its VOI LUT.
    std::optional<dicom::Window> shownWindow() const;
    bool showsVoiLut() const;
    int frameCount() const { return m_full ? m_full->frames : (m_image.isNull() ? 0 : 1); }
    void setFrame(int frame);
    // The pixel of the frame's data under a viewport position, and its modality value.
    std::optional<QPoint> dataPixelAt(const QPoint& viewportPos) const;
    std::optional<double> valueAt(const QPoint& viewportPos) const;

    // What the view shows now: visible part, scaled and drawn through the display settings.
    // Always the Lanczos picture, also while the quick one of a new image is on screen.
    QImage renderVisible();
    // How often the Lanczos picture was computed (the costly step), for tests and benchmarks.
    int resampleCount() const { return m_resampleCount; }
    // True while the screen shows the quick picture of a new image and its Lanczos one is due.
    bool showsQuickPicture() const { return m_cacheQuick; }

    QSize sizeHint() const override { return {640, 480}; }

signals:
    // Every mouse move over the image, in screen coordinates, for the drag adjustments.
    void mouseMoved(const QPoint& globalPos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void zoomChanged(double percent);
    void imageChanged();
    // The window, frame or geometry of the full data changed (not with a new image).
    void fullViewChanged();
    // The pointer moved over the viewport (buttons held or not), or left it (an invalid point).
    void pointerMoved(const QPoint& viewportPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // Draws `image` (the old contents go): the picture said it changed.
    void draw(const QImage& image);
    void onPictureReplaced();
    void onPictureChanged();
    // Sets the zoom keeping the image point under the view centre in place.
    void applyZoom(double percent);
    void updateScrollBars();
    // Top-left of the scaled image in viewport coordinates (centred when smaller).
    QPoint imageOrigin() const;
    // The scaled-coordinates rectangle the viewport shows (empty without an image).
    QRect visibleRect() const;
    // Makes the cached picture cover `visible` (scaled coordinates). With `quickAllowed`, the
    // first picture of a new image may be the quick one.
    void ensureCache(const QRect& visible, bool quickAllowed);
    // Replaces the quick picture by the Lanczos one.
    void refineQuickPicture();
    void displaySettingsChanged();
    // Draws the full data anew and puts it on screen in place of the image; the history and the
    // tools see no new image.
    bool renderFull();
    void showRendered(const QImage& image);
    // `image` as the view draws it, its scalings made anew; `refineLater`: the quick scaling first,
    // the Lanczos one after a pause.
    void putOnScreen(const QImage& image, bool refineLater);
    void publishShown() const;

    ScreenPicture* m_ownPicture = nullptr;
    QPointer<ScreenPicture> m_picture;
    QImage m_image; // as drawn: the picture normalised, or the drawing of its full data
    double m_zoom = 100.0;
    bool m_autoFit = true;
    MouseMode m_mouseMode = MouseMode::None;
    QCursor m_viewCursor;
    DisplayAdjust m_adjust;

    std::shared_ptr<const dicom::Picture> m_full;
    QString m_fullKey;
    FullGeometry m_geometry;
    std::optional<dicom::Window> m_preset;

    // Scaled, not yet adjusted picture of m_cacheRect, valid for m_cacheSize/m_cacheKey.
    QImage m_scaled;
    QRect m_cacheRect;
    QSize m_cacheSize;
    qint64 m_cacheKey = 0;
    QPixmap m_pixmap; // m_scaled through the display settings
    bool m_pixmapValid = false;
    int m_resampleCount = 0;
    bool m_quickNext = false;   // the next picture made is the first of a new image
    bool m_refineLater = false; // it is a new drawing of full data: refined after a pause
    QTimer* m_refineTimer = nullptr;
    bool m_cacheQuick = false; // m_scaled is the quick picture

    bool m_panning = false;
    QPoint m_panStart;
    QPoint m_panScroll;
};

} // namespace talma::viewer
