// Study loading in the viewer window against the reference web server on loopback, for studies of
// 1, 20 and 100 images of radiograph size, cold (the viewer holds no picture of the study) and
// again from the pictures the viewer kept of the study it just showed:
//   - time from BTDisplayClick to the full-size image painted in the view,
//   - time to the complete thumbnail strip (from the click, and from the painted full image),
//   - peak resident memory of the run (VmHWM, reset before each study size).
// Floors measured in the same run: one plain GET of the same full-size image plus its JPEG decode
// (the faster of two back to back), and curl fetching the same thumbnails six at a time.
//
//   bench-viewer [--runs N (31)] [--sizes 1,20,100] [--wan RTT_MS:MBIT] [--short]
//
// --short loads each size once on loopback and once over a 20 ms link of 100 Mbit/s.
//
// With --wan, the database and the web server are reached through wan-relay (a link of that round
// trip time and bandwidth in each direction), and the bench prints, per study size: the
// hand-over's load and "Next Patient >>" (cold, and with the next patient prefetched) to the
// first image and to the full strip, the database round trips of each (from the server's status
// counters), and the floors measured through the same link: one statement in the mariadb
// client, one GET with curl on a kept-alive connection plus the decode, and curl fetching the
// thumbnails six at a time.
//
// Needs the service stack (services/stack.sh start).

#include "BenchSupport.h"
#include "common/TestEnv.h"
#include "data/DataModule.h"
#include "data/Session.h"
#include "data/WebClient.h"
#include "reading/core/ReadingSession.h"
#include "ui/Dialogs.h"
#include "viewer/core/PatientPrefetch.h"
#include "viewer/core/StudyLoader.h"
#include "viewer/gui/ImageView.h"
#include "viewer/gui/TForm1.h"
#include "viewer/gui/ThumbnailStrip.h"
#include "worklist/core/WorklistActions.h"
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
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

using namespace talma;

namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 2500;

using bench::jpeg;
using bench::median;
using bench::radiograph;

// The demo radiograph and its thumbnail when the demo web folder has them at radiograph size, else
// a radiograph drawn here and its thumbnail.
std::pair<QByteArray, QByteArray> pictures()
{
    QByteArray fullJpeg, thumbJpeg;
    QFile f(test::webRoot() + QStringLiteral("/dicom/MRN_2231_04152024_1.jpg"));
    QFile t(test::webRoot() + QStringLiteral("/dicom/_MRN_2231_04152024_1.jpg"));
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
    return {fullJpeg, thumbJpeg};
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
    explicit PaintWatch(viewer::ImageView* view) : m_view(view)
    {
        view->viewport()->installEventFilter(this);
    }
    void arm(const QElapsedTimer* clock)
    {
        m_clock = clock;
        m_paintedAt.reset();
    }
    std::optional<double> paintedAt() const { return m_paintedAt; }
    std::function<void()> onPainted;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && m_clock && !m_paintedAt && m_view->hasImage()) {
            // Let the view paint first (inside this same paint pass), then stop the clock.
            m_view->viewport()->removeEventFilter(this);
            QCoreApplication::sendEvent(o, e);
            m_paintedAt = m_clock->nsecsElapsed() / 1e6;
            m_view->viewport()->installEventFilter(this);
            if (onPainted)
                onPainted();
            return true;
        }
        return QObject::eventFilter(o, e);
    }

private:
    viewer::ImageView* m_view;
    const QElapsedTimer* m_clock = nullptr;
    std::optional<double> m_paintedAt;
};

// ------------------------------------------------------------------------------ over a WAN

// The server's statement counters. A round trip is a request the client waits for: a prepare, an
// execute, a reset or a fetch of a prepared statement, or a statement in text form.
using Counters = QHash<QString, qint64>;

Counters serverCounters()
{
    QString out;
    Counters c;
    if (!test::rootSql(
            QStringLiteral(
                "SHOW GLOBAL STATUS WHERE Variable_name LIKE 'Com\\_%' OR Variable_name = 'Questions'"),
            {}, &out))
        return c;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 2)
            c.insert(f[0].toLower(), f[1].toLongLong());
    }
    return c;
}

struct RoundTrips
{
    qint64 prepares = 0, executes = 0, other = 0;
    qint64 total() const { return prepares + executes + other; }
};

RoundTrips roundTrips(const Counters& a, const Counters& b)
{
    auto d = [&](const char* k) { return b.value(QLatin1String(k)) - a.value(QLatin1String(k)); };
    RoundTrips r;
    r.prepares = d("com_stmt_prepare");
    r.executes = d("com_stmt_execute");
    // Statements sent as text count in Questions, and so do the prepared ones' executes; each
    // status read of this bench counts twice there (its statement and its connection's set-up).
    r.other = d("com_stmt_reset") + d("com_stmt_fetch") + d("questions") - d("com_stmt_execute") -
              2 * d("com_show_status");
    return r;
}

QString tripsText(const RoundTrips& r)
{
    return QStringLiteral("%1 (%2p+%3e+%4)").arg(r.total()).arg(r.prepares).arg(r.executes).arg(r.other);
}

class WanRelay
{
public:
    bool start(double rttMs, double mbit, const QStringList& mappings)
    {
        m_p.setProgram(QStringLiteral(TALMA_BINARY_DIR "/bench/wan-relay"));
        m_p.setArguments(QStringList{QStringLiteral("--rtt"), QString::number(rttMs),
                                     QStringLiteral("--mbit"), QString::number(mbit)} +
                         mappings);
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.start();
        if (!m_p.waitForStarted(5000))
            return false;
        for (QElapsedTimer t; !t.isValid() || t.elapsed() < 5000;) {
            if (!t.isValid())
                t.start();
            if (m_p.canReadLine() && m_p.readLine().startsWith("ready"))
                return true;
            if (!m_p.waitForReadyRead(200) && m_p.state() != QProcess::Running)
                return false;
        }
        return false;
    }
    ~WanRelay()
    {
        if (m_p.state() == QProcess::Running) {
            m_p.terminate();
            if (!m_p.waitForFinished(3000))
                m_p.kill();
            m_p.waitForFinished(1000);
        }
    }

private:
    QProcess m_p;
};

// Runs a program, at most `ms` long; its standard output, empty when it failed.
QString runTool(const QString& program, const QStringList& args, int ms, const QProcessEnvironment& env = {})
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

// One statement's time in the mariadb client through the link: the median of the statements
// after the first on one connection (the first pays for the connection's set-up).
double mariadbStatementMs(const Settings& s)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MYSQL_PWD"), s.dbPassword);
    const QString out = runTool(
        QStringLiteral("mariadb"),
        {QStringLiteral("--no-defaults"), QStringLiteral("-h"), s.dbHost, QStringLiteral("-P"),
         QString::number(s.dbPort), QStringLiteral("-u"), s.dbUser, s.dbName, QStringLiteral("-vvv"),
         QStringLiteral("-e"), QStringLiteral("select 1; select 2; select 3; select 4; select 5; select 6")},
        30000, env);
    QList<double> ms;
    static const QRegularExpression re(QStringLiteral("\\(([0-9.]+) sec\\)"));
    for (auto it = re.globalMatch(out); it.hasNext();)
        ms << it.next().captured(1).toDouble() * 1000;
    if (ms.size() > 1)
        ms.removeFirst();
    return median(ms);
}

// One GET of the URL on a kept-alive connection: curl fetches it twice and the second counts.
double curlWarmGetMs(const QString& url)
{
    const QString out = runTool(QStringLiteral("curl"),
                                {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                 QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                 QStringLiteral("%{time_total}\\n"), url, url},
                                60000);
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.size() == 2 ? lines[1].toDouble() * 1000 : -1;
}

using bench::curlParallelMs;

struct LoadFigures
{
    std::optional<double> first, strip;
    RoundTrips toFirst, whole;
};

int runWan(const QString& spec, int runs, const QList<int>& sizes)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    const double rttMs = parts.value(0).toDouble(), mbit = parts.value(1).toDouble();
    if (parts.size() != 2 || rttMs < 0 || mbit <= 0) {
        std::fprintf(stderr, "bench-viewer: --wan wants RTT_MS:MBIT, e.g. 80:20\n");
        return 2;
    }
    test::ScratchDatabase db(QStringLiteral("benchwan"));
    if (!db.ok()) {
        std::fprintf(stderr, "bench-viewer: no scratch database: %s\n", qPrintable(db.error()));
        return 1;
    }
    const Settings direct = db.settings();
    const int webPort = direct.webBase().port(80);
    const int dbRelay = qEnvironmentVariableIntValue("TALMA_WAN_DB_PORT") > 0
                            ? qEnvironmentVariableIntValue("TALMA_WAN_DB_PORT")
                            : 18386;
    const int webRelay = qEnvironmentVariableIntValue("TALMA_WAN_WEB_PORT") > 0
                             ? qEnvironmentVariableIntValue("TALMA_WAN_WEB_PORT")
                             : 18168;
    WanRelay relay;
    if (!relay.start(rttMs, mbit,
                     {QStringLiteral("%1:127.0.0.1:%2").arg(dbRelay).arg(direct.dbPort),
                      QStringLiteral("%1:127.0.0.1:%2").arg(webRelay).arg(webPort)})) {
        std::fprintf(stderr, "bench-viewer: wan-relay did not start (ports %d, %d)\n", dbRelay, webRelay);
        return 1;
    }
    Settings settings = direct;
    settings.dbPort = dbRelay;
    QUrl base = direct.webBase();
    base.setPort(webRelay);
    settings.webBaseUrl = base.toString();

    bench::BenchSession bs(settings);
    if (!bs.connect("bench-viewer"))
        return 1;
    WebClient& web = bs.web;
    Context& ctx = bs.ctx;
    ui::ScriptedDialogs dialogs;

    QByteArray fullJpeg, thumbJpeg;
    std::tie(fullJpeg, thumbJpeg) = pictures();
    const QString prefix = QStringLiteral("bw%1_").arg(QCoreApplication::applicationPid());
    const QString dicom = test::webRoot() + QStringLiteral("/dicom/");
    QDir().mkpath(dicom);
    QStringList written;
    const int most = *std::max_element(sizes.begin(), sizes.end());
    auto imageName = [&](int i) { return prefix + QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')); };
    for (int i = 0; i < most; ++i)
        for (const auto& [file, bytes] : {std::pair{dicom + imageName(i) + ".jpg", fullJpeg},
                                          std::pair{dicom + "_" + imageName(i) + ".jpg", thumbJpeg}}) {
            QFile f(file);
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
            written << file;
        }
    // Per size n: patient A<n> with one image, then N<n> with n images, next in the worklist.
    worklist::WorklistList list;
    QString sql;
    int id = 1;
    for (int n : sizes) {
        for (const auto& [patient, count] :
             {std::pair{QStringLiteral("A%1").arg(n), 1}, std::pair{QStringLiteral("N%1").arg(n), n}}) {
            for (int i = 0; i < count; ++i)
                sql += QStringLiteral("insert into worklist (id, filename, patientid, dos, exam, "
                                      "patientname, dates, doctorname) "
                                      "values (%1, '%2.dcm', '%3', '01/01/2024', 'CHEST', 'BENCH^%3', "
                                      "'2024-01-01', 'Dr Who');\n")
                           .arg(id++)
                           .arg(imageName(i), patient);
            worklist::WorklistRow row;
            row.id = id;
            row.patientid = patient;
            row.patientname = QStringLiteral("BENCH^") + patient;
            list.append(row);
        }
    }
    db.exec(sql);
    auto indexOf = [&](const QString& patient) {
        for (int i = 0; i < list.count(); ++i)
            if (list.at(i).patientid == patient)
                return i;
        return -1;
    };
    auto unnumber = [&](const QString& patient) {
        db.exec(QStringLiteral("update worklist set uniquenumber = '' where patientid = '%1';").arg(patient));
    };

    reading::ReadingSession reading(ctx);
    reading.setWorklist(&list);
    viewer::TForm1 window(ctx, reading);
    window.resize(1600, 1000);
    window.show();
    PaintWatch watch(window.imageView());
    QElapsedTimer clock;
    std::optional<double> stripAt;
    QObject::connect(&window.loader(), &viewer::StudyLoader::imagesFinished, [&](bool completed) {
        if (completed)
            stripAt = clock.nsecsElapsed() / 1e6;
    });
    // Counting: the counters at the first paint and after the load, the UI thread held meanwhile
    // so that nothing more is sent.
    bool counting = false;
    Counters atStart, atFirst;
    watch.onPainted = [&] {
        if (counting)
            atFirst = serverCounters();
    };

    // One load started by `action`; the clock runs from the call.
    auto load = [&](const std::function<void()>& action, bool count) {
        LoadFigures fig;
        stripAt.reset();
        counting = count;
        if (count)
            atStart = atFirst = serverCounters();
        QCoreApplication::processEvents();
        watch.arm(&clock);
        clock.start();
        action(); // returns when the strip is complete and the study number drawn
        for (QElapsedTimer w; !w.isValid() || (!watch.paintedAt() && w.elapsed() < 2000);) {
            if (!w.isValid())
                w.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        fig.first = watch.paintedAt();
        fig.strip = stripAt;
        if (count) {
            const Counters end = serverCounters();
            fig.toFirst = roundTrips(atStart, atFirst);
            fig.whole = roundTrips(atStart, end);
        }
        counting = false;
        return fig;
    };
    auto handOver = [&](const QString& patient, bool count) {
        window.EraseAll();
        list.setCurrent(indexOf(patient));
        unnumber(patient);
        reading.handOver(patient);
        window.FormActivate();
        return load([&] { window.BTDisplayClick(); }, count);
    };
    auto nextPatient = [&](int n, bool ahead, bool count) {
        reading.prefetch().setEnabled(ahead);
        unnumber(QStringLiteral("N%1").arg(n));
        handOver(QStringLiteral("A%1").arg(n), false);
        if (ahead) {
            for (QElapsedTimer w;
                 !w.isValid() || (!reading.prefetch().aheadComplete() && w.elapsed() < 20000);) {
                if (!w.isValid())
                    w.start();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        }
        auto fig = load([&] { window.PrevBTClick(); }, count);
        reading.prefetch().setEnabled(false);
        return fig;
    };

    // Warm-up: decoders, the kept-alive connections, the server's file cache. Loads are cold
    // unless a row says otherwise.
    reading.prefetch().setEnabled(false);
    handOver(QStringLiteral("N%1").arg(sizes.first()), false);

    std::fprintf(stdout, "\nlink: %.0f ms round trip, %.0f Mbit/s each way, through wan-relay\n", rttMs,
                 mbit);
    std::fprintf(stdout, "%6s | %-10s | %9s %9s %6s | %9s %9s | %-16s %-16s | %8s\n", "images", "load",
                 "first ms", "floor ms", "ratio", "strip ms", "curl6 ms", "trips to first", "trips in load",
                 "VmHWM MB");
    bool ok = true;
    for (int n : sizes) {
        const QString patient = QStringLiteral("N%1").arg(n);
        QStringList thumbs;
        for (int i = 0; i < n; ++i)
            thumbs << web.url(QStringLiteral("dicom/_") + imageName(i) + QStringLiteral(".jpg")).toString();
        QList<double> stmt, get, dec, curl6;
        for (int r = 0; r < qMin(runs, 5); ++r) {
            stmt << mariadbStatementMs(settings);
            get << curlWarmGetMs(
                web.url(QStringLiteral("dicom/") + imageName(0) + QStringLiteral(".jpg")).toString());
            QElapsedTimer t;
            t.start();
            if (QImage::fromData(fullJpeg, "JPG").isNull())
                ok = false;
            dec << t.nsecsElapsed() / 1e6;
            curl6 << curlParallelMs(thumbs);
            ok = ok && !std::isnan(curl6.last());
        }
        const double floorFirst = median(stmt) + median(get) + median(dec);

        resetPeakMemory();
        struct Row
        {
            const char* name;
            std::function<LoadFigures(bool)> run;
        };
        const QList<Row> rows{{"hand-over", [&](bool c) { return handOver(patient, c); }},
                              {"next cold", [&](bool c) { return nextPatient(n, false, c); }},
                              {"next ahead", [&](bool c) { return nextPatient(n, true, c); }}};
        for (const Row& row : rows) {
            QList<double> first, strip;
            for (int r = 0; r < runs; ++r) {
                const LoadFigures f = row.run(false);
                if (!f.first || !f.strip || window.thumbnailStrip()->count() != n) {
                    std::fprintf(stderr, "bench-viewer: %s of %d images incomplete (%d cells)\n", row.name, n,
                                 window.thumbnailStrip()->count());
                    ok = false;
                    break;
                }
                first << *f.first;
                strip << *f.strip;
            }
            if (!ok)
                break;
            const LoadFigures counted = row.run(true);
            std::fprintf(stdout, "%6d | %-10s | %9.1f %9.1f %6.2f | %9.1f %9.1f | %-16s %-16s | %8.1f\n", n,
                         row.name, median(first), floorFirst, median(first) / floorFirst, median(strip),
                         median(curl6), qPrintable(tripsText(counted.toFirst)),
                         qPrintable(tripsText(counted.whole)), vmHwmKb() / 1024.0);
            std::fflush(stdout);
        }
        std::fprintf(stdout, "       | floor = statement %.1f + GET %.1f + decode %.1f ms\n", median(stmt),
                     median(get), median(dec));
        if (!ok)
            break;
    }
    std::fprintf(
        stdout,
        "\nfirst = the action to the full-size image painted (hand-over: from BTDisplayClick, after the\n"
        "study list was opened and the viewer activated; next: from the \"Next Patient >>\" click, cold or\n"
        "with the patient prefetched after the previous patient's strip); strip = to the last cell;\n"
        "floor = one statement in the mariadb client + one GET with curl on a kept-alive connection + the\n"
        "decode; curl6 = the thumbnails by curl --parallel --parallel-max 6; trips = database round trips\n"
        "from the server's counters (prepares + executes + other: resets of prepared statements and\n"
        "statements sent as text), up to the first paint and in the whole load including the study\n"
        "number. Medians of %d loads. Full image %lld KB, thumbnail %lld KB.\n",
        runs, qint64(fullJpeg.size() / 1024), qint64(thumbJpeg.size() / 1024));
    window.hide();
    for (const QString& f : written)
        QFile::remove(f);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    // Other work on the machine moves single loads by several milliseconds; the median of this
    // many loads stays put from one run of the bench to the next.
    args.addOption({QStringLiteral("runs"), QStringLiteral("Loads per study size (median shown)."),
                    QStringLiteral("n"), QStringLiteral("31")});
    args.addOption({QStringLiteral("sizes"), QStringLiteral("Study sizes in images."), QStringLiteral("list"),
                    QStringLiteral("1,20,100")});
    args.addOption({QStringLiteral("wan"),
                    QStringLiteral("Run over a link of this round trip and bandwidth."),
                    QStringLiteral("RTT_MS:MBIT")});
    args.addOption(bench::shortOption());
    args.process(app);
    const bool quick = args.isSet(QStringLiteral("short"));
    int runs = quick ? 1 : qMax(1, args.value(QStringLiteral("runs")).toInt());
    QList<int> sizes;
    for (const QString& s : args.value(QStringLiteral("sizes")).split(QLatin1Char(',')))
        if (s.toInt() > 0)
            sizes << s.toInt();
    if (args.isSet(QStringLiteral("wan"))) {
        if (sizes.isEmpty())
            return 2;
        // Each load over the link takes a second or more; fewer runs unless asked for.
        return runWan(args.value(QStringLiteral("wan")), args.isSet(QStringLiteral("runs")) ? runs : 7,
                      sizes);
    }

    test::ScratchDatabase db(QStringLiteral("benchviewer"));
    if (!db.ok()) {
        std::fprintf(stderr, "bench-viewer: no scratch database: %s\n", qPrintable(db.error()));
        return 1;
    }
    const Settings settings = db.settings();
    bench::BenchSession bs(settings);
    if (!bs.connect("bench-viewer"))
        return 1;
    WebClient& web = bs.web;
    Context& ctx = bs.ctx;
    ui::ScriptedDialogs dialogs; // a database error must not wait for a click

    // The pictures: one radiograph and its thumbnail, stored under as many names as the largest
    // study needs.
    std::fprintf(stdout, "preparing pictures ...\n");
    std::fflush(stdout);
    QByteArray fullJpeg, thumbJpeg;
    std::tie(fullJpeg, thumbJpeg) = pictures();
    const QString prefix = QStringLiteral("bv%1_").arg(QCoreApplication::applicationPid());
    const QString dicom = test::webRoot() + QStringLiteral("/dicom/");
    QDir().mkpath(dicom);
    QStringList written;
    const int most = sizes.isEmpty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    QString sql;
    for (int i = 0; i < most; ++i) {
        const QString name = prefix + QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        for (const auto& [file, bytes] : {std::pair{dicom + name + ".jpg", fullJpeg},
                                          std::pair{dicom + "_" + name + ".jpg", thumbJpeg}}) {
            QFile f(file);
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
            written << file;
        }
    }
    int id = 1;
    for (int n : sizes)
        for (int i = 0; i < n; ++i)
            sql += QStringLiteral("insert into worklist (id, filename, patientid, dos, exam, patientname, "
                                  "dates, doctorname) "
                                  "values (%1, '%2%3.dcm', 'B%4', '01/01/2024', 'CHEST', 'BENCH^STUDY', "
                                  "'2024-01-01', 'Dr Who');\n")
                       .arg(id++)
                       .arg(prefix)
                       .arg(i, 3, 10, QLatin1Char('0'))
                       .arg(n);
    db.exec(sql);

    worklist::WorklistList list;
    reading::ReadingSession reading(ctx);
    reading.setWorklist(&list);
    viewer::TForm1 window(ctx, reading);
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
        reading.studies().close();
        reading.studies().bindText(QStringLiteral(":1"), QStringLiteral("B%1").arg(n));
        reading.studies().open();
    };

    // Warm-up: decoders, the connection pool and the server's file cache. The viewer keeps the
    // pictures of the study it showed last, and a load of that study again takes them from there:
    // the cold loads run with nothing kept, and the kept copy gets a row of its own.
    reading.prefetch().setEnabled(false);
    if (!sizes.isEmpty()) {
        openStudy(sizes.first());
        window.BTDisplayClick();
    }

    std::fprintf(stdout, "\n%6s | %-9s | %12s %12s %6s | %12s %12s %12s %6s | %8s\n", "images", "load",
                 "first ms", "GET+dec ms", "ratio", "strip ms", "thumbs ms", "curl ms", "ratio", "VmHWM MB");
    bool ok = true;
    for (int n : sizes) {
        QList<double> floorFull, floorCurl;
        resetPeakMemory();
        for (const bool kept : {false, true}) {
            QList<double> first, strip, phase, decoded;
            reading.prefetch().setEnabled(kept);
            if (kept) { // the study shown once, so that the viewer keeps its pictures
                window.EraseAll();
                openStudy(n);
                window.BTDisplayClick();
            }
            for (int r = 0; r < runs; ++r) {
                window.EraseAll();
                openStudy(n);
                QCoreApplication::processEvents();
                stripAt.reset();
                decodedAt.reset();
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
                if (kept)
                    continue;

                // The faster of two GET + decodes back to back. Whether a decode gets memory fresh
                // from the system depends on what the heap held before, and on this machine the page
                // faults of a fresh 5 MB picture cost about as much as the decode itself; taken
                // alone, the floor swung between 13 and 30 ms with the same code under test.
                QElapsedTimer t;
                double fullFloor = 0;
                for (int k = 0; k < 2; ++k) {
                    t.start();
                    const WebResult got =
                        web.fetch(QStringLiteral("dicom/") + prefix + QStringLiteral("000.jpg"));
                    const QImage picture = QImage::fromData(got.body, "JPG");
                    const double ms = t.nsecsElapsed() / 1e6;
                    fullFloor = k == 0 ? ms : std::min(fullFloor, ms);
                    if (picture.isNull())
                        ok = false;
                }
                floorFull << fullFloor;

                QStringList thumbs;
                for (int i = 0; i < n; ++i)
                    thumbs << web.url(QStringLiteral("dicom/_") + prefix +
                                      QStringLiteral("%1.jpg").arg(i, 3, 10, QLatin1Char('0')))
                                  .toString();
                floorCurl << curlParallelMs(thumbs, 60000);
                ok = ok && !std::isnan(floorCurl.last());
            }
            if (!ok)
                break;
            const double f = median(first), ff = median(floorFull), s = median(strip), p = median(phase),
                         c = median(floorCurl);
            std::fprintf(stdout, "%6d | %-9s | %12.1f %12.1f %6.2f | %12.1f %12.1f %12.1f %6.2f | %8.1f\n", n,
                         kept ? "kept copy" : "cold", f, ff, f / ff, s, p, c, p / c, vmHwmKb() / 1024.0);
            std::fprintf(stdout, "       |           | decoded and set into the view at %.1f ms\n",
                         median(decoded));
            std::fflush(stdout);
        }
        reading.prefetch().setEnabled(false);
        if (!ok)
            break;
    }
    std::fprintf(
        stdout,
        "\nfirst = BTDisplayClick to the full-size image painted; GET+dec = one GET of that image plus its "
        "decode\n"
        "(the faster of two back to back);\n"
        "strip = BTDisplayClick to the last cell; thumbs = painted image to the last cell; curl = the same\n"
        "thumbnails fetched by curl --parallel --parallel-max 6. Medians of %d loads.\n"
        "cold = the viewer holds no picture of the study (its kept pictures are dropped before each load;\n"
        "the server's file cache and the kept-alive connections are warm, as for the floors);\n"
        "kept copy = the study just shown loaded again, its pictures taken from what the viewer kept.\n"
        "Goals (cold): first <= 1.2x GET+dec, thumbs <= 1.3x curl, VmHWM < 400 MB with 100 images.\n"
        "Full image %lld KB, thumbnail %lld KB.\n",
        runs, qint64(fullJpeg.size() / 1024), qint64(thumbJpeg.size() / 1024));

    window.hide();
    for (const QString& f : written)
        QFile::remove(f);
    if (ok && quick)
        ok = runWan(QStringLiteral("20:100"), 1, {20}) == 0;
    return ok ? 0 : 1;
}
