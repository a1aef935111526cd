// First picture of a DICOM study, the prefetched next patient's picture against the JPEG source,
// and memory while pictures stream through, on the DICOM source.
//
//   bench-dicom [--short] [--runs N (11; 3 with --short)] [--wan RTT_MS:MBIT]
//
// Next patient: the prefetch's first view of the picture (the archive's rendering through the
// header's window) and the full data that follows it, against the web folder's JPEG.
// First picture: the image feed's way (QIDO-RS for the instance's study and series, WADO-RS for
// the instance, decode, window to 8 bits) against its floor measured in the same run: the two
// requests that must follow each other, sent with libcurl alone on a fresh connection, plus the
// decode and windowing of the same bytes. Memory: the peak resident size while the picture fetcher
// takes many 2000 x 2500 radiographs of 16 bits (each about 10 MB from the archive, 20 MB as
// full-depth values) through decoding and windowing, against the pixels that passed through; the
// last few stay on the shelf for the viewer's window, as in the program. Runs against the
// stack's archive (TALMA_DICOMWEB_URL); with --wan through wan-relay.

#include "common/TestEnv.h"
#include "data/ImageFetcher.h"
#include "data/ImageNames.h"
#include "dicom/core/DicomPicture.h"
#include "dicom/core/DicomWeb.h"
#include "dicom/core/DicomWebSource.h"
#include "dicom/core/ViewWindow.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace talma;
using namespace talma::dicom;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

struct Body
{
    CURL* curl;
    QByteArray bytes;
};

// Into memory, as any client that keeps the answer: one buffer of the announced size.
size_t sink(char* data, size_t size, size_t n, void* user)
{
    auto* body = static_cast<Body*>(user);
    if (body->bytes.isEmpty()) {
        curl_off_t announced = -1;
        curl_easy_getinfo(body->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0)
            body->bytes.reserve(qsizetype(announced));
    }
    body->bytes.append(data, qsizetype(size * n));
    return size * n;
}

// One GET on `curl` (kept alive between calls); false on any failure.
bool rawGet(CURL* curl, const QByteArray& url, const ArchiveAccount& a, const char* accept)
{
    Body body{curl, {}};
    curl_slist* h = curl_slist_append(nullptr, accept);
    const QByteArray user = a.user.toUtf8(), password = a.password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, h);
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(h);
    return rc == CURLE_OK && status == 200 && !body.bytes.isEmpty();
}

class Relay
{
public:
    bool start(const QString& spec, int localPort, int targetPort)
    {
        const QStringList parts = spec.split(QLatin1Char(':'));
        if (parts.size() != 2)
            return false;
        m_p.setProgram(QStringLiteral(TALMA_BINARY_DIR "/bench/wan-relay"));
        m_p.setArguments({QStringLiteral("--rtt"), parts[0], QStringLiteral("--mbit"), parts[1],
                          QStringLiteral("%1:127.0.0.1:%2").arg(localPort).arg(targetPort)});
        m_p.start();
        return m_p.waitForStarted(5000) && m_p.waitForReadyRead(5000) && m_p.readLine().startsWith("ready");
    }
    ~Relay()
    {
        if (m_p.state() == QProcess::Running) {
            m_p.terminate();
            m_p.waitForFinished(3000);
        }
    }

private:
    QProcess m_p;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.addOption({QStringLiteral("short"), QStringLiteral("Fewer runs and pictures.")});
    args.addOption({QStringLiteral("runs"), QStringLiteral("Runs per figure."), QStringLiteral("n")});
    args.addOption(
        {QStringLiteral("wan"), QStringLiteral("Through wan-relay: RTT_MS:MBIT."), QStringLiteral("link")});
    args.process(app);
    const bool shortRun = args.isSet(QStringLiteral("short"));
    const int runs = args.isSet(QStringLiteral("runs")) ? args.value(QStringLiteral("runs")).toInt()
                     : shortRun                         ? 3
                                                        : 11;
    const int streamed = shortRun ? 20 : 100;

    const Settings settings = test::demoSettings();
    ArchiveAccount account{QUrl(settings.dicomWebUrl), settings.dicomWebUser, settings.dicomWebPassword};
    QUrl webBase = settings.webBase();
    Relay relay, webRelay;
    if (args.isSet(QStringLiteral("wan"))) {
        const int local = account.root.port() + 1000;
        const int webLocal = webBase.port() + 1500; // +1000 is taken by the stack's web server
        if (!relay.start(args.value(QStringLiteral("wan")), local, account.root.port()) ||
            !webRelay.start(args.value(QStringLiteral("wan")), webLocal, webBase.port())) {
            std::fprintf(stderr, "bench-dicom: wan-relay did not start\n");
            return 1;
        }
        account.root.setPort(local);
        webBase.setPort(webLocal);
    }
    QString error;
    QString out;
    if (!test::rootSql(QStringLiteral("SELECT filename FROM worklist WHERE patientid = 'D9001' ORDER BY id"),
                       QStringLiteral("worklist"), &out, &error)) {
        std::fprintf(stderr, "bench-dicom: database: %s\n", qPrintable(error));
        return 1;
    }
    const QStringList rows = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (rows.size() < 3) {
        std::fprintf(stderr, "bench-dicom: the DICOM demo study is missing\n");
        return 1;
    }

    std::printf("first picture of a DICOM study, median of %d runs%s\n", runs,
                args.isSet(QStringLiteral("wan"))
                    ? qPrintable(QStringLiteral(" over ") + args.value(QStringLiteral("wan")))
                    : "");
    std::printf("%-22s %10s %10s %10s %8s\n", "instance", "viewer ms", "floor ms", "decode ms", "ratio");
    for (const int row : {0, 2}) {
        const QString uid = instanceUidOf(rows[row], settings.instanceRule);
        std::vector<double> viewer, floor, decodeMs;
        InstanceRef ref;
        {
            DicomWebClient client(account);
            if (!client.findInstance(uid, &ref).ok()) {
                std::fprintf(stderr, "bench-dicom: %s not in the archive\n", qPrintable(uid));
                return 1;
            }
        }
        const QString base = account.root.toString();
        const QByteArray qido = QUrl(base + QStringLiteral("instances?SOPInstanceUID=") + uid).toEncoded();
        const QByteArray wado =
            QUrl(base + QStringLiteral("studies/%1/series/%2/instances/%3").arg(ref.study, ref.series, uid))
                .toEncoded();
        for (int r = 0; r < runs; ++r) {
            QImage shown;
            auto viewerWay = [&] {
                ImageJob job;
                job.url = *images::pictureUrl(settings.webBase(), images::jpegName(rows[row]), false);
                QElapsedTimer t;
                t.start();
                DicomWebSource source(account, settings.instanceRule);
                shown = source.picture(job, [] { return false; });
                viewer.push_back(t.nsecsElapsed() / 1e6);
            };
            // The floor: the same two requests with libcurl alone on a fresh connection, then the
            // same decode and windowing.
            auto floorWay = [&] {
                CURL* curl = curl_easy_init();
                QElapsedTimer t;
                t.start();
                const bool ok =
                    rawGet(curl, qido, account, "Accept: application/dicom+json") &&
                    rawGet(curl, wado, account,
                           "Accept: multipart/related; type=\"application/dicom\"; transfer-syntax=*");
                const double transfers = t.nsecsElapsed() / 1e6;
                curl_easy_cleanup(curl);
                DicomWebClient client(account);
                QByteArray bytes;
                if (!ok || !client.fetchInstance(ref, &bytes).ok())
                    return false;
                t.restart();
                const QImage again = renderDefault(decode(bytes).picture, 0);
                const double dec = t.nsecsElapsed() / 1e6;
                decodeMs.push_back(dec);
                floor.push_back(transfers + dec);
                return !again.isNull();
            };
            // Taken in turns, so neither profits from the archive's cache more than the other.
            bool ok = true;
            if (r % 2 == 0) {
                viewerWay();
                ok = floorWay();
            } else {
                ok = floorWay();
                viewerWay();
            }
            if (!ok || shown.isNull()) {
                std::fprintf(stderr, "bench-dicom: no picture for %s\n", qPrintable(uid));
                return 1;
            }
        }
        std::printf("%-22s %10.1f %10.1f %10.1f %8.2f\n", row == 0 ? "radiograph 2000x2500" : "CT 512x512",
                    median(viewer), median(floor), median(decodeMs), median(viewer) / median(floor));
    }

    // The next patient's picture as the prefetch takes it: one full-size picture through the
    // picture fetcher on a fresh connection, from the web folder's JPEG and from the archive: first
    // the quick first view (the archive's rendering through the header's window), which is what a
    // click shows, then the full data for the viewer's window, which follows it. Taken in turns.
    std::printf("\nprefetched next patient's picture, median of %d runs\n", runs);
    std::printf("%-22s %10s %13s %8s %14s %8s\n", "instance", "JPEG ms", "first view ms", "ratio",
                "full data ms", "ratio");
    enum class Way { Jpeg, FirstView, FullData };
    for (const int row : {0, 2}) {
        const QByteArray url = *images::pictureUrl(webBase, images::jpegName(rows[row]), false);
        std::vector<double> jpeg, first, data;
        auto fetchOne = [&](Way way) {
            ImageFetcher::setPictureSource(
                way != Way::Jpeg ? std::make_shared<DicomWebSource>(account, settings.instanceRule)
                                 : nullptr);
            ImageFetcher fetcher;
            bool ok = false;
            QEventLoop loop;
            QObject::connect(&fetcher, &ImageFetcher::fetched, [&](const QList<FetchedImage>& list) {
                ok = !list.isEmpty() && !list.front().picture.isNull() &&
                     (way != Way::FirstView) ==
                         list.front().picture.text(QString::fromLatin1(kPreviewKey)).isEmpty();
                loop.quit();
            });
            QElapsedTimer t;
            t.start();
            ImageJob job{1, 0, url, false, {}, false};
            job.preview = way == Way::FirstView;
            fetcher.submit({job});
            QTimer::singleShot(120000, &loop, &QEventLoop::quit);
            loop.exec();
            (way == Way::Jpeg        ? jpeg
             : way == Way::FirstView ? first
                                     : data)
                .push_back(t.nsecsElapsed() / 1e6);
            return ok;
        };
        for (int r = 0; r < runs; ++r) {
            const bool ok = r % 2 == 0
                                ? fetchOne(Way::Jpeg) && fetchOne(Way::FirstView) && fetchOne(Way::FullData)
                                : fetchOne(Way::FullData) && fetchOne(Way::FirstView) && fetchOne(Way::Jpeg);
            if (!ok) {
                std::fprintf(stderr, "bench-dicom: no prefetched picture (or no first view) for %s\n",
                             qPrintable(rows[row]));
                return 1;
            }
        }
        std::printf("%-22s %10.1f %13.1f %8.2f %14.1f %8.2f\n",
                    row == 0 ? "radiograph 2000x2500" : "CT 512x512", median(jpeg), median(first),
                    median(first) / median(jpeg), median(data), median(data) / median(jpeg));
    }
    ImageFetcher::setPictureSource(nullptr);
    PictureShelf::clear();

    // Memory: many radiographs decoded at full depth and windowed through the fetcher, three at a
    // time as it runs them, each shown and let go as the viewer's picture is when the next comes.
    ImageFetcher::setPictureSource(std::make_shared<DicomWebSource>(account, settings.instanceRule));
    const long before = peakRssMb();
    {
        ImageFetcher fetcher;
        QList<ImageJob> jobs;
        for (int i = 0; i < streamed; ++i) {
            ImageJob j;
            j.group = 1;
            j.index = i;
            j.url =
                *images::pictureUrl(settings.webBase(), images::jpegName(rows[i % 2 == 0 ? 0 : 3]), false);
            jobs << j;
        }
        int got = 0, failed = 0;
        QEventLoop loop;
        QObject::connect(&fetcher, &ImageFetcher::fetched, [&](const QList<FetchedImage>& list) {
            for (const FetchedImage& f : list)
                failed += f.picture.isNull() ? 1 : 0;
            got += int(list.size());
            if (got >= streamed)
                loop.quit();
        });
        QElapsedTimer t;
        t.start();
        fetcher.submit(jobs);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
        std::printf(
            "\n%d radiographs of 2000x2500 at 16 bits (%d MB of pixels) decoded and windowed in %.1f s, "
            "%d failed\n",
            streamed, streamed * 10, t.elapsed() / 1000.0, failed);
    }
    ImageFetcher::setPictureSource(nullptr);
    const long peak = peakRssMb();
    std::printf("peak resident size: %ld MB before, %ld MB after (limit 400 MB)\n", before, peak);
    return peak < 400 ? 0 : 1;
}
