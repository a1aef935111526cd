// The patient CD folder and the study comparison against the reference web server on loopback.
// A patient of 3 studies and 100 images of radiograph size:
//   - the whole export, from Yes to the question to the completion text (three studies loaded in
//     the viewer, three report files, the fresh database, the row copy, the images);
//   - the image stage alone (the 100 images fetched, written to their temporary files and stored
//     in the CD database);
//   - curl fetching the same images six at a time;
//   - storing alone: the same pictures written into the encrypted CD database from memory, both
//     picture columns, in one transaction.
// The image stage's floor is the slower of those two: on loopback curl moves the pictures in a
// fraction of the time the encrypted database needs to take them, so curl alone is no floor.
// Two studies of 20 images compared side by side, against curl fetching those 40 images.
//
//   bench-cd [--runs N (5)] [--short]
//
// --short runs every path once, with its checks, and judges no figure (the suite runs it).
//
// Needs the service stack (services/stack.sh start).

#include "BenchSupport.h"
#include "app/ViewerForMedia.h"
#include "common/Signatures.h"
#include "common/TestEnv.h"
#include "data/DataModule.h"
#include "data/LocalDatabase.h"
#include "data/Session.h"
#include "data/WebClient.h"
#include "media/core/CdFolder.h"
#include "media/core/ImageDownload.h"
#include "media/gui/CdExportRun.h"
#include "media/gui/TCompareForm.h"
#include "media/gui/TDownloadForm.h"
#include "reading/core/ReadingSession.h"
#include "ui/DataLabel.h"
#include "ui/Dialogs.h"
#include "viewer/gui/TForm1.h"
#include "worklist/core/WorklistList.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

using namespace talma;

namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 2500;

using bench::median;

// Processor time of this process, all threads: on a shared machine it says more than the clock.
double cpuMs()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// Answers Yes to the export's question and notes when it did.
class TimedYes : public ui::ScriptedDialogs
{
public:
    explicit TimedYes(QElapsedTimer& clock) : m_clock(clock) {}
    bool question(const QString&, const QString&) override
    {
        answeredAt = m_clock.nsecsElapsed() / 1e6;
        return true;
    }
    double answeredAt = 0;

private:
    QElapsedTimer& m_clock;
};

double curlMs(const Settings& settings, const QStringList& names)
{
    QStringList urls;
    for (const QString& n : names)
        urls << settings.webBase().toString() + QStringLiteral("dicom/") + n;
    return bench::curlParallelMs(urls);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    args.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each measurement."), QStringLiteral("n"),
                    QStringLiteral("5")});
    args.addOption(bench::shortOption());
    args.process(app);
    const int runs =
        args.isSet(QStringLiteral("short")) ? 1 : qMax(1, args.value(QStringLiteral("runs")).toInt());

    test::ScratchDatabase db(QStringLiteral("benchcd"));
    if (!db.ok()) {
        std::fprintf(stderr, "bench-cd: no scratch database: %s\n", qPrintable(db.error()));
        return 1;
    }
    // The studies' radiologist signs with a stored signature, so each sheet and the CD are whole.
    QTemporaryDir work;
    Settings settings = db.settings();
    settings.workDir = work.path();
    QString signatureError;
    if (!test::writeSignatureFile(work.path(), settings.localDbPassword, 0, &signatureError)) {
        std::fprintf(stderr, "bench-cd: no signature file: %s\n", qPrintable(signatureError));
        return 1;
    }
    bench::BenchSession bs(settings);
    if (!bs.connect("bench-cd"))
        return 1;
    TDataModule1& dm = bs.dm;
    Context& ctx = bs.ctx;

    std::fprintf(stdout, "preparing pictures ...\n");
    std::fflush(stdout);
    QByteArray full;
    {
        QFile demo(test::webRoot() + QStringLiteral("/dicom/MRN_2231_04152024_1.jpg"));
        if (demo.open(QIODevice::ReadOnly))
            full = demo.readAll();
        if (QImage::fromData(full, "JPG").width() * QImage::fromData(full, "JPG").height() <
            kWidth * kHeight / 2)
            full = bench::jpeg(bench::radiograph(kWidth, kHeight, 7), 90);
    }
    const QByteArray thumb = [&] {
        QByteArray b;
        QBuffer buf(&b);
        buf.open(QIODevice::WriteOnly);
        QImage::fromData(full, "JPG").scaledToWidth(120).save(&buf, "JPG", 85);
        return b;
    }();
    const QString prefix = QStringLiteral("bcd%1_").arg(QCoreApplication::applicationPid());
    const QString dicom = test::webRoot() + QStringLiteral("/dicom/");
    QDir().mkpath(dicom);
    QStringList written;
    // Patient CD: studies of 34, 33 and 33 images; patient CMP: two studies of 20.
    struct Study
    {
        QString patient, dos, exam, dates;
        int images;
    };
    const QList<Study> studies{{QStringLiteral("CD"), QStringLiteral("01/02/2024"),
                                QStringLiteral("CHEST 2/3 VIEWS"), QStringLiteral("2024-01-02"), 34},
                               {QStringLiteral("CD"), QStringLiteral("02/03/2024"), QStringLiteral("KNEE"),
                                QStringLiteral("2024-02-03"), 33},
                               {QStringLiteral("CD"), QStringLiteral("03/04/2024"), QStringLiteral("HAND"),
                                QStringLiteral("2024-03-04"), 33},
                               {QStringLiteral("CMP"), QStringLiteral("01/02/2024"), QStringLiteral("PELVIS"),
                                QStringLiteral("2024-01-02"), 20},
                               {QStringLiteral("CMP"), QStringLiteral("02/03/2024"), QStringLiteral("SPINE"),
                                QStringLiteral("2024-02-03"), 20}};
    QString sql;
    QStringList cdNames, cmpNames;
    int id = 1;
    for (const Study& s : studies) {
        for (int i = 0; i < s.images; ++i, ++id) {
            const QString name = prefix + QStringLiteral("%1.jpg").arg(id, 3, 10, QLatin1Char('0'));
            for (const auto& [file, bytes] :
                 {std::pair{dicom + name, full}, std::pair{dicom + "_" + name, thumb}}) {
                QFile f(file);
                if (f.open(QIODevice::WriteOnly))
                    f.write(bytes);
                written << file;
            }
            (s.patient == QLatin1String("CD") ? cdNames : cmpNames) << name;
            sql += QStringLiteral("insert into worklist (id, filename, patientid, dos, exam, patientname, "
                                  "dates, doctorname, radiologistID, resultat, impression) "
                                  "values (%1, '%2', '%3', '%4', '%5', 'BENCH^CD', '%6', 'Dr Who', 0, "
                                  "'<p>Result</p>', '<p>Impression</p>');\n")
                       .arg(id)
                       .arg(QString(name).replace(QLatin1String(".jpg"), QLatin1String(".dcm")), s.patient,
                            s.dos, s.exam, s.dates);
        }
    }
    db.exec(sql);

    worklist::WorklistList list;
    reading::ReadingSession reading(ctx);
    reading.setWorklist(&list);
    viewer::TForm1 viewer(ctx, reading);
    viewer.resize(1600, 1000);
    viewer.show();
    app::ViewerForMedia link(viewer);
    media::TDownloadForm download(ctx);
    download.setViewer(&link);
    media::CdExportRun run(ctx, link, download);
    QTemporaryDir desktop;
    run.setDesktop(desktop.path());
    run.setRemoval(media::Removal::Delete);
    media::TCompareForm compare(ctx);
    compare.setViewer(&link);

    auto openPatient = [&](const QString& patient) {
        reading.studies().close();
        reading.studies().bindText(QStringLiteral(":1"), patient);
        reading.studies().open();
        viewer.BTDisplayClick();
    };

    // --- the whole export
    QList<double> exportMs;
    QElapsedTimer clock;
    openPatient(QStringLiteral("CD"));
    for (int r = 0; r <= runs; ++r) {
        TimedYes dialogs(clock);
        clock.start();
        run.run();
        const double endAt = clock.nsecsElapsed() / 1e6;
        if (download.statuslabel->text() != media::TDownloadForm::completedText()) {
            std::fprintf(stderr, "bench-cd: export incomplete: %s\n",
                         qPrintable(download.statuslabel->text()));
            return 1;
        }
        download.CloseButton1Click();
        if (r > 0) // the first run warms the caches and the connections
            exportMs << endAt - dialogs.answeredAt;
    }

    // --- the image stage alone, into a CD database of its own
    QList<double> stageMs, curlCdMs, storeMs, stageCpu, storeCpu;
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("data.abs"));
    for (int r = 0; r < runs; ++r) {
        createLocalDatabase(file, settings.localDbPassword);
        dm.ABSDatabase1.close();
        dm.ABSDatabase1.setFile(file);
        dm.ABSDatabase1.open();
        dm.ImageTable.open();
        const QString images = scratch.filePath(QStringLiteral("images"));
        QDir().mkpath(images);
        media::ImageDownload stage;
        QEventLoop loop;
        QObject::connect(&stage, &media::ImageDownload::finished, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        double cpu = cpuMs();
        stage.start(settings.webBase(), cdNames, images, dm.ImageTable);
        loop.exec();
        stageMs << t.nsecsElapsed() / 1e6;
        stageCpu << cpuMs() - cpu;
        curlCdMs << curlMs(settings, cdNames);
        if (std::isnan(curlCdMs.last())) {
            std::fprintf(stderr, "bench-cd: curl could not fetch the CD's pictures, so there is no floor\n");
            return 1;
        }

        // The floor of storing alone: the same pictures, both columns, from memory.
        createLocalDatabase(file, settings.localDbPassword);
        dm.ABSDatabase1.close();
        dm.ABSDatabase1.setFile(file);
        dm.ABSDatabase1.open();
        dm.ImageTable.open();
        t.start();
        cpu = cpuMs();
        dm.ABSDatabase1.execScript(QStringLiteral("BEGIN"));
        for (const QString& n : cdNames)
            dm.ImageTable.append({{QStringLiteral("imagefile"), n},
                                  {QStringLiteral("imagecontent"), full},
                                  {QStringLiteral("V_imagecontent"), full}});
        dm.ABSDatabase1.execScript(QStringLiteral("COMMIT"));
        storeMs << t.nsecsElapsed() / 1e6;
        storeCpu << cpuMs() - cpu;
    }
    dm.ABSDatabase1.close();

    // --- the comparison
    QList<double> compareMs, curlCmpMs, compareCpu;
    openPatient(QStringLiteral("CMP"));
    for (int r = 0; r <= runs; ++r) {
        QItemSelectionModel* sel = viewer.studyGrid()->selectionModel();
        sel->clearSelection();
        for (int row : {0, 1})
            sel->select(viewer.studyGrid()->model()->index(row, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QEventLoop loop;
        const auto c = QObject::connect(&compare, &media::TCompareForm::compared, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        const double cpu = cpuMs();
        if (compare.isVisible())
            compare.BT1Click();
        else {
            compare.show();
            loop.exec();
        }
        const double ms = t.nsecsElapsed() / 1e6;
        QObject::disconnect(c);
        if (r > 0) {
            compareMs << ms;
            compareCpu << cpuMs() - cpu;
            curlCmpMs << curlMs(settings, cmpNames);
            if (std::isnan(curlCmpMs.last())) {
                std::fprintf(stderr,
                             "bench-cd: curl could not fetch the compared pictures, so there is no floor\n");
                return 1;
            }
        }
    }
    compare.hide();

    const double exportMedian = median(exportMs), stage = median(stageMs), curlCd = median(curlCdMs);
    const double store = median(storeMs), stageFloor = std::max(curlCd, store);
    const double cmp = median(compareMs), curlCmp = median(curlCmpMs);
    std::fprintf(
        stdout,
        "CD export, 3 studies, 100 images of %lld KB (medians of %d runs):\n"
        "  export, Yes to completion text   %8.0f ms\n"
        "  image stage alone                %8.0f ms\n"
        "  curl, same images, 6 at a time   %8.0f ms\n"
        "  storing alone (no network)       %8.0f ms\n"
        "  processor time: stage %.0f ms, storing alone %.0f ms\n"
        "  image stage throughput / floor's  %7.2f   (goal >= 0.80; floor: the slower of the two above)\n"
        "  export / curl                     %7.2f\n"
        "Comparison, 2 studies of 20 images:\n"
        "  comparison                       %8.0f ms\n"
        "  curl, same 40 images, 6 at a time %7.0f ms\n"
        "  throughput / curl's               %7.2f\n"
        "  processor time of the comparison %8.0f ms\n",
        full.size() / 1024LL, runs, exportMedian, stage, curlCd, store, median(stageCpu), median(storeCpu),
        stageFloor / stage, exportMedian / curlCd, cmp, curlCmp, curlCmp / cmp, median(compareCpu));

    for (const QString& f : written)
        QFile::remove(f);
    return 0;
}
