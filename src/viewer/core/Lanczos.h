#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

namespace talma::viewer {

// Lanczos-3 resampling, separable, in float. Handles 8-bit grayscale and 32-bit images
// (RGB32/ARGB32); other formats are converted to RGB32 first. Taps that fall outside the
// source are mirrored back into it, so flat areas stay flat up to the borders.

// The part `outRect` of `src` scaled to `scaledSize` (outRect in scaled coordinates). Only the
// source rows and columns that feed that part are read, so a deep zoom costs no more than the
// visible area.
QImage lanczosResample(const QImage& src, QSize scaledSize, const QRect& outRect);

// The whole image scaled to `size`.
QImage lanczosScale(const QImage& src, QSize size);

} // namespace talma::viewer
