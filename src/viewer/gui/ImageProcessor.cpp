#include "viewer/gui/ImageProcessor.h"

#include "viewer/core/ScreenPicture.h"
#include "viewer/gui/ImageView.h"

#include <algorithm>

namespace talma::viewer {

namespace imageops {

namespace {

QImage normalised(const QImage& src)
{
    switch (src.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return src;
    default:
        return src.convertToFormat(src.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
}

// Destination (dx, dy) takes source map(dx, dy); walked in tiles so both images stay in cache
// for the transposing reads of a 2000 x 2500 image.
template <typename Pixel, typename Map> void transposeCopy(const QImage& src, QImage& dst, Map map)
{
    constexpr int kTile = 64;
    const int w = dst.width();
    const int h = dst.height();
    for (int ty = 0; ty < h; ty += kTile) {
        for (int tx = 0; tx < w; tx += kTile) {
            const int yEnd = std::min(h, ty + kTile);
            const int xEnd = std::min(w, tx + kTile);
            for (int dy = ty; dy < yEnd; ++dy) {
                auto* d = reinterpret_cast<Pixel*>(dst.scanLine(dy));
                for (int dx = tx; dx < xEnd; ++dx) {
                    const QPoint s = map(dx, dy);
                    d[dx] = reinterpret_cast<const Pixel*>(src.constScanLine(s.y()))[s.x()];
                }
            }
        }
    }
}

// Source (x, y) goes to (y, W - 1 - x) when `left`, else to (H - 1 - y, x).
QImage quarterTurn(const QImage& in, bool left)
{
    if (in.isNull())
        return {};
    const QImage src = normalised(in);
    const int W = src.width();
    const int H = src.height();
    QImage dst(H, W, src.format());
    if (src.isNull() || dst.isNull())
        return {}; // no memory for a picture this size
    // Inverse maps: which source pixel lands on destination (dx, dy).
    auto leftMap = [W](int dx, int dy) { return QPoint(W - 1 - dy, dx); };
    auto rightMap = [H](int dx, int dy) { return QPoint(dy, H - 1 - dx); };
    if (src.depth() == 8) {
        if (left)
            transposeCopy<uchar>(src, dst, leftMap);
        else
            transposeCopy<uchar>(src, dst, rightMap);
    } else {
        if (left)
            transposeCopy<quint32>(src, dst, leftMap);
        else
            transposeCopy<quint32>(src, dst, rightMap);
    }
    dst.setDotsPerMeterX(src.dotsPerMeterY());
    dst.setDotsPerMeterY(src.dotsPerMeterX());
    return dst;
}

} // namespace

QImage rotateLeft(const QImage& src)
{
    return quarterTurn(src, true);
}

QImage rotateRight(const QImage& src)
{
    return quarterTurn(src, false);
}

QImage flipHorizontal(const QImage& src)
{
    return src.isNull() ? QImage() : normalised(src).mirrored(true, false);
}

QImage flipVertical(const QImage& src)
{
    return src.isNull() ? QImage() : normalised(src).mirrored(false, true);
}

QImage negative(const QImage& src)
{
    if (src.isNull())
        return {};
    QImage out = normalised(src).copy();
    if (!out.isNull())
        out.invertPixels(QImage::InvertRgb);
    return out;
}

} // namespace imageops

ImageProcessor::ImageProcessor(ImageView* view, QObject* parent)
    : QObject(parent ? parent : view), m_view(view)
{
    setObjectName(QStringLiteral("ImageEnProc1"));
}

void ImageProcessor::apply(QImage (*op)(const QImage&), std::initializer_list<GeometryOp> full)
{
    if (!m_view || !m_view->hasImage())
        return;
    if (m_view->hasFullPicture()) {
        // The tools act on the full data: the view draws it anew through the window in force.
        // The copy is the view's own drawing, which names the geometry it was drawn with.
        const QImage before = m_view->image();
        m_applying = true;
        for (GeometryOp g : full)
            m_view->applyGeometry(g);
        m_view->picture()->applyTool(before, m_view->image());
        m_applying = false;
        return;
    }
    const QImage result = op(m_view->image());
    // A picture the memory could not hold leaves the shown one as it was.
    if (result.isNull()) {
        qWarning("image operation skipped: no memory for its result");
        return;
    }
    m_applying = true;
    m_view->picture()->applyTool(m_view->image(), result);
    m_applying = false;
}

bool ImageProcessor::rotate(int degrees)
{
    const int turns = ((degrees % 360) + 360) % 360;
    if (turns % 90 != 0)
        return false;
    switch (turns) {
    case 90:
        apply(&imageops::rotateLeft, {GeometryOp::RotateLeft});
        break;
    case 180:
        apply([](const QImage& i) { return imageops::rotateLeft(imageops::rotateLeft(i)); },
              {GeometryOp::RotateLeft, GeometryOp::RotateLeft});
        break;
    case 270:
        apply(&imageops::rotateRight, {GeometryOp::RotateRight});
        break;
    default:
        // A full turn still counts as an operation: the copy is taken as for any other.
        apply([](const QImage& i) { return i; }, {});
        break;
    }
    return true;
}

void ImageProcessor::flipHorizontal()
{
    apply(&imageops::flipHorizontal, {GeometryOp::FlipHorizontal});
}

void ImageProcessor::flipVertical()
{
    apply(&imageops::flipVertical, {GeometryOp::FlipVertical});
}

void ImageProcessor::negative()
{
    apply(&imageops::negative, {GeometryOp::Negative});
}

bool ImageProcessor::canUndo() const
{
    return m_view && m_view->picture()->canUndo();
}

const QImage& ImageProcessor::undoCopy() const
{
    static const QImage none;
    return m_view ? m_view->picture()->undoCopy() : none;
}

void ImageProcessor::undo()
{
    if (!canUndo())
        return;
    ScreenPicture* picture = m_view->picture();
    const QImage copy = picture->undoCopy();
    m_applying = true;
    // The copy of full data brings back its geometry; the window stays as the tracks set it, as
    // contrast and brightness are never undone.
    if (m_view->restoreGeometry(copy))
        picture->restore(m_view->image());
    else
        picture->restore(copy);
    m_applying = false;
}

} // namespace talma::viewer
