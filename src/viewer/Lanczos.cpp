#include "viewer/Lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace talma::viewer {

namespace {

constexpr double kRadius = 3.0;

double lanczos3(double x)
{
    x = std::abs(x);
    if (x < 1e-12)
        return 1.0;
    if (x >= kRadius)
        return 0.0;
    const double px = std::numbers::pi * x;
    return kRadius * std::sin(px) * std::sin(px / kRadius) / (px * px);
}

// Filter taps of one axis for the outputs [o0, o1): per output the first source index, the
// number of taps and their normalised weights (fixed stride).
struct Taps
{
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;
    int stride = 0;
    int minSrc = 0; // lowest source index read
    int endSrc = 0; // one past the highest
};

Taps computeTaps(int srcLen, int dstLen, int o0, int o1)
{
    const double scale = double(dstLen) / double(srcLen);
    // Shrinking widens the kernel so every source pixel contributes (no aliasing).
    const double filterScale = std::min(scale, 1.0);
    const double support = kRadius / filterScale;
    Taps t;
    t.stride = int(std::ceil(support)) * 2 + 2;
    const int n = o1 - o0;
    t.first.resize(size_t(n));
    t.count.resize(size_t(n));
    t.weights.assign(size_t(n) * size_t(t.stride), 0.0f);
    t.minSrc = srcLen;
    t.endSrc = 0;
    std::vector<double> w(size_t(t.stride));
    for (int i = 0; i < n; ++i) {
        // Pixel k covers [k, k+1) in source units; its centre is k + 0.5.
        const double centre = (double(o0 + i) + 0.5) / scale;
        const int lo = std::max(0, int(std::floor(centre - support)));
        const int hi = std::min(srcLen, int(std::ceil(centre + support)));
        double sum = 0.0;
        int cnt = 0;
        for (int k = lo; k < hi && cnt < t.stride; ++k, ++cnt) {
            w[size_t(cnt)] = lanczos3((double(k) + 0.5 - centre) * filterScale);
            sum += w[size_t(cnt)];
        }
        if (cnt == 0 || std::abs(sum) < 1e-12) {
            // Degenerate (cannot happen for sane sizes): nearest pixel.
            const int k = std::clamp(int(centre), 0, srcLen - 1);
            t.first[size_t(i)] = k;
            t.count[size_t(i)] = 1;
            t.weights[size_t(i) * size_t(t.stride)] = 1.0f;
        } else {
            t.first[size_t(i)] = lo;
            t.count[size_t(i)] = cnt;
            for (int c = 0; c < cnt; ++c)
                t.weights[size_t(i) * size_t(t.stride) + size_t(c)] = float(w[size_t(c)] / sum);
        }
        t.minSrc = std::min(t.minSrc, t.first[size_t(i)]);
        t.endSrc = std::max(t.endSrc, t.first[size_t(i)] + t.count[size_t(i)]);
    }
    return t;
}

// The hot loop: one weighted source row added to an accumulator row. Kept free of aliasing
// between the two so the compiler can vectorise it.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
void accumulateRow(float* __restrict acc, const uchar* __restrict src, float w, int len)
{
    for (int i = 0; i < len; ++i)
        acc[i] += w * float(src[i]);
}

inline uchar toByte(float v)
{
    return uchar(std::clamp(int(std::lround(v)), 0, 255));
}

} // namespace

QImage lanczosResample(const QImage& srcIn, QSize scaledSize, const QRect& outRectIn)
{
    if (srcIn.isNull() || scaledSize.isEmpty())
        return {};
    const QRect outRect = outRectIn & QRect(QPoint(0, 0), scaledSize);
    if (outRect.isEmpty())
        return {};

    QImage src = srcIn;
    switch (src.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        break;
    default:
        src = src.convertToFormat(QImage::Format_RGB32);
    }
    const bool gray = src.format() == QImage::Format_Grayscale8;
    const int ch = gray ? 1 : 4;

    const Taps tx = computeTaps(src.width(), scaledSize.width(), outRect.left(), outRect.right() + 1);
    const Taps ty = computeTaps(src.height(), scaledSize.height(), outRect.top(), outRect.bottom() + 1);
    const int outW = outRect.width();
    const int outH = outRect.height();

    // Vertical pass first: it runs along whole rows (vectorisable) and already cuts the row
    // count down to the output's; only the source columns the horizontal taps read are kept.
    const int colFirst = tx.minSrc;
    const int rowLen = (tx.endSrc - tx.minSrc) * ch;
    std::vector<float> tmp(size_t(outH) * size_t(rowLen), 0.0f);
    for (int oy = 0; oy < outH; ++oy) {
        float* acc = tmp.data() + size_t(oy) * size_t(rowLen);
        const float* w = ty.weights.data() + size_t(oy) * size_t(ty.stride);
        for (int k = 0; k < ty.count[size_t(oy)]; ++k) {
            const uchar* s = src.constScanLine(ty.first[size_t(oy)] + k) + size_t(colFirst) * size_t(ch);
            accumulateRow(acc, s, w[k], rowLen);
        }
    }

    QImage dst(outW, outH, gray ? QImage::Format_Grayscale8 : src.format());
    for (int oy = 0; oy < outH; ++oy) {
        const float* row = tmp.data() + size_t(oy) * size_t(rowLen);
        uchar* d = dst.scanLine(oy);
        for (int ox = 0; ox < outW; ++ox) {
            const float* w = tx.weights.data() + size_t(ox) * size_t(tx.stride);
            const int cnt = tx.count[size_t(ox)];
            const float* s = row + size_t(tx.first[size_t(ox)] - colFirst) * size_t(ch);
            if (gray) {
                float sum = 0.0f;
                for (int k = 0; k < cnt; ++k)
                    sum += w[k] * s[k];
                d[ox] = toByte(sum);
            } else {
                float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
                for (int k = 0; k < cnt; ++k) {
                    const float* p = s + size_t(k) * 4;
                    s0 += w[k] * p[0];
                    s1 += w[k] * p[1];
                    s2 += w[k] * p[2];
                    s3 += w[k] * p[3];
                }
                uchar* q = d + size_t(ox) * 4;
                q[0] = toByte(s0);
                q[1] = toByte(s1);
                q[2] = toByte(s2);
                q[3] = toByte(s3);
            }
        }
    }
    return dst;
}

QImage lanczosScale(const QImage& src, QSize size)
{
    return lanczosResample(src, size, QRect(QPoint(0, 0), size));
}

} // namespace talma::viewer
