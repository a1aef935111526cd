/*
 * Gives each report test a clean start on the stack named "report". SetUp empties the worklist,
 * docinfo and faxoutbox tables, takes the stack database's settings with a working folder of the
 * test's own, and connects a data module, a web client and a Context over them and the session.
 * addStudy, putPicture and writeSignatures then lay down worklist rows, web pictures and a
 * signature database, and show opens a reading session on a study and waits for its load. TearDown
 * calls resetWebFaults, deletes each picture file putPicture wrote, and destroys ctx before dm.
 */
#include "ReportFixture.h"

#include "data/ImageNames.h"
#include "data/LocalDatabase.h"
#include "data/LocalTable.h"
#include "data/StudyKey.h"
#include "report/core/SignatureFile.h"
#include "viewer/core/PatientPrefetch.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace talma::test {

namespace {
struct ReportStack : StackFixture
{
    ReportStack() : StackFixture(QStringLiteral("report")) { start(); }
};
} // namespace

ScratchDatabase& ReportFixture::db()
{
    return sharedStack<ReportStack>().db;
}

void ReportFixture::SetUp()
{
    TALMA_REQUIRE_STACK(sharedStack<ReportStack>());
    // Each fixture's m_nextId starts at 1, so rows left by an earlier test would meet the ids
    // addStudy inserts; emptying the tables also keeps docinfo and fax rows from passing between
    // tests.
    db().exec(QStringLiteral("delete from worklist; delete from docinfo; delete from faxoutbox;"));
    settings = db().settings();
    settings.workDir = m_work.path();
    dm = std::make_unique<TDataModule1>(settings);
    ASSERT_TRUE(dm->connectToServer()) << dm->connectError().toStdString();
    web = std::make_unique<WebClient>(settings.webBase());
    // Built over settings, *dm, *web and session, which is why TearDown resets ctx before dm.
    ctx = std::make_unique<Context>(Context{settings, *dm, *web, session});
    ASSERT_TRUE(resetWebFaults()) << "web server not reachable";
    static int serial = 0;
    // The prefix joins the process id and a count of SetUp calls, e.g. "rpt4312_3_" for the third
    // test of process 4312, so name() keeps picture files of different tests and runs apart on the
    // web server.
    m_prefix = QStringLiteral("rpt%1_%2_").arg(QCoreApplication::applicationPid()).arg(++serial);
}

std::unique_ptr<reading::ReadingSession> ReportFixture::show(const report::ReportStudy& study)
{
    auto session = std::make_unique<reading::ReadingSession>(*ctx);
    session->prefetch().setEnabled(false);
    session->ReportingRadiologistID = study.radiologistId;
    if (const reading::ReadingOutcome opened = session->openPatient(study.key.patientId); !opened.ok()) {
        ADD_FAILURE() << opened.error.toStdString();
        return nullptr;
    }
    Query& list = session->studies();
    // Stops with the matching row current; when no row matches, the loop ends on the last row and
    // load() takes that one.
    for (int row = 0; row < list.recordCount(); ++row) {
        list.moveTo(row);
        if (StudyKey::fromRow(list).sameStudy(study.key))
            break;
    }
    bool ended = false;
    // Connected before load() so an end signalled during load() itself still sets the flag; the
    // disconnect below keeps later signals from writing to this local after show returns.
    QObject::connect(session.get(), &reading::ReadingSession::loadEnded, session.get(),
                     [&ended] { ended = true; });
    if (const reading::ReadingOutcome loading = session->load(); !loading.ok()) {
        ADD_FAILURE() << loading.error.toStdString();
        return nullptr;
    }
    if (!waitFor([&] { return ended; }))
        ADD_FAILURE() << "the load did not end";
    QObject::disconnect(session.get(), &reading::ReadingSession::loadEnded, session.get(), nullptr);
    return session;
}

void ReportFixture::TearDown()
{
    resetWebFaults();
    for (const QString& f : m_written)
        QFile::remove(f);
    ctx.reset();
    dm.reset();
}

report::ReportStudy ReportFixture::addStudy(const QString& patientId, const QString& radiologistId,
                                            const QStringList& images, const QString& resultat,
                                            const QString& impression)
{
    report::ReportStudy s;
    s.key = StudyKey::of(patientId, QStringLiteral("04/15/2024"), QStringLiteral("CHEST 2 VIEWS"));
    s.patientName = QStringLiteral("DOE^") + patientId;
    s.doctorName = QStringLiteral("Dr Referring");
    s.radiologist = QStringLiteral("Dr Reader ") + radiologistId;
    s.radiologistId = radiologistId;
    // An empty list still makes one row, with an empty file name, so every study has an image row.
    QStringList rows = images.isEmpty() ? QStringList{QString()} : images;
    // Higher ids are newer: the first name given is the newest image.
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        // Filled from the last name down: for {a, b, c} with m_nextId at 1, c gets id 1, b id 2
        // and a id 3. QString::arg takes at most nine strings in one call, so %10 and %11 are
        // filled by a second arg. radiologistID goes in unquoted, so the id must be digits.
        db().exec(
            QStringLiteral("insert into worklist set id=%1, filename=%2, patientid=%3, dos=%4, exam=%5, "
                           "patientname=%6, doctorname=%7, radiologist=%8, radiologistID=%9, status='Final', "
                           "resultat=%10, impression=%11, examreason='Cough', "
                           "ReportTimeStamp='Signed 04/16/2024 10:00'")
                .arg(QString::number(m_nextId++), sqlText(rows[i]), sqlText(s.key.patientId),
                     sqlText(s.key.dos), sqlText(s.key.exam), sqlText(s.patientName), sqlText(s.doctorName),
                     sqlText(s.radiologist), radiologistId)
                .arg(sqlText(resultat), sqlText(impression)));
    }
    return s;
}

void ReportFixture::putPicture(const QString& storedName, const QImage& image)
{
    const QString path =
        webRoot() + QStringLiteral("/") + images::fullImagePath(images::jpegName(storedName));
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(image.save(path, "JPG", 90)) << path.toStdString();
    m_written.append(path);
}

void ReportFixture::writeSignatures(const QMap<int, QImage>& pictures)
{
    const QString path = QDir(workDir()).filePath(report::signatureFileName());
    QString error;
    ASSERT_TRUE(createLocalDatabase(path, settings.localDbPassword, &error)) << error.toStdString();
    LocalDatabase db;
    db.setFile(path);
    db.setPassword(settings.localDbPassword);
    ASSERT_TRUE(db.open());
    LocalTable table(db, QStringLiteral("docsignature"));
    ASSERT_TRUE(table.open());
    // QMap walks its keys in ascending order; a null picture such as {8, QImage()} saves no bytes,
    // so its row is stored with an empty signature.
    for (auto it = pictures.begin(); it != pictures.end(); ++it) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        it.value().save(&buffer, "JPG");
        ASSERT_TRUE(table.append({{QStringLiteral("id"), it.key()}, {QStringLiteral("signature"), jpeg}}));
    }
    table.close();
    db.close();
}

} // namespace talma::test
