#include "MediaFixture.h"

#include "common/PictureNames.h"

#include "data/LocalDatabase.h"
#include "data/LocalQuery.h"
#include "data/StudyKey.h"
#include "media/core/CdExport.h"
#include "media/core/ImageDownload.h"
#include "media/core/StudySheet.h"
#include "media/gui/CdExportRun.h"
#include "media/gui/TDownloadForm.h"
#include "report/core/ReportStudy.h"
#include "ui/DataLabel.h"
#include "ui/Dialogs.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace talma::media {
namespace {

using test::MediaStack;
using test::WebFiles;

class CdExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TALMA_REQUIRE_STACK(stack());
        stack().reset();
        ASSERT_TRUE(desktop.isValid());
        run.setDesktop(desktop.path());
        run.setRemoval(Removal::Delete);
    }
    void TearDown() override
    {
        if (MediaStack::get().ready())
            stack().reset();
    }
    static MediaStack& stack() { return MediaStack::get(); }

    // Adds a study of `images` rows for the patient and serves its pictures; returns the bytes
    // served, in image-row order of the patient's rows (ascending id).
    QList<QByteArray> addStudy(const QString& patientId, const QString& dos, const QString& exam, int images)
    {
        QList<QByteArray> served;
        for (int i = 0; i < images; ++i) {
            const int id = ++m_lastId;
            const QString file = files.name(QStringLiteral("%1.dcm").arg(id));
            stack().addImageRow(id, file, patientId, dos, exam);
            served.append(files.putImage(file, 10 + id));
        }
        return served;
    }

    // The export as "Create a CD" runs it, after Yes to the question; a failed step is the
    // outcome, the report boxes land in sheetProblems and the window's status in `status`.
    Outcome runExport(const QString& patientId, DownloadReport* report = nullptr)
    {
        stack().openStudies(patientId);
        ui::ScriptedDialogs dialogs;
        dialogs.nextConfirm(true);
        run.run();
        window.grab();
        status = window.statuslabel->text();
        if (report)
            *report = run.lastDownload();
        Outcome out = Outcome::success();
        for (const QString& error : dialogs.texts(ui::Dialogs::Kind::Error)) {
            if (error.startsWith(QLatin1String("Some reports")))
                sheetProblems.append(error);
            else
                out = Outcome::failure(error);
        }
        return out;
    }

    DownloadReport download(const QStringList& names)
    {
        ImageDownload d;
        DownloadReport report;
        bool done = false;
        QObject::connect(&d, &ImageDownload::finished, [&](const DownloadReport& r) {
            report = r;
            done = true;
        });
        d.start(stack().settings.webBase(), names, exporter.imagesFolder(), stack().dm.ImageTable);
        EXPECT_TRUE(test::waitFor([&] { return done; }));
        return report;
    }

    // (imagefile, imagecontent, V_imagecontent) of the local images table, in row order.
    QList<std::tuple<QString, QByteArray, QByteArray>> storedImages()
    {
        LocalQuery& q = stack().dm.DBQuery;
        q.close();
        q.clear();
        q.addLine(QStringLiteral("select imagefile, imagecontent, V_imagecontent from images order by id"));
        EXPECT_TRUE(q.open()) << q.lastError().toStdString();
        QList<std::tuple<QString, QByteArray, QByteArray>> rows;
        for (q.first(); !q.eof(); q.next())
            rows.append({q.text(QStringLiteral("imagefile")), q.blob(QStringLiteral("imagecontent")),
                         q.blob(QStringLiteral("V_imagecontent"))});
        return rows;
    }

    // One row per served picture, in image-row order, named "<n>.jpg" and holding the whole
    // picture in both columns (the viewer on the CD shows V_imagecontent).
    void expectStoredInOrder(const QList<QByteArray>& served)
    {
        const auto stored = storedImages();
        ASSERT_EQ(stored.size(), served.size());
        for (int i = 0; i < served.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::get<0>(stored[i]), files.name(QStringLiteral("%1.jpg").arg(i + 1)));
            EXPECT_EQ(std::get<1>(stored[i]), served[i]);
            EXPECT_EQ(std::get<2>(stored[i]), served[i]);
        }
    }

    QStringList localPatients()
    {
        LocalQuery& q = stack().dm.DBQuery;
        q.close();
        q.clear();
        q.addLine(QStringLiteral("select patientid from worklist order by id"));
        EXPECT_TRUE(q.open()) << q.lastError().toStdString();
        QStringList ids;
        for (q.first(); !q.eof(); q.next())
            ids.append(q.text(QStringLiteral("patientid")));
        return ids;
    }

    // Loads nothing; a hook sees each study just before its report is written.
    struct Viewer : StudyViewer
    {
        std::function<void()> beforeReport;
        void loadCurrentStudy() override
        {
            ++loads;
            // As the viewer does: the study shown names the current patient and becomes the
            // loaded study the report is written from.
            const Query& row = MediaStack::get().studies();
            patient = row.text(QStringLiteral("patientid"));
            LoadedStudy shown;
            shown.key = StudyKey::fromRow(row);
            shown.patientName = row.text(QStringLiteral("patientname"));
            shown.doctorName = row.text(QStringLiteral("doctorname"));
            shown.radiologist = row.text(QStringLiteral("radiologist"));
            shown.radiologistId = row.text(QStringLiteral("radiologistID"));
            loaded = shown;
            if (beforeReport)
                beforeReport();
        }
        Query& studyList() override { return MediaStack::get().studies(); }
        QString patientFieldText() const override { return {}; }
        QList<int> selectedStudyRows() const override { return {}; }
        std::optional<LoadedStudy> loadedStudy() const override { return loaded; }
        QString currentPatientId() const override { return patient; }
        std::optional<LoadedStudy> loaded;
        QString patient;
        void holdStudy(bool on) override { held = on; }
        bool held = false;
        int loads = 0;
    };

    QTemporaryDir desktop;
    Viewer viewer;
    QStringList sheetProblems;
    QString status;
    WebFiles files{QStringLiteral("cd")};
    TDownloadForm window{stack().ctx};
    CdExportRun run{stack().ctx, viewer, window};
    CdExport& exporter = run.exporter();
    int m_lastId = 0;
};

TEST_F(CdExportTest, ThreeStudiesGiveThreeReportsAndADatabaseOfThisPatientOnly)
{
    // The template the service hands out carries a stranger's rows; the CD must not.
    QTemporaryDir scratch;
    const QString templ = scratch.filePath(QStringLiteral("data.abs"));
    ASSERT_TRUE(createLocalDatabase(templ, stack().settings.localDbPassword));
    {
        LocalDatabase db;
        db.setFile(templ);
        db.setPassword(stack().settings.localDbPassword);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(
            db.execScript(QStringLiteral("insert into worklist (id, patientid) values (1, 'STRANGER');"
                                         "insert into images (imagefile) values ('stranger.jpg');")));
    }
    QFile t(templ);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    files.replace(QStringLiteral("data.abs"), t.readAll());

    QList<QByteArray> served =
        addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CHEST 2/3 VIEWS"), 1);
    served += addStudy(QStringLiteral("P1"), QStringLiteral("03/04/2009"), QStringLiteral("KNEE"), 2);
    served += addStudy(QStringLiteral("P1"), QStringLiteral("05/06/2010"), QStringLiteral("HAND"), 3);
    addStudy(QStringLiteral("P2"), QStringLiteral("01/02/2008"), QStringLiteral("CHEST 2/3 VIEWS"), 2);

    DownloadReport report;
    const Outcome o = runExport(QStringLiteral("P1"), &report);
    ASSERT_TRUE(o.ok) << o.error.toStdString();

    // Each report carries its own study's image pages after its report page.
    const QDir reports(exporter.reportsFolder());
    EXPECT_EQ(reports.entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("CHEST 2_3 VIEWS_01-02-2008.pdf"),
                           QStringLiteral("HAND_05-06-2010.pdf"), QStringLiteral("KNEE_03-04-2009.pdf")}));
    const int chest = test::pdfPages(reports.filePath(QStringLiteral("CHEST 2_3 VIEWS_01-02-2008.pdf")));
    EXPECT_GE(chest, 2);
    EXPECT_EQ(test::pdfPages(reports.filePath(QStringLiteral("KNEE_03-04-2009.pdf"))), chest + 1);
    EXPECT_EQ(test::pdfPages(reports.filePath(QStringLiteral("HAND_05-06-2010.pdf"))), chest + 2);
    EXPECT_TRUE(sheetProblems.isEmpty()) << sheetProblems.join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(localPatients(), QStringList(6, QStringLiteral("P1")));
    EXPECT_TRUE(report.complete()) << report.failed.join(QLatin1Char(' ')).toStdString();
    expectStoredInOrder(served);
    EXPECT_FALSE(QFileInfo::exists(exporter.imagesFolder()));
    for (const QString& f : CdExport::fixedFiles())
        EXPECT_GT(QFileInfo(exporter.cdPath() + QLatin1Char('/') + f).size(), 0) << f.toStdString();
}

TEST_F(CdExportTest, SecondExportKeepsTheProgramFilesAndFetchesAFreshDatabase)
{
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 2);
    ASSERT_TRUE(runExport(QStringLiteral("P1")).ok);
    stack().dm.ABSDatabase1.close();

    const QString cd = exporter.cdPath();
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
    for (const QString& f :
         {QStringLiteral("Pellview.exe"), QStringLiteral("autorun.exe"), QStringLiteral("autorun.inf")}) {
        QFile file(cd + QLatin1Char('/') + f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    QFile stale(cd + QStringLiteral("/data.abs"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stale.write("left over from an earlier patient");
    stale.close();
    QFile leftover(exporter.reportsFolder() + QStringLiteral("/OLD_01-01-2000.pdf"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    const Outcome o = runExport(QStringLiteral("P1"));
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    for (const QString& f :
         {QStringLiteral("Pellview.exe"), QStringLiteral("autorun.exe"), QStringLiteral("autorun.inf")})
        EXPECT_EQ(QFileInfo(cd + QLatin1Char('/') + f).lastModified().toUTC(), old) << f.toStdString();
    EXPECT_EQ(storedImages().size(), 2);
    EXPECT_EQ(QDir(exporter.reportsFolder()).entryList(QDir::Files),
              QStringList{QStringLiteral("CT_01-02-2008.pdf")});
}

TEST_F(CdExportTest, AFailedFixedFileStopsTheExportAndLeavesNoFileBehind)
{
    for (const char* kind : {"404", "500", "truncate"}) {
        for (const QString& name : {QStringLiteral("Pellview.exe"), QStringLiteral("autorun.inf")}) {
            SCOPED_TRACE(name.toStdString() + " " + kind);
            QDir(desktop.filePath(QStringLiteral("TALMACD"))).removeRecursively();
            ASSERT_TRUE(exporter.prepareFolder().ok);
            ASSERT_TRUE(test::setWebFault(QStringLiteral("/xray/") + name, QString::fromLatin1(kind)));
            const Outcome o = exporter.fetchFixedFiles();
            test::resetWebFaults();
            EXPECT_FALSE(o.ok);
            EXPECT_TRUE(o.error.contains(name)) << o.error.toStdString();
            EXPECT_FALSE(QFileInfo::exists(exporter.cdPath() + QLatin1Char('/') + name));
            // Nothing half-written beside it either.
            for (const QString& entry : QDir(exporter.cdPath()).entryList(QDir::Files | QDir::Hidden))
                EXPECT_TRUE(CdExport::fixedFiles().contains(entry)) << entry.toStdString();
            // The next export fetches it after all.
            EXPECT_TRUE(exporter.fetchFixedFiles().ok);
            EXPECT_GT(QFileInfo(exporter.cdPath() + QLatin1Char('/') + name).size(), 0);
        }
    }
}

TEST_F(CdExportTest, AFailedDatabaseFetchLeavesNoEarlierPatientBehind)
{
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 1);
    ASSERT_TRUE(runExport(QStringLiteral("P1")).ok);
    ASSERT_TRUE(test::setWebFault(QStringLiteral("/xray/data.abs"), QStringLiteral("500")));
    const Outcome o = exporter.refreshDatabase();
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.contains(QStringLiteral("data.abs"))) << o.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(exporter.cdPath() + QStringLiteral("/data.abs")));
}

TEST_F(CdExportTest, FailedImagesAreNamedAndNotStoredEmpty)
{
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 5);
    ASSERT_TRUE(test::setWebFault(QStringLiteral("/xray/dicom/") + files.name(QStringLiteral("2.jpg")),
                                  QStringLiteral("500")));
    ASSERT_TRUE(test::setWebFault(QStringLiteral("/xray/dicom/") + files.name(QStringLiteral("4.jpg")),
                                  QStringLiteral("truncate")));
    DownloadReport report;
    ASSERT_TRUE(runExport(QStringLiteral("P1"), &report).ok);

    EXPECT_FALSE(report.complete());
    ASSERT_EQ(sheetProblems.size(), 1);
    EXPECT_TRUE(sheetProblems[0].contains(files.name(QStringLiteral("2.jpg"))))
        << sheetProblems[0].toStdString();
    EXPECT_EQ(report.total, 5);
    EXPECT_EQ(report.stored, 3);
    EXPECT_EQ(report.failed,
              (QStringList{files.name(QStringLiteral("2.jpg")), files.name(QStringLiteral("4.jpg"))}));
    QStringList stored;
    for (const auto& [name, content, viewerContent] : storedImages()) {
        EXPECT_FALSE(content.isEmpty()) << name.toStdString();
        stored.append(name);
    }
    EXPECT_EQ(stored, (QStringList{files.name(QStringLiteral("1.jpg")), files.name(QStringLiteral("3.jpg")),
                                   files.name(QStringLiteral("5.jpg"))}));
    EXPECT_FALSE(QFileInfo::exists(exporter.imagesFolder()));
}

TEST_F(CdExportTest, RowsFollowTheImageOrderWhenTheFirstImagesArriveLast)
{
    const QList<QByteArray> served =
        addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 6);
    ASSERT_TRUE(exporter.prepareFolder().ok);
    ASSERT_TRUE(exporter.fetchFixedFiles().ok);
    ASSERT_TRUE(exporter.refreshDatabase().ok);
    ASSERT_TRUE(exporter.refillWorklist(QStringLiteral("P1")).ok);
    for (const int late : {1, 2})
        ASSERT_TRUE(
            test::setWebFault(QStringLiteral("/xray/dicom/") + files.name(QStringLiteral("%1.jpg").arg(late)),
                              QStringLiteral("slow"), 400 * (3 - late)));

    ImageDownload d;
    QList<int> steps;
    QObject::connect(&d, &ImageDownload::progress, [&](int done, int total) {
        EXPECT_EQ(total, 6);
        steps.append(done);
    });
    DownloadReport report;
    bool done = false;
    QObject::connect(&d, &ImageDownload::finished, [&](const DownloadReport& r) {
        report = r;
        done = true;
    });
    d.start(stack().settings.webBase(), exporter.imageNames(), exporter.imagesFolder(),
            stack().dm.ImageTable);
    ASSERT_TRUE(test::waitFor([&] { return done; }));
    test::resetWebFaults();

    EXPECT_TRUE(report.complete()) << report.failed.join(QLatin1Char(' ')).toStdString();
    // The bar moves one row at a time, never ahead of what is stored.
    EXPECT_EQ(steps, (QList<int>{1, 2, 3, 4, 5, 6}));
    expectStoredInOrder(served);
    EXPECT_FALSE(QFileInfo::exists(exporter.imagesFolder()));
}

TEST_F(CdExportTest, ClosingTheDatabaseDuringTheDownloadNamesEveryImageAsNotStored)
{
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 4);
    ASSERT_TRUE(exporter.prepareFolder().ok);
    ASSERT_TRUE(exporter.fetchFixedFiles().ok);
    ASSERT_TRUE(exporter.refreshDatabase().ok);
    ASSERT_TRUE(exporter.refillWorklist(QStringLiteral("P1")).ok);
    ASSERT_TRUE(test::setWebFault(QStringLiteral("/xray/dicom/") + files.name(QStringLiteral("3.jpg")),
                                  QStringLiteral("slow"), 1500));

    ImageDownload d;
    DownloadReport report;
    int finishedCount = 0;
    QObject::connect(&d, &ImageDownload::finished, [&](const DownloadReport& r) {
        report = r;
        ++finishedCount;
    });
    bool closed = false;
    // Another part of the program points the local database elsewhere while rows are written.
    QObject::connect(&d, &ImageDownload::progress, [&](int done, int) {
        if (done == 2 && !closed) {
            closed = true;
            stack().dm.ABSDatabase1.close();
        }
    });
    d.start(stack().settings.webBase(), exporter.imageNames(), exporter.imagesFolder(),
            stack().dm.ImageTable);
    ASSERT_TRUE(test::waitFor([&] { return finishedCount > 0; }));
    test::resetWebFaults();
    // Late answers of the fetch change nothing any more.
    QEventLoop settle;
    QTimer::singleShot(1800, &settle, &QEventLoop::quit);
    settle.exec();

    EXPECT_TRUE(closed);
    EXPECT_EQ(finishedCount, 1);
    EXPECT_FALSE(report.complete());
    EXPECT_FALSE(report.error.isEmpty());
    EXPECT_EQ(report.stored, 0);
    EXPECT_EQ(report.failed.size(), 4);
    // Nothing of the interrupted transaction reached the file.
    ASSERT_TRUE(stack().dm.ABSDatabase1.open());
    EXPECT_TRUE(storedImages().isEmpty());
}

TEST_F(CdExportTest, HostileImageNamesWriteNothingOutsideTheImagesFolder)
{
    const QString outside = QDir::temp().filePath(files.name(QStringLiteral("x.jpg")));
    QFile::remove(outside);
    const QStringList names{QStringLiteral("../../evil.jpg"), outside, QStringLiteral("..\\evil.jpg"),
                            files.name(QStringLiteral("sub/ok.jpg"))};
    files.putImage(names[3], 50);
    ASSERT_TRUE(exporter.prepareFolder().ok);
    ASSERT_TRUE(exporter.fetchFixedFiles().ok);
    ASSERT_TRUE(exporter.refreshDatabase().ok);
    const qint64 log = test::webLogSize();

    const DownloadReport report = download(names);
    EXPECT_EQ(report.failed, names.mid(0, 3));
    EXPECT_EQ(report.stored, 1);
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(desktop.filePath(QStringLiteral("evil.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(exporter.cdPath() + QStringLiteral("/evil.jpg")));
    EXPECT_FALSE(QFileInfo::exists(QDir(desktop.path()).absoluteFilePath(QStringLiteral("../evil.jpg"))));
    // Refused names never even travel.
    for (const QString& line : test::webLogSince(log))
        EXPECT_FALSE(line.contains(QLatin1String("evil"))) << line.toStdString();
    ASSERT_EQ(storedImages().size(), 1);
    EXPECT_EQ(std::get<0>(storedImages()[0]), names[3]);
}

// The download takes every name of the table as the other picture paths do: a refused name is
// never asked for, an odd one fetches its own file, percent-encoded.
TEST_F(CdExportTest, TheDownloadAsksForEachNameAsTheRulesTurnIt)
{
    const QString p = files.prefix();
    QStringList names, refused, served, wanted;
    for (const test::PictureName& c : test::pictureNames()) {
        const QString jpeg = test::PictureName::expand(c.jpeg, p);
        names.append(jpeg);
        if (!c.requested) {
            refused.append(jpeg);
            continue;
        }
        files.putImage(jpeg, 60, false);
        served.append(jpeg);
        wanted.append(QStringLiteral("/xray/dicom/") + test::PictureName::expand(c.requested, p));
    }
    ASSERT_TRUE(exporter.prepareFolder().ok);
    ASSERT_TRUE(exporter.fetchFixedFiles().ok);
    ASSERT_TRUE(exporter.refreshDatabase().ok);
    const qint64 log = test::webLogSize();

    const DownloadReport report = download(names);
    EXPECT_EQ(report.failed, refused);
    EXPECT_EQ(report.stored, served.size());
    QStringList gets = test::pictureGetsSince(log, int(wanted.size()), p);
    gets.sort();
    wanted.sort();
    EXPECT_EQ(gets, wanted);
    QStringList stored;
    for (const auto& row : storedImages())
        stored.append(std::get<0>(row));
    EXPECT_EQ(stored, served);
}

TEST_F(CdExportTest, ACdFolderThatCannotBeMadeStopsTheExport)
{
    QFile blocker(desktop.filePath(QStringLiteral("TALMACD")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Outcome o = exporter.prepareFolder();
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.contains(QStringLiteral("TALMACD"))) << o.error.toStdString();
}

TEST_F(CdExportTest, APatientWithoutRowsCompletesAtOnce)
{
    DownloadReport report;
    ASSERT_TRUE(runExport(QStringLiteral("NOBODY"), &report).ok);
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(report.total, 0);
    EXPECT_TRUE(QDir(exporter.reportsFolder()).isEmpty());
}

// The download's scratch folder held patient pictures only on their way into the CD database: it
// is deleted outright, never moved into the desktop's trash where they would linger.
TEST_F(CdExportTest, TheDownloadsScratchFolderIsDeletedNotTrashed)
{
    QTemporaryDir dataHome;
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    const auto restore = qScopeGuard([&] {
        if (oldDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldDataHome);
    });
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 2);
    ASSERT_TRUE(exporter.prepareFolder().ok);
    ASSERT_TRUE(exporter.fetchFixedFiles().ok);
    ASSERT_TRUE(exporter.refreshDatabase().ok);
    ASSERT_TRUE(exporter.refillWorklist(QStringLiteral("P1")).ok);
    EXPECT_TRUE(download(exporter.imageNames()).complete());
    EXPECT_FALSE(QFileInfo::exists(exporter.imagesFolder()));
    EXPECT_FALSE(QFileInfo::exists(dataHome.filePath(QStringLiteral("Trash/files/images"))));
}

// A report PDF that cannot be written, and one written without an image: the CD never reads as
// complete, the status names both, and the box words the two cases apart.
TEST_F(CdExportTest, AReportThatFailsOrLacksAPartKeepsTheCompletionTextAway)
{
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 1);
    // The knee's radiologist has no signature stored; every image is served.
    for (int i = 0; i < 2; ++i) {
        const int id = ++m_lastId;
        const QString file = files.name(QStringLiteral("%1.dcm").arg(id));
        stack().addImageRow(id, file, QStringLiteral("P1"), QStringLiteral("03/04/2009"),
                            QStringLiteral("KNEE"), QStringLiteral("radiologistID = 999"));
        files.putImage(file, 10 + id);
    }
    // The CT report's file name is taken by a folder just before it is written.
    viewer.beforeReport = [this] {
        QDir().mkpath(exporter.reportsFolder() + QStringLiteral("/CT_01-02-2008.pdf"));
    };
    DownloadReport report;
    ASSERT_TRUE(runExport(QStringLiteral("P1"), &report).ok);
    EXPECT_TRUE(report.complete());
    EXPECT_NE(status, TDownloadForm::completedText());
    EXPECT_TRUE(status.contains(QStringLiteral("CT_01-02-2008.pdf (not written)"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("KNEE_03-04-2009.pdf (without: "))) << status.toStdString();
    ASSERT_EQ(sheetProblems.size(), 1);
    const QString box = sheetProblems[0];
    const qsizetype incomplete = box.indexOf(QStringLiteral("written incomplete:"));
    const qsizetype notWritten = box.indexOf(QStringLiteral("could not be written:"));
    ASSERT_GE(incomplete, 0) << box.toStdString();
    ASSERT_GE(notWritten, 0) << box.toStdString();
    const QString notWrittenPart = box.mid(notWritten, incomplete - notWritten);
    const QString incompletePart = box.mid(incomplete);
    EXPECT_TRUE(notWrittenPart.contains(QStringLiteral("CT_01-02-2008.pdf"))) << box.toStdString();
    EXPECT_FALSE(notWrittenPart.contains(QStringLiteral("KNEE"))) << box.toStdString();
    EXPECT_TRUE(incompletePart.contains(QStringLiteral("KNEE_03-04-2009.pdf"))) << box.toStdString();
    EXPECT_TRUE(incompletePart.contains(QStringLiteral("signature"))) << box.toStdString();
    EXPECT_FALSE(incompletePart.contains(QStringLiteral("CT_01-02-2008"))) << box.toStdString();
}

// The program ends while the images come: the user is told a CD is being built, the download
// stops with nothing of it stored, its scratch folder goes and the window never says complete.
TEST_F(CdExportTest, EndingTheProgramDuringTheDownloadNeverFakesCompletion)
{
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 4);
    ASSERT_TRUE(test::setWebFault(QStringLiteral("/xray/dicom/") + files.name(QStringLiteral("3.jpg")),
                                  QStringLiteral("slow"), 3000));
    stack().openStudies(QStringLiteral("P1"));
    ui::ScriptedDialogs dialogs;
    dialogs.nextConfirm(true); // the export's question
    dialogs.nextConfirm(true); // end the program anyway
    bool asked = false;
    bool mayEnd = false;
    QElapsedTimer clock; // from the answer to the end of the export
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window.downloading() || asked)
            return;
        asked = true;
        mayEnd = run.mayEnd();
        clock.start();
    });
    poll.start();
    run.run();
    poll.stop();
    test::resetWebFaults();

    EXPECT_TRUE(asked);
    EXPECT_TRUE(mayEnd);
    EXPECT_LT(clock.elapsed(), 2500) << "the export waited for the slow image after the answer";
    EXPECT_TRUE(dialogs.texts(ui::Dialogs::Kind::Confirm).contains(CdExportRun::endQuestion()));
    EXPECT_TRUE(dialogs.texts(ui::Dialogs::Kind::Error).isEmpty()) << dialogs.lastText().toStdString();
    // Says why it is not complete, not a count of images that never ran.
    EXPECT_EQ(window.statuslabel->text(), TDownloadForm::stoppedText());
    EXPECT_FALSE(run.lastDownload().complete());
    EXPECT_FALSE(QFileInfo::exists(exporter.imagesFolder()));
    EXPECT_TRUE(storedImages().isEmpty());
    // Nothing of the stopped download shows up afterwards either.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_TRUE(storedImages().isEmpty());
    EXPECT_NE(window.statuslabel->text(), TDownloadForm::completedText());
}

// The viewer's study list comes to hold another patient while the CD is built (a worklist pick,
// "Next Patient >>" past a held control): during the report stage the build stops and says so,
// with nothing of either patient's database left to pass for a CD; during the download the CD
// stays the patient's it was asked for, and Close leaves the other patient on screen.
TEST_F(CdExportTest, TheViewerMovedToAnotherPatientNeverPutsThatPatientOnTheCd)
{
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 1);
    addStudy(QStringLiteral("P1"), QStringLiteral("03/04/2009"), QStringLiteral("KNEE"), 1);
    addStudy(QStringLiteral("P2"), QStringLiteral("05/06/2010"), QStringLiteral("HAND"), 2);
    const auto moveToP2 = [this] {
        stack().openStudies(QStringLiteral("P2"));
        viewer.patient = QStringLiteral("P2");
    };
    const QString db = desktop.filePath(QStringLiteral("TALMACD/data.abs"));

    // The report stage: the list moves while the first study loads.
    // Once only; the hook stays in place while it runs (clearing it there would free the running
    // lambda), and goes after the export.
    bool heldWhileLoading = false, moved = false;
    viewer.beforeReport = [&] {
        heldWhileLoading = viewer.held;
        if (!std::exchange(moved, true))
            moveToP2();
    };
    ASSERT_FALSE(runExport(QStringLiteral("P1")).ok);
    viewer.beforeReport = {};
    EXPECT_TRUE(heldWhileLoading);
    EXPECT_FALSE(viewer.held);
    EXPECT_EQ(status, TDownloadForm::notCompletePrefix() + CdExportRun::movedText());
    EXPECT_EQ(window.PatientLabel->text(),
              TDownloadForm::patientText(QStringLiteral("DOE^JANE"), QStringLiteral("P1")))
        << window.PatientLabel->text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(db));
    for (const QString& report : QDir(exporter.reportsFolder()).entryList(QDir::Files))
        EXPECT_FALSE(report.startsWith(QLatin1String("HAND"))) << report.toStdString();

    // The download: the list moves while the images come.
    bool heldWhileDownloading = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window.downloading() || viewer.patient == QLatin1String("P2"))
            return;
        heldWhileDownloading = viewer.held;
        moveToP2();
    });
    ASSERT_TRUE(test::setWebFault(QStringLiteral("/xray/dicom/") + files.name(QStringLiteral("2.jpg")),
                                  QStringLiteral("slow"), 500));
    stack().openStudies(QStringLiteral("P1"));
    ui::ScriptedDialogs dialogs;
    dialogs.nextConfirm(true);
    poll.start();
    run.run();
    poll.stop();
    test::resetWebFaults();
    EXPECT_TRUE(heldWhileDownloading);
    EXPECT_EQ(window.statuslabel->text(), TDownloadForm::completedText());
    EXPECT_EQ(localPatients(), QStringList(2, QStringLiteral("P1")));
    EXPECT_EQ(storedImages().size(), 2);
    EXPECT_EQ(QDir(exporter.reportsFolder()).entryList(QDir::Files),
              (QStringList{QStringLiteral("CT_01-02-2008.pdf"), QStringLiteral("KNEE_03-04-2009.pdf")}));
    window.setViewer(&viewer);
    const int loads = viewer.loads;
    window.CloseButton1Click();
    EXPECT_EQ(viewer.loads, loads) << "Close loaded a study of the other patient";
}

// A build of a new patient that stops in its report stage leaves nothing of the patient before:
// the database, the reports and the images went when the user said Yes. The CD folder is the
// user's alone.
TEST_F(CdExportTest, ABuildStoppedInItsReportStageLeavesNothingOfTheEarlierPatient)
{
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 2);
    addStudy(QStringLiteral("P2"), QStringLiteral("03/04/2009"), QStringLiteral("KNEE"), 1);
    ASSERT_TRUE(runExport(QStringLiteral("P1")).ok);
    const QString cd = exporter.cdPath();
    EXPECT_EQ(QFileInfo(cd).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QFileInfo::exists(cd + QStringLiteral("/data.abs")));
    stack().dm.ABSDatabase1.close();

    // The program is ended while P2's first study loads.
    viewer.beforeReport = [&] {
        viewer.beforeReport = {};
        EXPECT_TRUE(run.mayEnd());
    };
    ui::ScriptedDialogs dialogs;
    dialogs.nextConfirm(true); // the export's question
    dialogs.nextConfirm(true); // end anyway
    stack().openStudies(QStringLiteral("P2"));
    run.run();

    EXPECT_FALSE(QFileInfo::exists(cd + QStringLiteral("/data.abs")));
    EXPECT_TRUE(QDir(exporter.reportsFolder()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(exporter.imagesFolder()) && !QDir(exporter.imagesFolder()).isEmpty());
    EXPECT_TRUE(window.statuslabel->text().startsWith(TDownloadForm::notCompletePrefix()))
        << window.statuslabel->text().toStdString();
    for (const QString& f :
         {QStringLiteral("Pellview.exe"), QStringLiteral("autorun.exe"), QStringLiteral("autorun.inf")})
        EXPECT_GT(QFileInfo(cd + QLatin1Char('/') + f).size(), 0) << f.toStdString();
}

} // namespace
} // namespace talma::media
