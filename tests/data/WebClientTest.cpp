// The study web server client against the reference server: uploads, failures reported to
// the caller, and requests running side by side.

#include "data/WebClient.h"
#include "common/RedirectPeer.h"
#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <optional>

namespace talma::test {
namespace {

// Byte i is (i*31 + i/256) mod 256, so i=1 gives 31 and i=256 gives 7937 mod 256 = 1. Since 31 is
// odd, each 256-byte block holds every byte value once, and each block is shifted by one from the
// previous, so a misplaced block is caught.
QByteArray everyByte(int size)
{
    QByteArray b;
    b.reserve(size);
    for (int i = 0; i < size; ++i)
        b.append(char((i * 31 + i / 256) % 256));
    return b;
}

// True only when the file opened and the whole array was written.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A file that cannot be opened reads as <missing>, so a check expecting an empty file tells a
// missing file from an empty one.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Files of our own in the server's folder, under a name no other test uses.
class WebTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a new client with a 10 s time-out, so limits one test sets do not reach
        // another.
        web = std::make_unique<WebClient>(demoSettings().webBase());
        web->setTimeout(10);
        // Fault switches are shared by every test program: ours sit on paths no one else uses,
        // and are never reset wholesale.
        sub = QStringLiteral("talmatest-web-%1-%2")
                  .arg(QCoreApplication::applicationPid())
                  .arg(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The folder name joins the process id and the test name, so concurrent programs, and
        // tests within one program, write separate files.
        ASSERT_TRUE(QDir(webRoot()).mkpath(sub)) << webRoot().toStdString();
        ASSERT_TRUE(writeFile(webRoot() + QLatin1Char('/') + sub + QStringLiteral("/big.bin"), big));
        // Arming a 404 on a path nothing fetches doubles as a reachability check, since the call
        // fails when the server is down.
        ASSERT_TRUE(setWebFault(serverPath(QStringLiteral("unused")), QStringLiteral("404")))
            << "web server not reachable; start it with services/stack.sh start";
    }

    // Only the test's files are removed; the fault switches set on its paths stay as they are.
    void TearDown() override { QDir(webRoot() + QLatin1Char('/') + sub).removeRecursively(); }

    // path is relative to the client's base URL; serverPath names the same file by the server's
    // absolute path, which is how fault switches are addressed.
    QString path(const QString& name) const { return sub + QLatin1Char('/') + name; }
    QString serverPath(const QString& name) const { return QStringLiteral("/xray/") + path(name); }

    // 300 KiB. SetUp writes it as big.bin, and it is larger than the 200 KiB cap used in the
    // bounds test.
    const QByteArray big = everyByte(300 * 1024);
    std::unique_ptr<WebClient> web;
    QString sub;
};

TEST_F(WebTest, UploadArrivesByteIdentical)
{
    // Bytes that look like a multipart boundary or header end must not cut the part.
    const QByteArray pdf = "%PDF-1.4\r\n--talma-\r\n\r\n" + everyByte(200 * 1024) + "\r\n--\r\n";
    // A new name per run, so the stored copy cannot be left over from an earlier upload.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".pdf");
    const WebResult r =
        web->postFile(QStringLiteral("saveattachedfile.cfm"), QStringLiteral("Userfile"), name, pdf);
    EXPECT_TRUE(r.ok()) << r.status << " " << r.errorText.toStdString();
    const QString stored = uploadsDir() + QLatin1Char('/') + name;
    EXPECT_EQ(readFile(stored), pdf);
    QFile::remove(stored);
}

TEST_F(WebTest, FormValuesArriveAsTyped)
{
    // The log's size before posting, so only lines written afterwards are read; a log that does
    // not exist yet counts as size 0.
    const qint64 from = QFileInfo(uploadsDir() + QStringLiteral("/emailgateway.log")).size();
    // Other test programs may post at the same time: our line is found by its unique name.
    const QString mail = QStringLiteral("a+b@x.org");
    // The name holds space, &, =, % and ; plus a non-ASCII é, and the mail holds +. Any of these
    // left unencoded would split or alter the value logged by the gateway.
    const QString file = sub + QStringLiteral(" y&z=1%;é.pdf");
    // The gateway mails only a file that was uploaded under that name.
    ASSERT_TRUE(
        web->postFile(QStringLiteral("saveattachedfile.cfm"), QStringLiteral("Userfile"), file, "%PDF-1.4")
            .ok());
    const WebResult r =
        web->postForm(QStringLiteral("emailgateway.cfm"),
                      {{QStringLiteral("email"), mail}, {QStringLiteral("myfilename"), file}});
    ASSERT_TRUE(r.ok()) << r.status << " " << r.errorText.toStdString();
    QFile log(uploadsDir() + QStringLiteral("/emailgateway.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    log.seek(from);
    // Only lines containing sub are kept, which drops lines posted by other programs.
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')).filter(sub);
    EXPECT_EQ(lines, QStringList{QStringLiteral("{\"email\":\"a+b@x.org\",\"myfilename\":\"") + sub +
                                 QStringLiteral(" y&z=1%;é.pdf\"}")});
}

TEST_F(WebTest, FailedDownloadsAreReportedAndLeaveNothingBehind)
{
    const WebResult good = web->fetch(path(QStringLiteral("big.bin")));
    ASSERT_TRUE(good.ok()) << good.errorText.toStdString();
    ASSERT_EQ(good.body, big);

    struct Case
    {
        const char* what;
        QString fault; // empty: the server is not reached at all
        int status;
        // Only the slow case lowers this, to 1 s, so the time-out fires while the fault holds the
        // answer back.
        int timeoutSec = 10;
    };
    const Case cases[] = {
        {"not found", QStringLiteral("404"), 404},
        {"server error", QStringLiteral("500"), 500},
        {"body cut off before its announced length", QStringLiteral("truncate"), 200},
        {"connection refused", QString(), 0},
        {"no progress within the time-out", QStringLiteral("slow"), 0, 1},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Aimed at port 1 on the local host for the connection refused case; it is built on every
        // pass but only used when fault is empty.
        WebClient refused(QUrl(QStringLiteral("http://127.0.0.1:1/xray/")));
        WebClient& client = c.fault.isEmpty() ? refused : *web;
        // The shared client keeps its time-out between passes, so every pass sets it again.
        client.setTimeout(c.timeoutSec);
        if (!c.fault.isEmpty()) {
            ASSERT_TRUE(setWebFault(serverPath(QStringLiteral("big.bin")), c.fault, 2500));
        }

        // The same checks apply to all three ways of fetching: failure with an error code and
        // text, not marked aborted, and no partial body.
        auto expectFailure = [&](const WebResult& r, const char* how) {
            EXPECT_FALSE(r.ok()) << how;
            EXPECT_NE(r.error, QNetworkReply::NoError) << how;
            EXPECT_FALSE(r.errorText.isEmpty()) << how;
            EXPECT_FALSE(r.aborted) << how;
            EXPECT_TRUE(r.body.isEmpty()) << how;
            // A truncated answer arrives with status 200 before its body stops, so its status is
            // not compared.
            if (c.status != 200) {
                EXPECT_EQ(r.status, c.status) << how;
            }
        };

        expectFailure(client.fetch(path(QStringLiteral("big.bin"))), "fetch");

        const QString target = dir.filePath(QStringLiteral("target.bin"));
        ASSERT_TRUE(writeFile(target, "old content"));
        // The target first holds other content, so the check below shows fetchToFile truncated it
        // rather than keeping or appending to it.
        expectFailure(client.fetchToFile(path(QStringLiteral("big.bin")), target), "fetchToFile");
        EXPECT_EQ(readFile(target), QByteArray()); // created anew, left empty

        WebResult async;
        bool done = false;
        client.get(path(QStringLiteral("big.bin")), [&](const WebResult& r) {
            async = r;
            done = true;
        });
        QElapsedTimer t;
        t.start();
        // Pumps the event loop until the callback has run, for at most 15 s.
        while (!done && t.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(done);
        expectFailure(async, "get");
    }
}

TEST_F(WebTest, ParallelGetsCompleteAndAnAbortIsReported)
{
    // Six answers held back 700 ms each: one after the other they would take over 4 s.
    const int n = 6;
    // File i holds the digit i repeated 1000+i times, so f2.bin is 1002 bytes of 2. A result
    // delivered to the wrong callback differs in size and content.
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(writeFile(webRoot() + QLatin1Char('/') + path(QStringLiteral("f%1.bin").arg(i)),
                              QByteArray::number(i).repeated(1000 + i)));
        ASSERT_TRUE(setWebFault(serverPath(QStringLiteral("f%1.bin").arg(i)), QStringLiteral("slow"), 700));
    }
    // big.bin is held back 5000 ms and aborted after 100 ms, so waiting on it would show in the
    // elapsed time.
    ASSERT_TRUE(setWebFault(serverPath(QStringLiteral("big.bin")), QStringLiteral("slow"), 5000));

    QList<WebResult> results(n);
    int finished = 0;
    WebResult cancelled;
    bool cancelledDone = false;
    QElapsedTimer t;
    t.start();
    // The handle is kept so the timer below can abort this one request.
    WebRequest slow = web->get(path(QStringLiteral("big.bin")), [&](const WebResult& r) {
        cancelled = r;
        cancelledDone = true;
    });
    for (int i = 0; i < n; ++i)
        web->get(path(QStringLiteral("f%1.bin").arg(i)), [&, i](const WebResult& r) {
            results[i] = r;
            ++finished;
        });
    QTimer::singleShot(100, [&] { slow.abort(); });
    while ((finished < n || !cancelledDone) && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    ASSERT_EQ(finished, n);
    // Under 3500 ms, below the 4200 ms that six 700 ms answers would take one after the other, so
    // the requests must overlap.
    EXPECT_LT(t.elapsed(), 3500);
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(results[i].ok()) << i << " " << results[i].errorText.toStdString();
        EXPECT_EQ(results[i].body, QByteArray::number(i).repeated(1000 + i)) << i;
    }
    ASSERT_TRUE(cancelledDone);
    // The aborted request still calls back, marked aborted and not ok.
    EXPECT_TRUE(cancelled.aborted);
    EXPECT_FALSE(cancelled.ok());
}

TEST_F(WebTest, PathsAreFileNamesAndOnlyAQuestionMarkStartsAQuery)
{
    // Space, # and % must be encoded as %20, %23 and %25 so they stay part of the file name, while
    // ? is left to start a query.
    const struct
    {
        const char* path;
        const char* tail; // after the base URL
    } cases[] = {
        {"dicom/_a.jpg", "dicom/_a.jpg"},
        {"dicom/CHEST 1#2%.jpg", "dicom/CHEST%201%232%25.jpg"},
        {"dailyreport.cfm?docname=17", "dailyreport.cfm?docname=17"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(web->url(QString::fromUtf8(c.path)).toString(QUrl::FullyEncoded),
                  web->base().toString(QUrl::FullyEncoded) + QLatin1String(c.tail))
            << c.path;

    // A name with those characters is served as the file of that name.
    const QByteArray body("odd name");
    // A file with that exact name on disk must come back by the same path.
    ASSERT_TRUE(writeFile(webRoot() + QLatin1Char('/') + path(QStringLiteral("CHEST 1#2%.jpg")), body));
    const WebResult r = web->fetch(path(QStringLiteral("CHEST 1#2%.jpg")));
    EXPECT_TRUE(r.ok()) << r.status;
    EXPECT_EQ(r.body, body);
}

TEST_F(WebTest, RedirectsAreFollowedOnlyOnTheOriginAndNeverForAPost)
{
    RedirectPeer peer;
    ASSERT_TRUE(peer.listening());
    peer.serve(QStringLiteral("/here.bin"), "same origin");
    peer.redirect(QStringLiteral("/same"), 302, peer.url(QStringLiteral("/here.bin")));
    peer.redirect(QStringLiteral("/other-host"), 302, peer.otherHostUrl(QStringLiteral("/here.bin")));
    // Points at the study server's copy of big.bin, an origin other than the peer's.
    peer.redirect(QStringLiteral("/other-port"), 302, web->url(sub + QStringLiteral("/big.bin")));
    // Same host and port as the peer, with only the scheme changed to https.
    peer.redirect(QStringLiteral("/other-scheme"), 302,
                  QUrl(peer.url(QStringLiteral("/here.bin"))
                           .toString()
                           .replace(QLatin1String("http:"), QLatin1String("https:"))));
    // 307 keeps the method, so following it would resend the POST to here.bin.
    peer.redirect(QStringLiteral("/post"), 307, peer.url(QStringLiteral("/here.bin")));
    WebClient client(peer.url(QStringLiteral("/")));
    client.setTimeout(10);
    // The study server's log size now, so the final check reads only lines written during this
    // test.
    const qint64 log = webLogSize();

    const WebResult same = client.fetch(QStringLiteral("same"));
    EXPECT_TRUE(same.ok()) << same.errorText.toStdString();
    EXPECT_EQ(same.body, QByteArray("same origin"));
    // Each redirect to another origin must fail without a body from its target.
    for (const char* elsewhere : {"other-host", "other-port", "other-scheme"}) {
        const WebResult r = client.fetch(QString::fromLatin1(elsewhere));
        EXPECT_FALSE(r.ok()) << elsewhere;
        EXPECT_TRUE(r.body.isEmpty()) << elsewhere;
    }
    QTemporaryDir dir;
    // fetchToFile follows the same rule and leaves an empty file, not the redirected body.
    EXPECT_FALSE(client.fetchToFile(QStringLiteral("other-host"), dir.filePath(QStringLiteral("f"))).ok());
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("f"))), QByteArray());
    const WebResult post =
        client.postForm(QStringLiteral("post"), {{QStringLiteral("email"), QStringLiteral("x@y.test")}});
    EXPECT_FALSE(post.ok());

    // The peer saw /here.bin only once, after /same. The second /other-host is the fetchToFile
    // call, and the POST was not sent on to /here.bin.
    EXPECT_EQ(peer.requests, QStringList({"GET /same", "GET /here.bin", "GET /other-host", "GET /other-port",
                                          "GET /other-scheme", "GET /other-host", "POST /post"}));
    // No request for this test's folder reached the study server, so the other-port redirect was
    // not followed.
    EXPECT_TRUE(webLogSince(log).filter(sub).isEmpty()) << "the study server's origin is not the peer's";
}

// An answer too large, or one that will not end in time, fails instead of holding the caller.
TEST_F(WebTest, AnswersAreBoundedInSizeAndTime)
{
    // Answers are capped at 200 KiB, so the 300 KiB big.bin is refused; the second limit is what
    // makes slow.bin fail below.
    web->setLimits(200 * 1024, 1);
    ASSERT_TRUE(setWebFault(serverPath(QStringLiteral("slow.bin")), QStringLiteral("slow"), 4000));
    ASSERT_TRUE(writeFile(webRoot() + QLatin1Char('/') + path(QStringLiteral("slow.bin")), "late"));
    ASSERT_TRUE(writeFile(webRoot() + QLatin1Char('/') + path(QStringLiteral("small.bin")), big.left(1000)));
    QTemporaryDir dir;

    const WebResult tooLarge = web->fetch(path(QStringLiteral("big.bin")));
    EXPECT_FALSE(tooLarge.ok());
    EXPECT_TRUE(tooLarge.body.isEmpty());
    EXPECT_FALSE(web->fetchToFile(path(QStringLiteral("big.bin")), dir.filePath(QStringLiteral("big"))).ok());
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("big"))), QByteArray());
    // Stays empty until the callback runs, so a callback that never came is told apart from its
    // result.
    std::optional<bool> bounded;
    // The third argument narrows the cap for this request only. small.bin is 1000 bytes, above
    // 500, so this get fails, while the plain fetch after it stays under the 200 KiB cap and
    // succeeds.
    web->get(
        path(QStringLiteral("small.bin")), [&](const WebResult& r) { bounded = !r.ok(); }, 500);
    QElapsedTimer waited;
    waited.start();
    while (!bounded && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(bounded, std::optional<bool>(true)) << "a tighter bound for one answer";
    EXPECT_TRUE(web->fetch(path(QStringLiteral("small.bin"))).ok()) << "within the bound";

    QElapsedTimer clock;
    clock.start();
    // slow.bin is held back 4000 ms, yet the fetch must end with TimeoutError in under 3000 ms.
    const WebResult late = web->fetch(path(QStringLiteral("slow.bin")));
    EXPECT_EQ(late.error, QNetworkReply::TimeoutError);
    EXPECT_LT(clock.elapsed(), 3000);
}

} // namespace
} // namespace talma::test
