#include "MediaFixture.h"

#include "data/LocalDatabase.h"
#include "data/LocalQuery.h"
#include "media/core/CdExport.h"
#include "media/core/ImageDownload.h"
#include "media/core/StudySheet.h"
#include "report/core/ReportStudy.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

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
        exporter.setDesktop(desktop.path());
        exporter.setRemoval(Removal::Delete);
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

    // The steps after the question, as the export runs them; stops at the first failed step.
    Outcome runExport(const QString& patientId, DownloadReport* report = nullptr)
    {
        stack().openStudies(patientId);
        ReportSheetFile sheet(stack().dm, stack().web, stack().settings);
        for (const Outcome& o : {exporter.prepareFolder(), exporter.fetchFixedFiles()})
            if (!o.ok)
                return o;
        Query& studies = stack().dm.WorklistQuery;
        for (studies.first(); !studies.eof(); studies.next()) {
            // A report that fails is told about, and the export goes on with the next study.
            const Outcome o = exporter.writeStudyReport(sheet, report::ReportStudy::fromRow(studies));
            if (!o.ok)
                sheetProblems.append(o.message);
        }
        for (const Outcome& o : {exporter.refreshDatabase(), exporter.refillWorklist(patientId)})
            if (!o.ok)
                return o;
        DownloadReport r = download(exporter.imageNames());
        if (report)
            *report = r;
        return Outcome::success();
    }

    DownloadReport download(const QStringList& names)
    {
        ImageDownload d;
        d.setRemoval(Removal::Delete);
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

    QTemporaryDir desktop;
    QStringList sheetProblems;
    WebFiles files{QStringLiteral("cd")};
    CdExport exporter{stack().dm, stack().web, stack().settings};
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
    ASSERT_TRUE(o.ok) << o.message.toStdString();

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
    ASSERT_TRUE(o.ok) << o.message.toStdString();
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
            EXPECT_TRUE(o.message.contains(name)) << o.message.toStdString();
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
    EXPECT_TRUE(o.message.contains(QStringLiteral("data.abs"))) << o.message.toStdString();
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
    d.setRemoval(Removal::Delete);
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
    d.setRemoval(Removal::Delete);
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

TEST_F(CdExportTest, ACdFolderThatCannotBeMadeStopsTheExport)
{
    QFile blocker(desktop.filePath(QStringLiteral("TALMACD")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Outcome o = exporter.prepareFolder();
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.message.contains(QStringLiteral("TALMACD"))) << o.message.toStdString();
}

TEST_F(CdExportTest, APatientWithoutRowsCompletesAtOnce)
{
    DownloadReport report;
    ASSERT_TRUE(runExport(QStringLiteral("NOBODY"), &report).ok);
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(report.total, 0);
    EXPECT_TRUE(QDir(exporter.reportsFolder()).isEmpty());
}

} // namespace
} // namespace talma::media
