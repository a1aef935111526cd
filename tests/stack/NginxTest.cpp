// The program needs one HTTP base URL, whoever answers it. Here a web server this project did not
// write (Debian's nginx, run privately with its own configuration, pid, logs and port under the
// state folder) serves the stack's web folder and hands the server scripts on to the stack's own
// web server: the viewer's load, the sheet's image pages, the CD download and the mail go
// through it unchanged.

#include "common/MailInbox.h"
#include "common/Pictures.h"
#include "common/Stack.h"
#include "common/TestEnv.h"
#include "data/StudyList.h"
#include "media/core/CdExport.h"
#include "media/core/ImageDownload.h"
#include "report/core/Delivery.h"
#include "report/core/ReportStudy.h"
#include "report/core/SheetBuilder.h"
#include "viewer/core/StudyLoader.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace talma::test {
namespace {

// nginx as a child of the test program, never the system's service: master and logs stay in a
// folder of this run, on a port that was free a moment ago.
class PrivateNginx
{
public:
    // Destroying the object stops nginx and deletes its folder, so the suite's teardown only has
    // to delete it.
    ~PrivateNginx() { stop(); }

    // Writes a configuration into a fresh folder and starts nginx in the foreground. It returns
    // true only once the port accepts a connection. On any failure it fills *error and returns
    // false, and stop() ends a process that was already started.
    bool start(QString* error)
    {
        // The process id in the folder name keeps test programs that run at the same time from
        // sharing a folder.
        m_dir = stateDir() + QStringLiteral("/nginx-%1").arg(QCoreApplication::applicationPid());
        // Removes anything an earlier run with the same process id may have left behind.
        QDir(m_dir).removeRecursively();
        if (!QDir().mkpath(m_dir)) {
            *error = QStringLiteral("cannot make ") + m_dir;
            return false;
        }
        {
            // Listening on port 0 lets the system pick a free port. The probe closes at the end of
            // this block so nginx can bind the same number.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) {
                *error = QStringLiteral("no free port");
                return false;
            }
            m_port = probe.serverPort();
        }
        // This is the stack's own web server, to which the configuration forwards the .cfm
        // scripts.
        const QUrl ours = demoSettings().webBase();
        QFile conf(m_dir + QStringLiteral("/nginx.conf"));
        if (!conf.open(QIODevice::WriteOnly)) {
            *error = conf.errorString();
            return false;
        }
        // %1 is the private folder, and every temp and log path sits under it; access.log there is
        // what logSince reads. %2 is the port. %3 and %4 are filled by the two-argument arg() with
        // webRoot() and the host, and %5 is the stack server's port. The regular-expression
        // location wins over the /xray/ prefix alias, so .cfm requests are proxied and everything
        // else is read from the web folder.
        conf.write(QStringLiteral(R"(worker_processes 1;
pid %1/nginx.pid;
error_log %1/error.log warn;
events { worker_connections 512; }
http {
    access_log %1/access.log;
    client_body_temp_path %1/body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
    types { image/jpeg jpg; }
    default_type application/octet-stream;
    client_max_body_size 64m;
    server {
        listen 127.0.0.1:%2;
        location /xray/ { alias %3/; }
        # The server scripts (mail gateway, upload, pages) stay with the service's own server.
        location ~ ^/xray/[^/]+\.cfm$ { proxy_pass http://%4:%5; }
    }
}
)")
                       .arg(m_dir)
                       .arg(m_port)
                       .arg(webRoot(), ours.host())
                       .arg(ours.port())
                       .toUtf8());
        conf.close();
        m_nginx = std::make_unique<QProcess>();
        // With the channels merged, the output read after an early exit carries nginx's error
        // messages.
        m_nginx->setProcessChannelMode(QProcess::MergedChannels);
        // -p and -c keep the prefix and the configuration in the private folder. "daemon off;"
        // keeps the master in the foreground, so it remains this QProcess and stop() can end it.
        m_nginx->start(QStringLiteral("/usr/sbin/nginx"),
                       {QStringLiteral("-p"), m_dir, QStringLiteral("-c"), conf.fileName(),
                        QStringLiteral("-g"), QStringLiteral("daemon off;")});
        // waitForStarted fails when the executable is missing, hence the hint to install the
        // package.
        if (!m_nginx->waitForStarted(10000)) {
            *error =
                QStringLiteral("nginx did not start (install the package nginx): ") + m_nginx->errorString();
            return false;
        }
        // Polls every 50 ms for up to 15 s. A process that has already ended fails at once and
        // reports its output, and a connection accepted within 200 ms means nginx is listening.
        for (QDeadlineTimer deadline(15000); !deadline.hasExpired(); QThread::msleep(50)) {
            if (m_nginx->state() != QProcess::Running) {
                *error = QStringLiteral("nginx ended: ") + QString::fromUtf8(m_nginx->readAll());
                return false;
            }
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(200))
                return true;
        }
        *error = QStringLiteral("nginx does not answer on port %1").arg(m_port);
        return false;
    }

    // Does nothing when no process was created. Otherwise it sends TERM, allows 10 s to finish,
    // sends KILL if needed, and then removes the folder.
    void stop()
    {
        if (!m_nginx)
            return;
        m_nginx->terminate(); // the master ends its workers on TERM
        if (!m_nginx->waitForFinished(10000))
            m_nginx->kill();
        m_nginx.reset();
        QDir(m_dir).removeRecursively();
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1/xray/").arg(m_port); }
    // QFileInfo gives 0 when the log does not exist yet, so an offset taken before the first
    // request still covers that request.
    qint64 logSize() const { return QFileInfo(m_dir + QStringLiteral("/access.log")).size(); }
    // Access log lines after `from` bytes; nginx writes a line when its answer is done.
    QString logSince(qint64 from) const
    {
        QFile f(m_dir + QStringLiteral("/access.log"));
        // A log that cannot be opened yields an empty string, so every contains() check on it
        // fails.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        f.seek(from);
        return QString::fromUtf8(f.readAll());
    }

private:
    QString m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_nginx;
};

// Worklist rows get ids 1 to 3. The newest, id 3, is the one the viewer shows in full.
constexpr int kImages = 3;

class NginxTest : public ::testing::Test
{
protected:
    // nginx and the database start once for the whole suite. A failed start is kept in s_started
    // and s_error, so each test stops in SetUp with the reason.
    static void SetUpTestSuite()
    {
        s_nginx = new PrivateNginx;
        QString error;
        s_started = s_nginx->start(&error);
        s_error = error;
        s_db = new ScratchDatabase(QStringLiteral("nginx"));
        // The database is handed to releaseAtEnd instead of being deleted in TearDownTestSuite.
        releaseAtEnd([] {
            delete s_db;
            s_db = nullptr;
        });
    }
    static void TearDownTestSuite()
    {
        // Deleting the object runs its destructor, which stops nginx and removes its folder.
        delete s_nginx;
        s_nginx = nullptr;
    }

    // Points the program at nginx by replacing webBaseUrl in a copy of the database's settings. It
    // also gives the program a fresh work folder and refills the worklist with kImages rows for
    // patient NGX1.
    void SetUp() override
    {
        ASSERT_TRUE(s_started) << s_error.toStdString();
        ASSERT_TRUE(s_db->ok())
            << stackDownMessage(QStringLiteral("the database server"), s_db->error()).toStdString();
        ASSERT_TRUE(work.isValid());
        Settings s = s_db->settings();
        s.webBaseUrl = s_nginx->base();
        s.workDir = work.path();
        h = std::make_unique<Harness>(s);
        ASSERT_TRUE(h->connected) << h->dm.connectError().toStdString();
        // Emptying the worklist first lets each test insert the fixed ids 1 to 3 again.
        s_db->exec(QStringLiteral("delete from worklist;"));
        // Newest row last: the viewer shows the highest id first.
        for (int i = 1; i <= kImages; ++i) {
            const QString file = files.name(QStringLiteral("%1.dcm").arg(i));
            // The second argument is the level that grayAtCentre reads back in the viewer test:
            // row 1 gives 40 and row 3 gives 120. served keeps each file's bytes in row order.
            served.append(files.putImage(file, 40 * i, true, 64, 80));
            s_db->exec(
                QStringLiteral("insert into worklist (id, filename, patientid, dos, exam, patientname, "
                               "dates, doctorname, radiologistID) values (%1, %2, 'NGX1', '04/15/2024', "
                               "'CHEST', 'WEB^FRONT', '2024-04-15', 'Dr Who', 1);")
                    .arg(i)
                    .arg(sqlText(file)));
        }
        // The log offset is taken after setup, so the checks see only requests made by the test
        // body.
        from = s_nginx->logSize();
    }

    // Every picture of the study went through nginx: the full-size ones, or the thumbnails.
    void expectServedByNginx(bool thumbnails = false)
    {
        // Each expected line is "GET /xray/dicom/<name> ". The trailing space ends the path, so a
        // name cannot match a longer one that begins with it. Thumbnails use the same names with a
        // leading underscore. The rows list .dcm names, while the requests checked are for the
        // .jpg names built from the same number.
        const QString log = s_nginx->logSince(from);
        for (int i = 1; i <= kImages; ++i) {
            const QString jpeg = files.name(QStringLiteral("%1.jpg").arg(i));
            const QString path = thumbnails ? QStringLiteral("_") + jpeg : jpeg;
            EXPECT_TRUE(log.contains(QStringLiteral("GET /xray/dicom/%1 ").arg(path))) << log.toStdString();
        }
    }

    static PrivateNginx* s_nginx;
    // False until SetUpTestSuite runs, then it records whether nginx answered.
    static bool s_started;
    static QString s_error;
    static ScratchDatabase* s_db;

    QTemporaryDir work;
    WebFiles files{QStringLiteral("ngx")};
    QList<QByteArray> served; // full-size JPEG bytes, by row id - 1
    std::unique_ptr<Harness> h;
    // The access-log size at the end of SetUp.
    qint64 from = 0;
};

PrivateNginx* NginxTest::s_nginx = nullptr;
bool NginxTest::s_started = false;
QString NginxTest::s_error;
ScratchDatabase* NginxTest::s_db = nullptr;

TEST_F(NginxTest, TheViewerLoadsTheNewestImageAndEveryThumbnail)
{
    // The same study list query the program uses, bound to patient NGX1.
    Query studies(h->dm.MySQLServer1, QStringLiteral("WorklistQuery"));
    defineStudyList(studies);
    studies.bindText(QStringLiteral(":1"), QStringLiteral("NGX1"));
    ASSERT_TRUE(studies.open()) << studies.lastError().toStdString();

    viewer::StudyLoader loader(h->dm, studies, h->web, h->session);
    QImage full;
    QList<QImage> thumbnails;
    bool done = false;
    // Each signal is caught into a local variable. Thumbnails are appended, whichever batches they
    // arrive in.
    QObject::connect(&loader, &viewer::StudyLoader::fullImageReady, [&](const QImage& i) { full = i; });
    QObject::connect(&loader, &viewer::StudyLoader::thumbnailsReady,
                     [&](int, const QStringList&, const QList<QImage>& p) { thumbnails += p; });
    QObject::connect(&loader, &viewer::StudyLoader::loaded, [&](bool, const QString&) { done = true; });
    ASSERT_TRUE(loader.load().ok());
    ASSERT_TRUE(waitFor([&] { return done; }));

    // Row 3 is the newest, so the full picture's centre reads 40 * 3 = 120.
    EXPECT_EQ(grayAtCentre(full), 40 * kImages) << "the newest row's picture";
    ASSERT_EQ(thumbnails.size(), kImages);
    for (const QImage& t : thumbnails)
        EXPECT_FALSE(t.isNull());
    // Thumbnails of all three rows went through nginx. The full-size file was requested only for
    // the newest row, which the next check covers.
    expectServedByNginx(true);
    EXPECT_TRUE(s_nginx->logSince(from).contains(
        QStringLiteral("GET /xray/dicom/%1 ").arg(files.name(QStringLiteral("%1.jpg").arg(kImages)))));
}

TEST_F(NginxTest, TheSheetCarriesEveryImagePageAsServed)
{
    Query studies(h->dm.MySQLServer1, QStringLiteral("WorklistQuery"));
    defineStudyList(studies);
    studies.bindText(QStringLiteral(":1"), QStringLiteral("NGX1"));
    ASSERT_TRUE(studies.open()) << studies.lastError().toStdString();
    report::SheetBuilder builder(h->dm, h->web, work.path(), h->settings.localDbPassword);
    // Images come back newest first: data.images[0] must equal served[2], the bytes of row 3, and
    // data.images[2] must equal served[0].
    const report::SheetData data = builder.build(report::ReportStudy::fromRow(studies), true);

    ASSERT_EQ(data.images.size(), kImages);
    for (int i = 0; i < kImages; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(data.images[i].picture.isNull());
        EXPECT_EQ(data.images[i].jpeg, served[kImages - 1 - i]) << "newest first";
    }
    expectServedByNginx();
}

TEST_F(NginxTest, TheCdDownloadStoresEveryImageAndTheFixedFiles)
{
    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    media::CdExport exporter(h->dm, h->web, h->settings);
    exporter.setDesktop(desktop.path());
    exporter.setRemoval(media::Removal::Delete);
    // A braced list evaluates every element when it is built. So all four steps run in this order
    // before the loop checks any of them, and the assertion then stops at the first failed
    // outcome.
    for (const media::Outcome& o :
         {exporter.prepareFolder(), exporter.fetchFixedFiles(), exporter.refreshDatabase(),
          exporter.refillWorklist(QStringLiteral("NGX1"))})
        ASSERT_TRUE(o.ok) << o.error.toStdString();
    // Every other fixed file must arrive byte for byte as it sits in the web folder that nginx
    // serves.
    for (const QString& fixed : media::CdExport::fixedFiles()) {
        if (fixed == QLatin1String("data.abs"))
            continue; // filled with the patient's rows by now
        QFile got(exporter.cdPath() + QLatin1Char('/') + fixed), want(webRoot() + QLatin1Char('/') + fixed);
        ASSERT_TRUE(got.open(QIODevice::ReadOnly) && want.open(QIODevice::ReadOnly)) << fixed.toStdString();
        EXPECT_EQ(got.readAll(), want.readAll()) << fixed.toStdString();
    }

    media::ImageDownload download;
    media::DownloadReport report;
    bool done = false;
    QObject::connect(&download, &media::ImageDownload::finished, [&](const media::DownloadReport& r) {
        report = r;
        done = true;
    });
    // Downloads every image name the export lists from the web base in h->settings into the
    // export's image folder.
    download.start(h->settings.webBase(), exporter.imageNames(), exporter.imagesFolder(), h->dm.ImageTable);
    ASSERT_TRUE(waitFor([&] { return done; }));
    // On failure, the message lists the names that failed and the error.
    EXPECT_TRUE(report.complete()) << report.failed.join(QLatin1Char(',')).toStdString()
                                   << report.error.toStdString();
    // One stored file is expected for each worklist row.
    EXPECT_EQ(report.stored, kImages);
    expectServedByNginx();
    h->dm.ABSDatabase1.close();
}

TEST_F(NginxTest, TheMailReachesTheGatewayBehindIt)
{
    // A few bytes with PDF markers. Only the bytes are compared at the far end.
    const QString pdf = work.filePath(QStringLiteral("report.pdf"));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray bytes("%PDF-1.4\n% sent through the front web server\n%%EOF\n");
    f.write(bytes);
    f.close();
    // Records the inbox's files before sending, so only mail that arrives afterwards counts.
    const QStringList before = inboxFiles();

    const report::MailOutcome out = report::mailReport(h->web, pdf, QStringLiteral("front.desk@talma.test"));
    ASSERT_TRUE(out.ok()) << out.error.toStdString();

    QList<ReceivedMail> mails;
    // Waits up to 30 s for new mail, keeping the result of the last poll in mails.
    ASSERT_TRUE(waitFor([&] { return !(mails = mailsSince(before)).isEmpty(); }, 30000)) << "no mail arrived";
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails[0].envelopeTo.contains(QStringLiteral("front.desk@talma.test")));
    ASSERT_EQ(mails[0].attachments.size(), 1);
    EXPECT_EQ(mails[0].attachments[0], bytes);
    // Both scripts are .cfm pages, so their lines in nginx's log show that the upload and the
    // gateway call went through the proxy location.
    const QString log = s_nginx->logSince(from);
    EXPECT_TRUE(log.contains(QStringLiteral("POST /xray/saveattachedfile.cfm ")) &&
                log.contains(QStringLiteral("POST /xray/emailgateway.cfm ")))
        << log.toStdString();
}

} // namespace
} // namespace talma::test
