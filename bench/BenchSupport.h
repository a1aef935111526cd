#pragma once

// What the benches share: medians, the pictures they serve and the curl floor they measure
// against.

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace talma::bench {

inline double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// Smooth anatomy-like shading with grain, so the JPEG is as large as a real radiograph's. `shift`
// moves the ribs, so pictures of one study differ.
inline QImage radiograph(int width, int height, quint32 seed, int shift = 0)
{
    QImage img(width, height, QImage::Format_Grayscale8);
    QRandomGenerator rng(seed);
    for (int y = 0; y < height; ++y) {
        uchar* line = img.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double dx = (x - width / 2.0) / width, dy = (y - height / 2.0) / height;
            const double body = 170.0 * std::exp(-(dx * dx * 9 + dy * dy * 3));
            const double ribs = 25.0 * std::sin((y + shift) / 37.0) * std::exp(-dx * dx * 30);
            const int v = int(body + ribs) + int(rng.bounded(24u)) - 12;
            line[x] = uchar(std::clamp(v, 0, 255));
        }
    }
    return img;
}

inline QByteArray jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "JPG", quality);
    return bytes;
}

// The floor of a parallel fetch: the curl program fetching `urls` six at a time, in ms.
inline double curlParallelMs(const QStringList& urls, int timeoutMs = 120000)
{
    QStringList args{QStringLiteral("-s"), QStringLiteral("--fail"), QStringLiteral("--parallel"),
                     QStringLiteral("--parallel-max"), QStringLiteral("6")};
    for (const QString& u : urls)
        args << QStringLiteral("-o") << QStringLiteral("/dev/null") << u;
    QElapsedTimer t;
    t.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForFinished(timeoutMs)) {
        curl.kill();
        curl.waitForFinished(1000);
    }
    return t.nsecsElapsed() / 1e6;
}

} // namespace talma::bench
