#pragma once

// What the benches share: the reading session they drive, medians, the pictures they serve and the
// curl floor they measure against.

#include "data/Context.h"
#include "data/DataModule.h"
#include "data/Session.h"
#include "data/Settings.h"
#include "data/WebClient.h"

#include <QBuffer>
#include <QCommandLineOption>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace talma::bench {

// A reading session as the program holds one after login: the data module on `settings`, the web
// client, the bench's radiologist and the context over them.
struct BenchSession
{
    explicit BenchSession(const Settings& s) : settings(s), dm(settings), web(settings.webBase()) {}

    // Connects the data module; false, with the reason on stderr under the bench's name, when the
    // database does not answer.
    bool connect(const char* bench)
    {
        if (dm.connectToServer())
            return true;
        std::fprintf(stderr, "%s: database: %s\n", bench, qPrintable(dm.connectError()));
        return false;
    }

    Settings settings;
    TDataModule1 dm;
    WebClient web;
    Session session{QStringLiteral("17"), QStringLiteral("Dr Bench"), QStringLiteral("bench"),
                    QStringLiteral("Radiologist"), true};
    Context ctx{settings, dm, web, session};
};

// --short: the bench's whole path once, with its own checks and no figure judged, so that the
// suite notices a bench that no longer runs.
inline QCommandLineOption shortOption()
{
    return {QStringLiteral("short"), QStringLiteral("Run every path once with its checks; judge no figure.")};
}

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

// The floor of a parallel fetch: the curl program fetching `urls` six at a time, in ms. A fetch
// that failed (a refused name, a cut connection, a timeout) is no floor: NaN, and the reason on
// stderr, so that no ratio is printed against the time curl took to give up.
inline double curlParallelMs(const QStringList& urls, int timeoutMs = 120000)
{
    QStringList args{QStringLiteral("-s"),
                     QStringLiteral("-S"),
                     QStringLiteral("--fail"),
                     QStringLiteral("--parallel"),
                     QStringLiteral("--parallel-max"),
                     QStringLiteral("6")};
    for (const QString& u : urls)
        args << QStringLiteral("-o") << QStringLiteral("/dev/null") << u;
    QElapsedTimer t;
    t.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    const bool finished = curl.waitForFinished(timeoutMs);
    const double ms = t.nsecsElapsed() / 1e6;
    if (!finished) {
        curl.kill();
        curl.waitForFinished(1000);
    }
    if (!finished || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl floor: %s (exit %d): %s\n", finished ? "failed" : "timed out",
                     curl.exitCode(), curl.readAllStandardError().trimmed().constData());
        return std::nan("");
    }
    return ms;
}

} // namespace talma::bench
