/*
 * Shows one image in a scroll area, scaled by a zoom percent and centred on any axis where it is
 * smaller than the viewport. The image comes from a ScreenPicture, which is the view's own unless
 * another is set. If the picture's key names full-depth data on the PictureShelf, the view draws
 * that data itself through a window or VOI LUT, turned, mirrored or made negative, and tags each
 * drawing with that state so a history step can restore it. Other images are shown as given, and
 * contrast and per-channel offsets are applied only after scaling. Painting goes through a cache:
 * first a quick bilinear scaling of just the visible part, then a Lanczos scaling with a margin,
 * either on the next event-loop turn or after the 150 ms timer.
 */
#include "viewer/gui/ImageView.h"

#include "dicom/core/ViewWindow.h"
#include "viewer/core/Lanczos.h"
#include "viewer/core/ScreenPicture.h"
#include "viewer/gui/ImageProcessor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace talma::viewer {

namespace {

// Smallest zoom percent applyZoom accepts; any lower request, including zero or negative, is
// raised to it.
constexpr double kMinZoom = 0.01;

// Leaves only the two formats the drawing code reads: Grayscale8, read one byte per pixel, and
// RGB32, read as 32-bit pixels. An Indexed8 image becomes Grayscale8 if its palette is all gray
// and RGB32 otherwise. A null image stays null.
QImage normalisedForView(const QImage& image)
{
    if (image.isNull())
        return {};
    switch (image.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB32:
        return image;
    case QImage::Format_Indexed8:
        if (image.allGray())
            return image.convertToFormat(QImage::Format_Grayscale8);
        return image.convertToFormat(QImage::Format_RGB32);
    default:
        // X-ray pictures carry no transparency; drawing on black drops any alpha anyway.
        return image.convertToFormat(QImage::Format_RGB32);
    }
}

// Source positions of one axis for bilinear sampling: per output pixel the lower source index
// and the weight of the upper one in 1/256.
struct BilinearAxis
{
    // hi is lo + 1, held to the last source index, so the edge pixel blends with itself.
    std::vector<int> lo, hi, frac;
};

// Maps the centre of each output pixel o0..o0+n-1 back into the source. For example, with srcLen
// 100, dstLen 200 (step 0.5) and output 3: c = 3.5 * 0.5 - 0.5 = 1.25, so lo 1, hi 2 and frac 64.
BilinearAxis bilinearAxis(int srcLen, int dstLen, int o0, int n)
{
    BilinearAxis a;
    a.lo.resize(size_t(n));
    a.hi.resize(size_t(n));
    a.frac.resize(size_t(n));
    const double step = double(srcLen) / double(dstLen);
    for (int i = 0; i < n; ++i) {
        // The clamp keeps the first and last outputs inside the source: output 0 above gives
        // -0.25, which becomes 0.
        const double c = std::clamp((double(o0 + i) + 0.5) * step - 0.5, 0.0, double(srcLen - 1));
        const int lo = int(c);
        a.lo[size_t(i)] = lo;
        a.hi[size_t(i)] = std::min(lo + 1, srcLen - 1);
        // frac runs from 0 to 256. When c lies within 1/512 below lo + 1, it rounds to 256 and all
        // the weight goes to hi.
        a.frac[size_t(i)] = int((c - lo) * 256.0 + 0.5);
    }
    return a;
}

// The part `outRect` of `src` scaled to `scaledSize`, bilinear from the four nearest source
// pixels, as 32-bit RGB ready to draw. A fraction of the Lanczos cost: it only has to look right
// for the moment before the Lanczos picture replaces it.
QImage quickResample(const QImage& src, QSize scaledSize, const QRect& outRect)
{
    const int w = outRect.width();
    const int h = outRect.height();
    const BilinearAxis ax = bilinearAxis(src.width(), scaledSize.width(), outRect.left(), w);
    const BilinearAxis ay = bilinearAxis(src.height(), scaledSize.height(), outRect.top(), h);
    QImage dst(w, h, QImage::Format_RGB32);
    if (dst.isNull())
        return {};
    // m_image always comes through normalisedForView, so any format other than Grayscale8 here is
    // 32-bit RGB.
    const bool gray = src.format() == QImage::Format_Grayscale8;
    for (int oy = 0; oy < h; ++oy) {
        const int fy = ay.frac[size_t(oy)];
        auto* d = reinterpret_cast<QRgb*>(dst.scanLine(oy));
        if (gray) {
            const uchar* r0 = src.constScanLine(ay.lo[size_t(oy)]);
            const uchar* r1 = src.constScanLine(ay.hi[size_t(oy)]);
            for (int ox = 0; ox < w; ++ox) {
                const int x0 = ax.lo[size_t(ox)], x1 = ax.hi[size_t(ox)], fx = ax.frac[size_t(ox)];
                // A fixed-point blend: top and bottom are the value times 256, and the vertical
                // blend makes the value times 65536. Adding 32768 before the shift rounds to
                // nearest. With r0[x0] = 100, r0[x1] = 200 and fx = 64, top is 32000, which is 125
                // * 256.
                const int top = r0[x0] * 256 + (r0[x1] - r0[x0]) * fx;
                const int bottom = r1[x0] * 256 + (r1[x1] - r1[x0]) * fx;
                const uint v = uint((top * 256 + (bottom - top) * fy + 32768) >> 16);
                // Multiplying by 0x010101 copies the gray into red, green and blue, with alpha set
                // opaque.
                d[ox] = 0xff000000u | (v * 0x010101u);
            }
        } else {
            const auto* r0 = reinterpret_cast<const QRgb*>(src.constScanLine(ay.lo[size_t(oy)]));
            const auto* r1 = reinterpret_cast<const QRgb*>(src.constScanLine(ay.hi[size_t(oy)]));
            for (int ox = 0; ox < w; ++ox) {
                const int x0 = ax.lo[size_t(ox)], x1 = ax.hi[size_t(ox)], fx = ax.frac[size_t(ox)];
                QRgb out = 0xff000000u;
                // Blue, green and red are each blended as in the gray path. Alpha is not read; the
                // output is always opaque.
                for (int shift = 0; shift < 24; shift += 8) {
                    const int a = int((r0[x0] >> shift) & 0xff), b = int((r0[x1] >> shift) & 0xff);
                    const int c = int((r1[x0] >> shift) & 0xff), e = int((r1[x1] >> shift) & 0xff);
                    const int top = a * 256 + (b - a) * fx;
                    const int bottom = c * 256 + (e - c) * fx;
                    out |= uint((top * 256 + (bottom - top) * fy + 32768) >> 16) << shift;
                }
                d[ox] = out;
            }
        }
    }
    return dst;
}

// The view's own renderings of full data carry how they were drawn, so a step of the history
// gives it back: frame, turns, mirror, negative, whether a preset was chosen and its window,
// contrast and the three offsets.
constexpr char kViewKey[] = "TalmaView";

// What a view drawing of full data carries in its text, as decoded from it.
struct DrawnState
{
    FullGeometry geometry;
    std::optional<dicom::Window> preset;
    DisplayAdjust adjust;
};

// Always eleven space-separated fields in a fixed order. With no preset, the centre and width are
// written as 0 so the count stays the same. The window uses 17 significant digits so the doubles
// read back exactly.
QString encodeState(const DrawnState& d)
{
    const auto num = [](double v) { return QString::number(v, 'g', 17); };
    return QStringList{QString::number(d.geometry.frame),          QString::number(d.geometry.turns),
                       QString::number(int(d.geometry.mirrored)),  QString::number(int(d.geometry.negative)),
                       QString::number(int(d.preset.has_value())), num(d.preset ? d.preset->center : 0),
                       num(d.preset ? d.preset->width : 0),        QString::number(d.adjust.contrast),
                       QString::number(d.adjust.offsets[0]),       QString::number(d.adjust.offsets[1]),
                       QString::number(d.adjust.offsets[2])}
        .join(QLatin1Char(' '));
}

// Any count other than eleven fields, or any field that does not parse, gives nullopt. Fields 5
// and 6 are read only when the preset flag in field 4 is not 0.
std::optional<DrawnState> decodeState(const QString& text)
{
    const QStringList f = text.split(QLatin1Char(' '));
    if (f.size() != 11)
        return std::nullopt;
    bool ok = true;
    const auto integer = [&](int i) {
        bool good = false;
        const int v = f[i].toInt(&good);
        ok = ok && good;
        return v;
    };
    const auto real = [&](int i) {
        bool good = false;
        const double v = f[i].toDouble(&good);
        ok = ok && good;
        return v;
    };
    DrawnState d;
    // Brace initialisation runs left to right, so fields 0 to 3 are read in order.
    d.geometry = {integer(0), integer(1), integer(2) != 0, integer(3) != 0};
    if (integer(4) != 0)
        d.preset = dicom::Window{real(5), real(6)};
    d.adjust.contrast = integer(7);
    d.adjust.offsets = {integer(8), integer(9), integer(10)};
    if (!ok)
        return std::nullopt;
    return d;
}

} // namespace

FullGeometry applyGeometryOp(FullGeometry g, GeometryOp op)
{
    // The screen shows R^turns(M^mirrored(frame)); a horizontal flip F after R^t is R^-t after F,
    // and a vertical flip is a half turn after a horizontal one.
    switch (op) {
    case GeometryOp::RotateLeft:
        // turns counts counter-clockwise quarter turns, since renderFull applies them with
        // rotateLeft. Adding 3 in RotateRight is minus one modulo 4.
        g.turns = (g.turns + 1) % 4;
        break;
    case GeometryOp::RotateRight:
        g.turns = (g.turns + 3) % 4;
        break;
    case GeometryOp::FlipHorizontal:
        // Moving the mirror in front of the turns negates them. For example, turns 1 becomes 3 and
        // mirrored flips.
        g.turns = (4 - g.turns) % 4;
        g.mirrored = !g.mirrored;
        break;
    case GeometryOp::FlipVertical:
        // (6 - t) % 4 is 2 - t modulo 4: the half turn added to the negated turns. Turns 0 becomes
        // 2, and turns 3 becomes 3.
        g.turns = (6 - g.turns) % 4;
        g.mirrored = !g.mirrored;
        break;
    case GeometryOp::Negative:
        g.negative = !g.negative;
        break;
    }
    return g;
}

// Spreads each value about mid-gray 127.5 by the contrast factor, then adds the offset, rounds and
// clamps to 0..255. With contrast 64 (factor 2) and offset 10, 100 maps to 82.5, which rounds to
// 83, and 200 maps to 282.5, which clamps to 255.
std::array<uchar, 256> displayLut(int contrast, int offset)
{
    // Contrast doubles the spread every 64 steps; it has no upper bound because dragging
    // builds it up without limit, and the exponential keeps every value meaningful.
    const double factor = std::exp2(double(contrast) / 64.0);
    std::array<uchar, 256> lut{};
    for (int v = 0; v < 256; ++v) {
        const double out = (double(v) - 127.5) * factor + 127.5 + double(offset);
        lut[size_t(v)] = uchar(std::clamp(std::lround(out), 0L, 255L));
    }
    return lut;
}

// Returns the input itself when there is nothing to change. The three channels share the contrast
// but have their own offset tables.
QImage applyDisplayAdjust(const QImage& image, const DisplayAdjust& adjust)
{
    if (image.isNull() || adjust.isIdentity())
        return image;
    const auto lr = displayLut(adjust.contrast, adjust.offsets[0]);
    const auto lg = displayLut(adjust.contrast, adjust.offsets[1]);
    const auto lb = displayLut(adjust.contrast, adjust.offsets[2]);
    const int w = image.width();
    const int h = image.height();

    if (image.format() == QImage::Format_Grayscale8) {
        // With equal offsets, a gray image stays gray through one table. With unequal offsets it
        // becomes RGB32, because the channels now differ.
        if (adjust.offsets[0] == adjust.offsets[1] && adjust.offsets[1] == adjust.offsets[2]) {
            QImage out(w, h, QImage::Format_Grayscale8);
            if (out.isNull())
                return image; // shown unadjusted rather than not at all
            for (int y = 0; y < h; ++y) {
                const uchar* s = image.constScanLine(y);
                uchar* d = out.scanLine(y);
                for (int x = 0; x < w; ++x)
                    d[x] = lr[s[x]];
            }
            return out;
        }
        QImage out(w, h, QImage::Format_RGB32);
        if (out.isNull())
            return image;
        for (int y = 0; y < h; ++y) {
            const uchar* s = image.constScanLine(y);
            auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x)
                d[x] = qRgb(lr[s[x]], lg[s[x]], lb[s[x]]);
        }
        return out;
    }

    // Premultiplied and non-32-bit images are converted to straight ARGB32, so the tables see real
    // colour values. Alpha is copied through unchanged.
    const QImage src = image.depth() == 32 && image.format() != QImage::Format_ARGB32_Premultiplied
                           ? image
                           : image.convertToFormat(QImage::Format_ARGB32);
    QImage out(w, h, src.format());
    // If either image cannot be allocated, the input is shown unadjusted, as in the gray branch.
    if (src.isNull() || out.isNull())
        return image;
    for (int y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = s[x];
            d[x] = qRgba(lr[size_t(qRed(p))], lg[size_t(qGreen(p))], lb[size_t(qBlue(p))], qAlpha(p));
        }
    }
    return out;
}

ImageView::ImageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("ImageEnView1"));
    setAccessibleName(tr("Image"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Qt::black);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(false);
    // paintEvent fills the exposed rectangle black itself, so Qt need not clear the background
    // first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // The status line follows the pointer with no button held.
    viewport()->setMouseTracking(true);
    // Each quick picture restarts this single-shot timer, so the Lanczos refinement runs only once
    // 150 ms pass without a new drawing.
    m_refineTimer = new QTimer(this);
    m_refineTimer->setSingleShot(true);
    m_refineTimer->setInterval(150);
    connect(m_refineTimer, &QTimer::timeout, this, &ImageView::refineQuickPicture);
    m_ownPicture = new ScreenPicture(this);
    setPicture(m_ownPicture);
}

// Falls back to the view's own picture while m_picture is null.
ScreenPicture* ImageView::picture() const
{
    return m_picture ? m_picture.data() : m_ownPicture;
}

// Passing null goes back to the view's own picture. Only the old picture's connections to this
// view are removed.
void ImageView::setPicture(ScreenPicture* picture)
{
    if (!picture)
        picture = m_ownPicture;
    if (m_picture == picture)
        return;
    if (m_picture)
        disconnect(m_picture, nullptr, this, nullptr);
    m_picture = picture;
    connect(picture, &ScreenPicture::replaced, this, &ImageView::onPictureReplaced);
    connect(picture, &ScreenPicture::changed, this, &ImageView::onPictureChanged);
    // The picture given may already hold one; the view shows it as it would a new one.
    draw(picture->image());
}

void ImageView::setImage(const QImage& image)
{
    picture()->show(image);
}

void ImageView::onPictureReplaced()
{
    draw(picture()->image());
}

// Equal cache keys mean the picture holds the image this view already shows, so drawing it again
// is skipped.
void ImageView::onPictureChanged()
{
    // A tool's step on full data has been drawn already; the picture only took the drawing.
    if (picture()->image().cacheKey() != m_image.cacheKey())
        draw(picture()->image());
}

// Full data shown by this view is no longer on screen once the view is gone.
ImageView::~ImageView()
{
    if (m_full)
        dicom::clearShownPicture();
}

void ImageView::draw(const QImage& image)
{
    const QString key = image.text(QString::fromLatin1(dicom::kPictureKey));
    // The same full picture with a readable view tag is one of this view's own drawings, for
    // example a history step. Its state is adopted and the image is shown as it is, with no new
    // rendering.
    if (m_full && !key.isEmpty() && key == m_fullKey) {
        if (const std::optional<DrawnState> d = decodeState(image.text(QString::fromLatin1(kViewKey)))) {
            m_geometry = d->geometry;
            m_preset = d->preset;
            m_adjust = d->adjust;
            showRendered(image);
            publishShown();
            picture()->drawn(m_image);
            emit imageChanged();
            emit fullViewChanged();
            return;
        }
    }
    // Only a non-empty key is looked up on the shelf. Otherwise the image is shown as given.
    std::shared_ptr<const dicom::Picture> full = key.isEmpty() ? nullptr : dicom::PictureShelf::find(key);
    // Full data that is not of this picture's size is not its data.
    if (full && (full->width != image.width() || full->height != image.height()))
        full = nullptr;
    m_full = std::move(full);
    m_fullKey = m_full ? key : QString();
    // A new picture starts on frame 0, unturned and without a preset. The contrast and offsets in
    // m_adjust carry over.
    m_geometry = {};
    m_preset.reset();
    if (m_full) {
        m_image = QImage();
        renderFull();
        // renderFull asked for a delayed refinement. A newly shown picture is refined on the next
        // event-loop turn instead.
        m_quickNext = !m_image.isNull();
        m_refineLater = false;
        picture()->drawn(m_image);
        emit imageChanged();
        return;
    }
    dicom::clearShownPicture();
    putOnScreen(image, false);
    emit imageChanged();
}

void ImageView::clear()
{
    setImage(QImage());
}

// Takes the smaller ratio so the whole image fits. For example, a 1600×1000 image in an 800×600
// viewport gives min(0.5, 0.6) × 100 = 50. With no image, or an empty viewport, the current zoom
// is kept.
double ImageView::fitZoom() const
{
    if (m_image.isNull())
        return m_zoom;
    const QSize vp = viewport()->size();
    if (vp.isEmpty())
        return m_zoom;
    const double zx = double(vp.width()) / double(m_image.width());
    const double zy = double(vp.height()) / double(m_image.height());
    return std::min(zx, zy) * 100.0;
}

void ImageView::fit()
{
    applyZoom(fitZoom());
}

// While auto fit is on, the requested percent is ignored.
void ImageView::setZoom(double percent)
{
    applyZoom(m_autoFit ? fitZoom() : percent);
}

// Only stores the flag. The fit itself happens at the next resize, image, settings change or
// setZoom.
void ImageView::setAutoFit(bool on)
{
    m_autoFit = on;
}

QSize ImageView::scaledSize() const
{
    if (m_image.isNull())
        return {};
    // Each side is rounded and kept at least 1 pixel. For example, 512 at 33.3 % gives 170.
    const double z = m_zoom / 100.0;
    return {std::max(1, int(std::lround(m_image.width() * z))),
            std::max(1, int(std::lround(m_image.height() * z)))};
}

// The same zoom still refreshes the scroll ranges, since the viewport may have changed size.
void ImageView::applyZoom(double percent)
{
    percent = std::max(percent, kMinZoom);
    if (percent == m_zoom) {
        updateScrollBars();
        return;
    }
    // Keep the image point under the view centre where it is.
    const QSize before = scaledSize();
    const QSize vp = viewport()->size();
    double cx = 0.5, cy = 0.5;
    if (!before.isEmpty()) {
        const QPoint origin = imageOrigin();
        // The fraction of the image under the viewport centre. With an 800-wide viewport, origin x
        // -200 and a width of 1600, cx = 600 / 1600 = 0.375.
        cx = std::clamp((vp.width() / 2.0 - origin.x()) / before.width(), 0.0, 1.0);
        cy = std::clamp((vp.height() / 2.0 - origin.y()) / before.height(), 0.0, 1.0);
    }
    m_zoom = percent;
    // The ranges must grow before the new values are set, or the scroll bars would clamp them to
    // the old range. Continuing the example at double zoom: 0.375 × 3200 − 400 = 800.
    updateScrollBars();
    const QSize after = scaledSize();
    if (!after.isEmpty()) {
        horizontalScrollBar()->setValue(int(std::lround(cx * after.width() - vp.width() / 2.0)));
        verticalScrollBar()->setValue(int(std::lround(cy * after.height() - vp.height() / 2.0)));
    }
    viewport()->update();
    emit zoomChanged(m_zoom);
}

void ImageView::updateScrollBars()
{
    const QSize s = scaledSize();
    const QSize vp = viewport()->size();
    // The range is how far the scaled image exceeds the viewport. It is 0 when the image is
    // smaller, and imageOrigin then centres it. One single step is a twentieth of the view.
    horizontalScrollBar()->setRange(0, std::max(0, s.width() - vp.width()));
    horizontalScrollBar()->setPageStep(std::max(1, vp.width()));
    horizontalScrollBar()->setSingleStep(std::max(1, vp.width() / 20));
    verticalScrollBar()->setRange(0, std::max(0, s.height() - vp.height()));
    verticalScrollBar()->setPageStep(std::max(1, vp.height()));
    verticalScrollBar()->setSingleStep(std::max(1, vp.height() / 20));
}

void ImageView::setMouseMode(MouseMode mode)
{
    m_mouseMode = mode;
}

void ImageView::setViewCursor(const QCursor& cursor)
{
    // Kept so the end of a pan can put this cursor back in place of the closed hand.
    m_viewCursor = cursor;
    viewport()->setCursor(cursor);
}

void ImageView::setContrast(int contrast)
{
    // An unchanged value returns early, with no re-render and no repaint.
    if (m_adjust.contrast == contrast)
        return;
    m_adjust.contrast = contrast;
    displaySettingsChanged();
}

void ImageView::setChannelOffsets(int red, int green, int blue)
{
    const std::array<int, 3> o{red, green, blue};
    if (m_adjust.offsets == o)
        return;
    m_adjust.offsets = o;
    displaySettingsChanged();
}

// For full data, contrast and offsets are part of the window, so the data is drawn again.
// Otherwise only the pixmap is rebuilt from the cached scaling, because ensureCache applies the
// adjustment after scaling.
void ImageView::displaySettingsChanged()
{
    if (m_full) {
        renderFull();
        return;
    }
    m_pixmapValid = false;
    if (m_autoFit)
        fit();
    viewport()->update();
}

// The base window, or the chosen preset, moved by the contrast and the first offset, which serves
// as brightness. It is nullopt without full data or while the VOI LUT draws the picture.
std::optional<dicom::Window> ImageView::shownWindow() const
{
    if (!m_full || showsVoiLut())
        return std::nullopt;
    return dicom::trackWindow(*m_full, m_preset.value_or(dicom::baseWindow(*m_full)), m_adjust.contrast,
                              m_adjust.offsets[0]);
}

bool ImageView::showsVoiLut() const
{
    return m_full &&
           dicom::drawsThroughVoiLut(*m_full, m_preset.has_value(), m_adjust.contrast, m_adjust.offsets[0]);
}

bool ImageView::renderFull()
{
    if (!m_full)
        return false;
    // The frame is held within the data's frames.
    const int frame = std::clamp(m_geometry.frame, 0, std::max(0, m_full->frames - 1));
    // A window is always present in this branch, because shownWindow is empty only when
    // showsVoiLut holds or there is no data.
    QImage drawn = showsVoiLut() ? dicom::renderVoiLut(*m_full, frame)
                                 : dicom::renderWindow(*m_full, frame, *shownWindow());
    // The order mirror, then turns, then negative matches the screen model in applyGeometryOp.
    // Three left turns are done as one right turn.
    if (m_geometry.mirrored)
        drawn = imageops::flipHorizontal(drawn);
    if (m_geometry.turns == 3)
        drawn = imageops::rotateRight(drawn);
    else
        for (int i = 0; i < m_geometry.turns; ++i)
            drawn = imageops::rotateLeft(drawn);
    if (m_geometry.negative)
        drawn = imageops::negative(drawn);
    // The drawing failed, so the previous picture stays on screen and false tells applyGeometry to
    // undo its step.
    if (drawn.isNull()) {
        qWarning("full-depth picture not drawn: no memory for it");
        return false;
    }
    // Both tags let draw recognise this drawing later and read its state back.
    drawn.setText(QString::fromLatin1(dicom::kPictureKey), m_fullKey);
    drawn.setText(QString::fromLatin1(kViewKey), encodeState({m_geometry, m_preset, m_adjust}));
    showRendered(drawn);
    publishShown();
    emit fullViewChanged();
    return true;
}

void ImageView::showRendered(const QImage& image)
{
    // While the tracks or a drag move the window, each new drawing shows its quick scaling; the
    // Lanczos picture follows once the window has stood still for a moment.
    putOnScreen(image, true);
}

void ImageView::putOnScreen(const QImage& image, bool refineLater)
{
    // Any new image drops the whole cache, so the next paint scales it afresh, quick first.
    m_image = normalisedForView(image);
    m_scaled = QImage();
    m_cacheRect = QRect();
    m_pixmapValid = false;
    m_cacheQuick = false;
    m_quickNext = !m_image.isNull();
    m_refineLater = refineLater;
    if (m_autoFit)
        fit();
    updateScrollBars();
    viewport()->update();
    picture()->drawn(m_image);
}

void ImageView::publishShown() const
{
    if (!m_full) {
        dicom::clearShownPicture();
        return;
    }
    // Records the shown picture's instance UID, frame and window, for use outside the view.
    dicom::setShownPicture({m_full->sopInstanceUid, m_geometry.frame, shownWindow()});
}

void ImageView::applyGeometry(GeometryOp op)
{
    if (!m_full)
        return;
    // A picture the memory could not hold leaves the shown one, and its geometry, as they were.
    const FullGeometry before = m_geometry;
    m_geometry = applyGeometryOp(m_geometry, op);
    if (!renderFull())
        m_geometry = before;
}

// Takes back only the frame and geometry of `rendered`. The current preset and adjustment stay. It
// is false for another picture's drawing or one without a readable tag.
bool ImageView::restoreGeometry(const QImage& rendered)
{
    if (!m_full || rendered.text(QString::fromLatin1(dicom::kPictureKey)) != m_fullKey)
        return false;
    const std::optional<DrawnState> d = decodeState(rendered.text(QString::fromLatin1(kViewKey)));
    if (!d)
        return false;
    m_geometry = d->geometry;
    renderFull();
    return true;
}

void ImageView::setPresetWindow(const std::optional<dicom::Window>& window)
{
    if (m_preset == window)
        return;
    m_preset = window;
    renderFull();
}

void ImageView::setFullWindow(const std::optional<dicom::Window>& preset, int contrast, int brightness)
{
    // Brightness goes into all three channel offsets alike.
    const std::array<int, 3> offsets{brightness, brightness, brightness};
    if (m_preset == preset && m_adjust.contrast == contrast && m_adjust.offsets == offsets)
        return;
    m_preset = preset;
    m_adjust.contrast = contrast;
    m_adjust.offsets = offsets;
    renderFull();
}

void ImageView::setFrame(int frame)
{
    if (!m_full)
        return;
    frame = std::clamp(frame, 0, m_full->frames - 1);
    if (frame == m_geometry.frame)
        return;
    m_geometry.frame = frame;
    renderFull();
}

// Scales the viewport point into m_image pixels. For full data, it then undoes the turns and the
// mirror to reach the frame's own pixel. The negative flag does not move pixels.
std::optional<QPoint> ImageView::dataPixelAt(const QPoint& viewportPos) const
{
    if (m_image.isNull())
        return std::nullopt;
    const QPoint origin = imageOrigin();
    const QSize s = scaledSize();
    const double fx = double(viewportPos.x() - origin.x()) * m_image.width() / s.width();
    const double fy = double(viewportPos.y() - origin.y()) * m_image.height() / s.height();
    if (fx < 0 || fy < 0 || fx >= m_image.width() || fy >= m_image.height())
        return std::nullopt;
    int x = int(fx), y = int(fy);
    if (!m_full)
        return QPoint(x, y);
    // Back through the quarter turns: a counter-clockwise turn put the source's (x, y) of a
    // W-wide picture at (y, W - 1 - x), W being the height of what it made.
    int w = m_image.width(), h = m_image.height();
    for (int i = 0; i < m_geometry.turns; ++i) {
        // One undone turn: a 300×200 drawing made by one left turn of 200×300 data maps (10, 5) to
        // (199 − 5, 10) = (194, 10).
        const int sx = h - 1 - y, sy = x;
        x = sx;
        y = sy;
        std::swap(w, h);
    }
    if (m_geometry.mirrored)
        x = w - 1 - x;
    return QPoint(x, y);
}

std::optional<double> ImageView::valueAt(const QPoint& viewportPos) const
{
    if (!m_full)
        return std::nullopt;
    const std::optional<QPoint> p = dataPixelAt(viewportPos);
    if (!p)
        return std::nullopt;
    // This is the frame's value at that pixel, not the displayed gray.
    return m_full->valueAt(p->x(), p->y(), m_geometry.frame);
}

QPoint ImageView::imageOrigin() const
{
    const QSize s = scaledSize();
    const QSize vp = viewport()->size();
    // On an axis where the image is smaller than the viewport it is centred; otherwise it is
    // shifted by the scroll value.
    const int x = s.width() < vp.width() ? (vp.width() - s.width()) / 2 : -horizontalScrollBar()->value();
    const int y = s.height() < vp.height() ? (vp.height() - s.height()) / 2 : -verticalScrollBar()->value();
    return {x, y};
}

QRect ImageView::visibleRect() const
{
    if (m_image.isNull())
        return {};
    // The part of the scaled image inside the viewport, in scaled-image coordinates.
    return QRect(-imageOrigin(), viewport()->size()) & QRect(QPoint(0, 0), scaledSize());
}

void ImageView::ensureCache(const QRect& visible, bool quickAllowed)
{
    const QSize s = scaledSize();
    const qint64 key = m_image.cacheKey();
    // Rebuilds when there is no cache, the size or image changed, the visible part runs outside
    // the cached rectangle, or a quick picture must give way to a full one.
    if (m_scaled.isNull() || s != m_cacheSize || key != m_cacheKey || !m_cacheRect.contains(visible) ||
        (m_cacheQuick && !quickAllowed)) {
        // Quick scaling is used once per new drawing, and only when there is scaling to do.
        const bool quick = quickAllowed && m_quickNext && s != m_image.size();
        m_quickNext = false;
        if (quick) {
            // Just what is visible: the Lanczos picture follows at once and brings the margin.
            m_scaled = quickResample(m_image, s, visible);
            m_cacheRect = visible;
            // QTimer::start restarts a running timer, so each new drawing pushes the refinement
            // back.
            if (m_refineLater)
                m_refineTimer->start();
            else
                QTimer::singleShot(0, this, &ImageView::refineQuickPicture);
        } else {
            // A margin of a quarter view each way lets short pans reuse the picture.
            const QSize vp = viewport()->size();
            // For example, an 800×600 viewport adds 200 pixels on each side and 150 above and
            // below, clipped to the scaled image.
            const QRect region =
                visible.adjusted(-vp.width() / 4, -vp.height() / 4, vp.width() / 4, vp.height() / 4) &
                QRect(QPoint(0, 0), s);
            if (s == m_image.size())
                m_scaled = m_image.copy(region);
            else
                m_scaled = lanczosResample(m_image, s, region);
            m_cacheRect = region;
            // Counts only full-quality scalings, not quick ones.
            ++m_resampleCount;
        }
        m_cacheQuick = quick;
        m_cacheSize = s;
        m_cacheKey = key;
        m_pixmapValid = false;
    }
    if (!m_pixmapValid) {
        // Full data is drawn through its window already.
        m_pixmap = QPixmap::fromImage(m_full ? m_scaled : applyDisplayAdjust(m_scaled, m_adjust));
        m_pixmapValid = true;
    }
}

void ImageView::refineQuickPicture()
{
    // A cache already rebuilt at full quality needs nothing more.
    if (!m_cacheQuick)
        return; // replaced meanwhile (a zoom, a resize or another image)
    const QRect visible = visibleRect();
    if (visible.isEmpty())
        return;
    // Passing false forces the rebuild, because the cache is marked quick.
    ensureCache(visible, false);
    viewport()->update();
}

void ImageView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), Qt::black);
    const QRect visible = visibleRect();
    if (visible.isEmpty())
        return;
    ensureCache(visible, true);
    // The cache may cover only part of the image, so its offset is added to the origin.
    p.drawPixmap(imageOrigin() + m_cacheRect.topLeft(), m_pixmap);
}

// A viewport-sized snapshot with black around the image. Quick scaling is refused, so the snapshot
// is always at full quality.
QImage ImageView::renderVisible()
{
    QImage out(viewport()->size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    const QRect visible = visibleRect();
    if (visible.isEmpty() || out.isNull())
        return out;
    ensureCache(visible, false);
    QPainter p(&out);
    p.drawPixmap(imageOrigin() + m_cacheRect.topLeft(), m_pixmap);
    return out;
}

void ImageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_autoFit)
        fit();
    updateScrollBars();
}

// The deltas are not needed, because imageOrigin reads the scroll values at paint time.
void ImageView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    // Only a left press in Scroll mode starts a pan. It records the press position and both scroll
    // values.
    if (m_mouseMode == MouseMode::Scroll && event->button() == Qt::LeftButton) {
        m_panning = true;
        m_panStart = event->position().toPoint();
        m_panScroll = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    // Taken here so the moves of a drag keep coming to the view.
    event->accept();
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_panning && (event->buttons() & Qt::LeftButton)) {
        const QPoint d = event->position().toPoint() - m_panStart;
        // Measured from the press, not from the last move, so the image stays under the pointer.
        horizontalScrollBar()->setValue(m_panScroll.x() - d.x());
        verticalScrollBar()->setValue(m_panScroll.y() - d.y());
    }
    // Sent for every move, pan or not, with the arguments ImageTools::ImageEnView1MouseMove takes.
    emit mouseMoved(event->globalPosition().toPoint(), event->buttons(), event->modifiers());
    emit pointerMoved(event->position().toPoint());
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ImageView::wheelEvent(QWheelEvent* event)
{
    // The frames of a multi-frame picture are what the wheel walks; any other picture scrolls.
    if (m_full && m_full->frames > 1) {
        const int dy = event->angleDelta().y();
        if (dy != 0)
            setFrame(m_geometry.frame + (dy > 0 ? -1 : 1));
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

bool ImageView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        emit pointerMoved(QPoint(-1, -1));
    return QAbstractScrollArea::viewportEvent(event);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_panning && event->button() == Qt::LeftButton) {
        m_panning = false;
        // Restores the cursor from setViewCursor, not the default one.
        viewport()->setCursor(m_viewCursor);
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

} // namespace talma::viewer
