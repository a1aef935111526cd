// Study loading in the viewer window against the reference web server on loopback, for studies of
// 1, 20 and 100 images of radiograph size:
//   - time from BTDisplayClick to the full-size image painted in the view,
//   - time to the complete thumbnail strip (from the click, and from the painted full image),
//   - peak resident memory of the run (VmHWM, reset before each study size).
// Floors measured in the same run: one plain GET of the same full-size image plus its JPEG decode
// (the faster of two back to back), and curl fetching the same thumbnails six at a time.
//
//   bench-viewer [--runs N (31)] [--sizes 1,20,100]
//
// Needs the service stack (services/stack.sh start).

#include "common/TestEnv.h"
#include "data/DataModule.h"
#include "data/ReadingState.h"
#include "data/Session.h"
#include "data/WebClient.h"
#include "ui/Dialogs.h"
#include "viewer/gui/ImageView.h"
#include "viewer/core/StudyLoader.h"
#include "viewer/gui/TForm1.h"
#include "viewer/gui/ThumbnailStrip.h"
#include "worklist/core/WorklistList.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace talma;

namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 2500;

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// Smooth anatomy-like shading with grain, so the JPEG is as large as a real radiograph's.
QImage radiograph(int width, int height, quint32 seed)
{
    QImage img(width, height, QImage::Format_Grayscale8);
    QRandomGenerator rng(seed);
    for (int y = 0; y < height; ++y) {
        uchar* line = img.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double dx = (x - width / 2.0) / width, dy = (y - height / 2.0) / height;
            const double body = 170.0 * std::exp(-(dx * dx * 9 + dy * dy * 3));
            const double ribs = 25.0 * std::sin(y / 37.0) * std::exp(-dx * dx * 30);
            const int v = int(body + ribs) + int(rng.bounded(24u)) - 12;
            line[x] = uchar(std::clamp(v, 0, 255));
        }
    }
    return img;
}

QByteArray jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "JPG", quality);
    return bytes;
}

qint64 vmHwmKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

void resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Notes the first paint of the view after it got a picture.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(viewer::ImageView* view) : m_view(view) { view->viewport()->installEventFilter(this); }
    void arm(const QElapsedTimer* clock)
    {
        m_clock = clock;
        m_paintedAt.reset();
    }
    std::optional<double> paintedAt() const { return m_paintedAt; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && m_clock && !m_paintedAt && m_view->hasImage()) {
            // Let the view paint first (inside this same paint pass), then stop the clock.
            m_view->viewport()->removeEventFilter(this);
            QCoreApplication::sendEvent(o, e);
            m_paintedAt = m_clock->nsecsElapsed() / 1e6;
            m_view->viewport()->installEventFilter(this);
            return true;
        }
        return QObject::eventFilter(o, e);
    }

private:
    viewer::ImageView* m_view;
    const QElapsedTimer* m_clock = nullptr;
    std::optional<double> m_paintedAt;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    // Other work on the machine moves single loads by several milliseconds; the median of this
    // many loads stays put from one run of the bench to the next.
    args.addOption({QStringLiteral("runs"), QStringLiteral("Loads per study size (median shown)."), QStringLiteral("n"),
                    QStringLiteral("31")});
    args.addOption({QStringLiteral("sizes"), QStringLiteral("Study sizes in images."), QStringLiteral("list"),
                    QStringLiteral("1,20,100")});
    args.process(app);
    const int runs = qMax(1, args.value(QStringLiteral("runs")).toInt());
    QList<int> sizes;
    for (const QString& s : args.value(QStringLiteral("sizes")).split(QLatin1Char(',')))
        if (s.toInt() > 0)
            sizes << s.toInt();

    test::ScratchDatabase db(QStringLiteral("benchviewer"));
    if (!db.ok()) {
        std::fprintf(stderr, "bench-viewer: no scratch database: %s\n", qPrintable(db.error()));
        return 1;
    }
    const Settings settings = db.settings();
    TDataModule1 dm(settings);
    if (!dm.connectToServer()) {
        std::fprintf(stderr, "bench-viewer: database: %s\n", qPrintable(dm.connectError()));
        return 1;
    }
    WebClient web(settings.webBase());
    Session session{QStringLiteral("17"), QStringLiteral("Dr Bench"), QStringLiteral("bench"), QStringLiteral("Radiologist"), true};
    ReadingState reading;
    Context ctx{settings, dm, web, session, reading};
    ui::ScriptedDialogs dialogs; // a database error must not wait for a click

    // The pictures: one radiograph and its thumbnail, stored under as many names as the largest
    // study needs.
    std::fprintf(stdout, "preparing pictures ...\n");
    std::fflush(stdout);
    // A demo radiograph and its thumbnail when the demo web folder has them, else drawn here.
    QByteArray fullJpeg, thumbJpeg;
    {
        const QString demo = test::webRoot() + QStringLiteral("/dicom/MRN_2231_04152024_1.jpg");
        QFile f(demo), t(test::webRoot() + QStringLiteral("/dicom/_MRN_2231_04152024_1.jpg"));
        if (f.open(QIODevice::ReadOnly) && t.open(QIODevice::ReadOnly)) {
            fullJpeg = f.readAll();
            thumbJpeg = t.readAll();
        }
        const QImage probe = QImage::fromData(fullJpeg, "JPG");
        if (probe.width() * probe.height() < kWidth * kHeight / 2 || thumbJpeg.isEmpty()) {
            const QImage full = radiograph(kWidth, kHeight, 7);
            fullJpeg = jpeg(full, 90);
            thumbJpeg = jpeg(full.scaledToWidth(120, Qt::SmoothTransformation), 85);
        }
    }
    const QString prefix = QStringLiteral("bv%1_").arg(QCoreApplication::applicationPid());
    const QString dicom = test::webRoot() + QStringLiteral("/dicom/");
    QDir().mkpath(dicom);
    QStringList written;
    const int most = sizes.isEmpty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    QString sql;
    for (int i = 0; i < most; ++i) {
        const QString name = prefix + QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        for (const auto& [file, bytes] : {std::pair{dicom + name + ".jpg", fullJpeg}, std::pair{dicom + "_" + name + ".jpg", thumbJpeg}}) {
            QFile f(file);
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
            written << file;
        }
    }
    int id = 1;
    for (int n : sizes)
        for (int i = 0; i < n; ++i)
            sql += QStringLiteral("insert into worklist (id, filename, patientid, dos, exam, patientname, dates, doctorname) "
                                  "values (%1, '%2%3.dcm', 'B%4', '01/01/2024', 'CHEST', 'BENCH^STUDY', '2024-01-01', 'Dr Who');\n")
                       .arg(id++)
                       .arg(prefix)
                       .arg(i, 3, 10, QLatin1Char('0'))
                       .arg(n);
    db.exec(sql);

    worklist::WorklistList list;
    viewer::TForm1 window(ctx, list);
    window.resize(1600, 1000);
    window.show();
    PaintWatch watch(window.imageView());
    QElapsedTimer clock;
    std::optional<double> stripAt;
    std::optional<double> decodedAt;
    QObject::connect(window.imageView(), &viewer::ImageView::imageChanged, [&] {
        if (window.imageView()->hasImage())
            decodedAt = clock.nsecsElapsed() / 1e6;
    });
    QObject::connect(&window.loader(), &viewer::StudyLoader::imagesFinished, [&](bool completed) {
        if (completed)
            stripAt = clock.nsecsElapsed() / 1e6;
    });

    auto openStudy = [&](int n) {
        dm.WorklistQuery.close();
        dm.WorklistQuery.bindText(QStringLiteral(":1"), QStringLiteral("B%1").arg(n));
        dm.WorklistQuery.open();
    };

    // Warm-up: decoders, the connection pool and the server's file cache.
    if (!sizes.isEmpty()) {
        openStudy(sizes.first());
        window.BTDisplayClick();
    }

    std::fprintf(stdout,
                 "\n%6s | %12s %12s %6s | %12s %12s %12s %6s | %8s\n", "images", "first ms", "GET+dec ms", "ratio",
                 "strip ms", "thumbs ms", "curl ms", "ratio", "VmHWM MB");
    bool ok = true;
    for (int n : sizes) {
        QList<double> first, strip, phase, floorFull, floorCurl, decoded;
        resetPeakMemory();
        for (int r = 0; r < runs; ++r) {
            window.EraseAll();
            openStudy(n);
            QCoreApplication::processEvents();
            stripAt.reset();
            watch.arm(&clock);
            clock.start();
            window.BTDisplayClick();
            for (QElapsedTimer w; !w.isValid() || (!watch.paintedAt() && w.elapsed() < 5000);) {
                if (!w.isValid())
                    w.start();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            if (!stripAt || !watch.paintedAt() || window.thumbnailStrip()->count() != n) {
                std::fprintf(stderr, "bench-viewer: load of %d images incomplete (%d cells)\n", n,
                             window.thumbnailStrip()->count());
                ok = false;
                break;
            }
            first << *watch.paintedAt();
            decoded << decodedAt.value_or(0);
            strip << *stripAt;
            phase << *stripAt - *watch.paintedAt();

            // The faster of two GET + decodes back to back. Whether a decode gets memory fresh from
            // the system depends on what the heap held before, and on this machine the page faults
            // of a fresh 5 MB picture cost about as much as the decode itself; taken alone, the
            // floor swung between 13 and 30 ms with the same code under test.
            QElapsedTimer t;
            double fullFloor = 0;
            for (int k = 0; k < 2; ++k) {
                t.start();
                const WebResult got = web.fetch(QStringLiteral("dicom/") + prefix + QStringLiteral("000.jpg"));
                const QImage decoded = QImage::fromData(got.body, "JPG");
                const double ms = t.nsecsElapsed() / 1e6;
                fullFloor = k == 0 ? ms : std::min(fullFloor, ms);
                if (decoded.isNull())
                    ok = false;
            }
            floorFull << fullFloor;

            QStringList curlArgs{QStringLiteral("--parallel"), QStringLiteral("--parallel-max"), QStringLiteral("6"),
                                 QStringLiteral("-s")};
            for (int i = 0; i < n; ++i)
                curlArgs << QStringLiteral("-o") << QStringLiteral("/dev/null")
                         << web.url(QStringLiteral("dicom/_") + prefix + QStringLiteral("%1.jpg").arg(i, 3, 10, QLatin1Char('0')))
                                .toString();
            QProcess curl;
            t.start();
            curl.start(QStringLiteral("curl"), curlArgs);
            curl.waitForFinished(60000);
            floorCurl << t.nsecsElapsed() / 1e6;
        }
        if (!ok)
            break;
        const double f = median(first), ff = median(floorFull), s = median(strip), p = median(phase), c = median(floorCurl);
        std::fprintf(stdout, "%6d | %12.1f %12.1f %6.2f | %12.1f %12.1f %12.1f %6.2f | %8.1f\n", n, f, ff, f / ff, s, p, c,
                     p / c, vmHwmKb() / 1024.0);
        std::fprintf(stdout, "       | decoded and set into the view at %.1f ms\n", median(decoded));
        std::fflush(stdout);
    }
    std::fprintf(stdout,
                 "\nfirst = BTDisplayClick to the full-size image painted; GET+dec = one GET of that image plus its decode\n"
                 "(the faster of two back to back);\n"
                 "strip = BTDisplayClick to the last cell; thumbs = painted image to the last cell; curl = the same\n"
                 "thumbnails fetched by curl --parallel --parallel-max 6. Medians of %d loads. Goals: first <= 1.2x GET+dec,\n"
                 "thumbs <= 1.3x curl, VmHWM < 400 MB with 100 images. Full image %lld KB, thumbnail %lld KB.\n",
                 runs, qint64(fullJpeg.size() / 1024), qint64(thumbJpeg.size() / 1024));

    window.hide();
    for (const QString& f : written)
        QFile::remove(f);
    return ok ? 0 : 1;
}
