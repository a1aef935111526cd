#include "viewer/core/Lanczos.h"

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

// Index k mirrored into [0, len) about the border pixels, without repeating them
// (-1 -> 1, len -> len - 2): patterns run on past the border as they were, so a fine
// checkerboard stays balanced up to the edges.
int mirrored(int k, int len)
{
    if (len == 1)
        return 0;
    const int period = 2 * (len - 1);
    k %= period;
    if (k < 0)
        k += period;
    return k < len ? k : period - k;
}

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
    std::vector<double> w;
    for (int i = 0; i < n; ++i) {
        // Pixel k covers [k, k+1) in source units; its centre is k + 0.5.
        const double centre = (double(o0 + i) + 0.5) / scale;
        const int lo = int(std::floor(centre - support));
        const int hi = int(std::ceil(centre + support));
        // Taps beyond the border fold onto their mirror pixels, so the taps of every output
        // stay one contiguous run of source pixels.
        const int first = std::max(0, std::min(lo, srcLen - 1));
        const int last = std::min(srcLen - 1, std::max(hi - 1, 0));
        int runFirst = last, runLast = first;
        w.assign(size_t(last - first + 1), 0.0);
        double sum = 0.0;
        for (int k = lo; k < hi; ++k) {
            const double weight = lanczos3((double(k) + 0.5 - centre) * filterScale);
            if (weight == 0.0)
                continue;
            const int m = mirrored(k, srcLen);
            w[size_t(m - first)] += weight;
            sum += weight;
            runFirst = std::min(runFirst, m);
            runLast = std::max(runLast, m);
        }
        if (runFirst > runLast || std::abs(sum) < 1e-12 || runLast - runFirst + 1 > t.stride) {
            // Degenerate (cannot happen for sane sizes): nearest pixel.
            const int k = std::clamp(int(centre), 0, srcLen - 1);
            t.first[size_t(i)] = k;
            t.count[size_t(i)] = 1;
            t.weights[size_t(i) * size_t(t.stride)] = 1.0f;
        } else {
            t.first[size_t(i)] = runFirst;
            t.count[size_t(i)] = runLast - runFirst + 1;
            for (int k = runFirst; k <= runLast; ++k)
                t.weights[size_t(i) * size_t(t.stride) + size_t(k - runFirst)] =
                    float(w[size_t(k - first)] / sum);
        }
        t.minSrc = std::min(t.minSrc, t.first[size_t(i)]);
        t.endSrc = std::max(t.endSrc, t.first[size_t(i)] + t.count[size_t(i)]);
    }
    return t;
}

constexpr int kLanes = 8;

int roundUp(int n, int m)
{
    return (n + m - 1) / m * m;
}

// The two hot loops are plain loops written so the compiler can vectorise them: lane-wise
// accumulators, no aliasing. GCC only does that at -O3, and with AVX2 when the processor has
// it, so they get those settings of their own. The clones' resolver runs while the program is
// loaded, before ThreadSanitizer has started, and crashes in a build with it: that build goes
// without the clones.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) &&                 \
    !defined(__SANITIZE_THREAD__)
#define TALMA_HOT __attribute__((optimize("O3"), target_clones("avx2", "default")))
#elif defined(__GNUC__) && !defined(__clang__)
#define TALMA_HOT __attribute__((optimize("O3")))
#else
#define TALMA_HOT
#endif

// One weighted source row added to the accumulator row (vertical pass).
TALMA_HOT void accumulateRow(float* __restrict acc, const uchar* __restrict src, float w, int len)
{
    for (int i = 0; i < len; ++i)
        acc[i] += w * float(src[i]);
}

inline uchar toByte(float v)
{
    return uchar(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

// One output row from the vertically filtered row (horizontal pass). Each pixel is a dot
// product of `count[ox]` floats (a multiple of 8) with weights laid out per element (each
// weight repeated for every channel) and zero-padded, folded to 8 lanes: lane l sums the
// elements whose index is l modulo 8, so with 4 interleaved channels lanes l and l + 4 belong
// to channel l.
TALMA_HOT void filterRow(const float* __restrict row, const float* __restrict weights,
                         const int* __restrict first, const int* __restrict count, int stride, int outW,
                         int ch, uchar* __restrict out)
{
    for (int ox = 0; ox < outW; ++ox) {
        const float* s = row + first[ox];
        const float* w = weights + size_t(ox) * size_t(stride);
        float acc[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int j = 0; j < count[ox]; j += kLanes)
            for (int l = 0; l < kLanes; ++l)
                acc[l] += s[j + l] * w[j + l];
        if (ch == 1) {
            out[ox] =
                toByte(((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7])));
        } else {
            for (int c = 0; c < 4; ++c)
                out[size_t(ox) * 4 + size_t(c)] = toByte(acc[c] + acc[c + 4]);
        }
    }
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
        if (src.isNull())
            return {}; // no memory for the copy
    }
    const bool gray = src.format() == QImage::Format_Grayscale8;
    const int ch = gray ? 1 : 4;

    const Taps tx = computeTaps(src.width(), scaledSize.width(), outRect.left(), outRect.right() + 1);
    const Taps ty = computeTaps(src.height(), scaledSize.height(), outRect.top(), outRect.bottom() + 1);
    const int outW = outRect.width();
    const int outH = outRect.height();

    // Horizontal weights per element, zero-padded to whole vectors; padded reads past a
    // pixel's taps contribute nothing.
    const int colFirst = tx.minSrc;
    const int rowLen = (tx.endSrc - tx.minSrc) * ch;
    const int expStride = roundUp(tx.stride * ch, kLanes);
    std::vector<float> expWeights(size_t(outW) * size_t(expStride), 0.0f);
    std::vector<int> expFirst(static_cast<size_t>(outW));
    std::vector<int> expCount(static_cast<size_t>(outW));
    for (int ox = 0; ox < outW; ++ox) {
        const float* w = tx.weights.data() + size_t(ox) * size_t(tx.stride);
        float* e = expWeights.data() + size_t(ox) * size_t(expStride);
        for (int k = 0; k < tx.count[size_t(ox)]; ++k)
            for (int c = 0; c < ch; ++c)
                e[k * ch + c] = w[k];
        expFirst[size_t(ox)] = (tx.first[size_t(ox)] - colFirst) * ch;
        expCount[size_t(ox)] = roundUp(tx.count[size_t(ox)] * ch, kLanes);
    }

    // Row by row: the vertical pass runs along whole source rows (only the columns the
    // horizontal taps read) into one float row that stays in cache, and the horizontal pass
    // turns it into the output row at once.
    std::vector<float> row(size_t(rowLen) + size_t(expStride), 0.0f);
    QImage dst(outW, outH, gray ? QImage::Format_Grayscale8 : src.format());
    if (dst.isNull())
        return {};
    for (int oy = 0; oy < outH; ++oy) {
        std::fill(row.begin(), row.begin() + rowLen, 0.0f);
        const float* w = ty.weights.data() + size_t(oy) * size_t(ty.stride);
        for (int k = 0; k < ty.count[size_t(oy)]; ++k) {
            const uchar* s = src.constScanLine(ty.first[size_t(oy)] + k) + size_t(colFirst) * size_t(ch);
            accumulateRow(row.data(), s, w[k], rowLen);
        }
        filterRow(row.data(), expWeights.data(), expFirst.data(), expCount.data(), expStride, outW, ch,
                  dst.scanLine(oy));
    }
    return dst;
}

QImage lanczosScale(const QImage& src, QSize size)
{
    return lanczosResample(src, size, QRect(QPoint(0, 0), size));
}

} // namespace talma::viewer
