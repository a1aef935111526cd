// The report sheet of a study of ten radiographs (2000 x 2500) against the reference services on
// loopback:
//   - build with image pages and PDF export, as "Save Report", the fax and the mail make it
//     (the study images embedded as fetched; for comparison, re-encoded by the painter),
//   - statements the build sent (the server's session counters),
//   - the floor: curl fetching the same ten images six at a time, plus their decode,
//   - the report page alone: build, export and file size.
//
//   bench-report [--runs N (9)] [--short]
//
// Needs the service stack (services/stack.sh start).

#include "BenchSupport.h"
#include "common/TestEnv.h"
#include "data/DataModule.h"
#include "data/LocalDatabase.h"
#include "data/LocalTable.h"
#include "data/WebClient.h"
#include "report/core/SheetBuilder.h"
#include "report/core/SheetLayout.h"
#include "report/core/SignatureFile.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace talma;

namespace {

constexpr int kImages = 10;
constexpr int kWidth = 2000;
constexpr int kHeight = 2500;

using bench::jpeg;
using bench::median;

// Each seed yields its own reproducible picture, and the last argument is the seed times 13, so
// image 3 gets seed 3 and 39.
QImage radiograph(quint32 seed)
{
    return bench::radiograph(kWidth, kHeight, seed, int(seed * 13));
}

// Statements this session sent so far (the counting statement itself included).
qint64 questions(TDataModule1& dm)
{
    // The query runs on the data module's MySQL connection, so the counter covers only the
    // statements this session sent, which is also the connection the builder uses.
    QSqlQuery q(dm.MySQLServer1.database());
    // Returns -1 when the status cannot be read, for example if the query fails or yields no row.
    if (!q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Questions'")) || !q.next())
        return -1;
    // The status row is (Variable_name, Value), so column 1 holds the count.
    return q.value(1).toLongLong();
}

// libcurl write callback: it appends each chunk to the QByteArray given by CURLOPT_WRITEDATA, and
// returning the full size*count tells curl every byte was taken, since any other value aborts the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * count));
    return size * count;
}

// curl with six connections, kept alive, then a decode of each body.
double curlFloor(const QList<QByteArray>& urls, CURLM* multi)
{
    QElapsedTimer t;
    t.start();
    // Sized up front so each handle gets a fixed pointer to its own element, and the list is not
    // resized while transfers write into it.
    QList<QByteArray> bodies(urls.size());
    QList<CURL*> easies;
    for (int i = 0; i < urls.size(); ++i) {
        CURL* e = curl_easy_init();
        curl_easy_setopt(e, CURLOPT_URL, urls[i].constData());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &bodies[i]);
        // An empty proxy string makes curl use no proxy, even one set in the environment, so the
        // requests go straight to loopback.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
        // All handles share the multi handle's connection pool, which main limits to six, so
        // connections stay open from one call to the next.
        curl_multi_add_handle(multi, e);
        easies.append(e);
    }
    // Starts at 1 only to enter the loop; curl_multi_perform then sets it to the number of
    // transfers still active.
    int running = 1;
    while (running) {
        curl_multi_perform(multi, &running);
        // Waits up to 1000 ms for socket activity instead of spinning between perform calls.
        if (running)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Only the easy handles are freed here; the connections they used remain cached in the multi
    // handle for the next call.
    for (CURL* e : easies) {
        curl_multi_remove_handle(multi, e);
        curl_easy_cleanup(e);
    }
    // Decoding runs after all transfers and inside the timed span, so the floor covers both fetch
    // and decode, as the build does.
    for (const QByteArray& b : bodies) {
        QBuffer device;
        device.setData(b);
        device.open(QIODevice::ReadOnly);
        QImageReader reader(&device, "JPG");
        if (reader.read().isNull())
            std::fprintf(stderr, "bench-report: floor image not decoded\n");
    }
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults to the offscreen platform, so the bench runs without a display, but keeps a
    // platform the caller already set.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    args.addOption({QStringLiteral("runs"), QStringLiteral("Builds per figure (median shown)."),
                    QStringLiteral("n"), QStringLiteral("9")});
    args.addOption(bench::shortOption());
    args.process(app);
    // --short forces a single run; otherwise an unparsable or zero --runs value becomes 0 from
    // toInt and is raised to 1.
    const int runs =
        args.isSet(QStringLiteral("short")) ? 1 : qMax(1, args.value(QStringLiteral("runs")).toInt());

    test::ScratchDatabase db(QStringLiteral("benchreport"));
    if (!db.ok()) {
        std::fprintf(stderr, "bench-report: no scratch database: %s\n", qPrintable(db.error()));
        return 1;
    }
    QTemporaryDir work;
    Settings settings = db.settings();
    // The work directory is a temporary one, removed when work goes out of scope at the end of
    // main.
    settings.workDir = work.path();
    bench::BenchSession bs(settings);
    if (!bs.connect("bench-report"))
        return 1;
    TDataModule1& dm = bs.dm;
    WebClient& web = bs.web;

    std::fprintf(stdout, "preparing %d radiographs of %d x %d ...\n", kImages, kWidth, kHeight);
    std::fflush(stdout);
    // The process id in the name keeps two concurrent runs from overwriting each other's files in
    // the shared web root.
    const QString prefix = QStringLiteral("br%1_").arg(QCoreApplication::applicationPid());
    const QString dicom = test::webRoot() + QStringLiteral("/dicom/");
    QDir().mkpath(dicom);
    QStringList written;
    QList<QByteArray> urls;
    qint64 jpegBytes = 0;
    QString sql;
    for (int i = 0; i < kImages; ++i) {
        const QString name = prefix + QString::number(i);
        QFile f(dicom + name + QStringLiteral(".jpg"));
        // Seeds run from 1 to 10 and each picture is encoded at quality 90; the byte total feeds
        // the MB figure in the summary.
        const QByteArray bytes = jpeg(radiograph(quint32(i + 1)), 90);
        jpegBytes += bytes.size();
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "bench-report: cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
        written << f.fileName();
        // The URLs come from the same WebClient the builder uses, so the floor fetches exactly the
        // files the build fetches.
        urls << web.url(QStringLiteral("dicom/") + name + QStringLiteral(".jpg")).toEncoded();
        // One worklist row per image, with ids 1 to 10 and the same base name under a .dcm
        // extension; radiologistID 17 matches the docinfo row and the signature row written below.
        sql += QStringLiteral(
                   "insert into worklist (id, filename, patientid, dos, exam, patientname, dates, "
                   "doctorname, radiologist, radiologistID, resultat, impression, examreason, "
                   "ReportTimeStamp) values (%1, '%2.dcm', 'BR1', '01/01/2024', 'CHEST', 'BENCH^STUDY', "
                   "'2024-01-01', 'Dr Who', 'Dr Bench', 17, '<p>Both lungs are clear.</p>', "
                   "'<p>No acute disease.</p>', 'Cough', 'Signed 01/02/2024 09:00');\n")
                   .arg(i + 1)
                   .arg(name);
    }
    sql += QStringLiteral("insert into docinfo (id, docname, title) values (17, 'Dr Bench', 'Reading Room'), "
                          "(18, 'Dr Who', 'Harbor Clinic');\n");
    // All inserts go to the server in a single exec call.
    db.exec(sql);
    {
        // A fresh local database holding one blank white 300 x 90 signature for id 17, so the
        // build finds a signature for the radiologist.
        const QString path = QDir(work.path()).filePath(report::signatureFileName());
        createLocalDatabase(path, settings.localDbPassword);
        LocalDatabase local;
        local.setFile(path);
        local.setPassword(settings.localDbPassword);
        local.open();
        LocalTable table(local, QStringLiteral("docsignature"));
        table.open();
        QImage signature(300, 90, QImage::Format_Grayscale8);
        signature.fill(255);
        table.append({{QStringLiteral("id"), 17}, {QStringLiteral("signature"), jpeg(signature, 90)}});
        table.close();
        local.close();
    }

    report::ReportStudy study;
    // The key uses the same patient id, date and exam as the inserted worklist rows, so the build
    // selects all ten of them.
    study.key = StudyKey::of(QStringLiteral("BR1"), QStringLiteral("01/01/2024"), QStringLiteral("CHEST"));
    study.patientName = QStringLiteral("BENCH^STUDY");
    study.doctorName = QStringLiteral("Dr Who");
    study.radiologist = QStringLiteral("Dr Bench");
    study.radiologistId = QStringLiteral("17");

    report::SheetBuilder builder(dm, web, work.path(), settings.localDbPassword);
    const QString out = QDir(work.path()).filePath(QStringLiteral("report.pdf"));
    QString error;
    // Times build, layout and PDF export together, but counts statements around the build alone;
    // each call overwrites the same PDF, so the size read back is always from this call.
    auto sheet = [&](bool withImages, report::PdfImages images, qint64* statements, qint64* size) {
        QElapsedTimer t;
        t.start();
        const qint64 before = questions(dm);
        const report::SheetData data = builder.build(study, withImages);
        const qint64 after = questions(dm);
        const report::SheetDocument doc = report::layoutSheet(report::reportSheetTemplate(), data);
        if (!report::exportSheetPdf(doc, out, &error, images))
            std::fprintf(stderr, "bench-report: export failed: %s\n", qPrintable(error));
        const double ms = t.nsecsElapsed() / 1e6;
        if (!data.messages.isEmpty())
            std::fprintf(stderr, "bench-report: build messages: %s\n",
                         qPrintable(data.messages.join(QLatin1Char(';'))));
        if (statements)
            *statements = after - before - 1; // the first counting statement is counted by the second
        if (size)
            *size = QFileInfo(out).size();
        return ms;
    };

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLM* multi = curl_multi_init();
    // Six connections per host and six cached in all match the six-at-a-time fetch of the floor.
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 6L);

    // Warm-up: decoders, fonts, connections and the server's file cache.
    sheet(true, report::PdfImages::AsFetched, nullptr, nullptr);
    // Warm-up results are thrown away; only the timed loop below is reported.
    curlFloor(urls, multi);

    QList<double> full, reencoded, floor, reportOnly;
    qint64 statements = 0, fullSize = 0, reencodedSize = 0, reportSize = 0, reportStatements = 0;
    // Each run does one full build, one floor and one report-only build in turn, so they are
    // measured under the same conditions.
    for (int r = 0; r < runs; ++r) {
        full << sheet(true, report::PdfImages::AsFetched, &statements, &fullSize);
        floor << curlFloor(urls, multi);
        reportOnly << sheet(false, report::PdfImages::AsFetched, &reportStatements, &reportSize);
    }
    // The re-encoded build runs at most three times, and its size is the one from the last of
    // them.
    for (int r = 0; r < qMin(runs, 3); ++r)
        reencoded << sheet(true, report::PdfImages::Reencoded, nullptr, &reencodedSize);

    // The ratio printed later divides the median build time by the median floor time; for example,
    // 240 ms over 200 ms gives 1.20.
    const double f = median(full), fl = median(floor);
    std::fprintf(stdout, "report sheet, %d images of %d x %d (%.1f MB of JPEG), median of %d\n", kImages,
                 kWidth, kHeight, jpegBytes / 1e6, runs);
    std::fprintf(stdout, "  build + PDF with image pages:     %8.1f ms  %6.2f MB  (goal <= 300 ms)\n", f,
                 fullSize / 1e6);
    // The statement count comes from the last full build, not a median.
    std::fprintf(stdout, "  statements per build:             %8lld     (goal <= 3)\n",
                 static_cast<long long>(statements));
    std::fprintf(stdout, "  floor, curl x6 + decode:          %8.1f ms  ratio %.2f (goal <= 1.5)\n", fl,
                 f / fl);
    std::fprintf(stdout, "  same, pictures re-encoded by Qt:  %8.1f ms  %6.2f MB  (median of %d)\n",
                 median(reencoded), reencodedSize / 1e6, int(reencoded.size()));
    std::fprintf(stdout, "  report page only:                 %8.1f ms  %6.1f kB  %lld statements\n",
                 median(reportOnly), reportSize / 1e3, static_cast<long long>(reportStatements));

    // Only the JPEGs written to the web root are removed here; the temporary work directory goes
    // when work is destroyed.
    curl_multi_cleanup(multi);
    for (const QString& w : written)
        QFile::remove(w);
    return 0;
}
