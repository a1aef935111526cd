#include "AppTestSupport.h"

#include "app/Shell.h"
#include "app/TLoginForm.h"
#include "app/UpdateCheck.h"
#include "ui/Dialogs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace talma;
using namespace talma::test;
using Kind = talma::ui::Dialogs::Kind;

namespace {

// Info files served by the study web server from a folder of this test run.
class UpdateCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = QStringLiteral("talmatest-update-%1").arg(QCoreApplication::applicationPid());
        ASSERT_TRUE(QDir(webRoot()).mkpath(m_folder));
    }
    void TearDown() override { QDir(QDir(webRoot()).filePath(m_folder)).removeRecursively(); }

    // Base URL of a sub-folder holding `content` as the info file (nullptr: no file there).
    QUrl offer(const QString& sub, const char* content)
    {
        const QString dir = QDir(webRoot()).filePath(m_folder + QLatin1Char('/') + sub);
        QDir().mkpath(dir);
        if (content) {
            QFile f(QDir(dir).filePath(QStringLiteral("talmaviewer.inf")));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        return demoSettings().webBase().resolved(QUrl(m_folder + QLatin1Char('/') + sub + QLatin1Char('/')));
    }

    QString m_folder;
};

TEST_F(UpdateCheckTest, OnlyANewerVersionIsOfferedAndFailuresAreQuiet)
{
    struct Case
    {
        const char* name;
        const char* content;
        int offered; // 0: nothing
    };
    // A readable offer, but the answer is far beyond any info file.
    const QByteArray oversized =
        "[update]\nversion=46\nurl=https://downloads.talma.test/46\n#" + QByteArray(1100 * 1024, '#') + '\n';
    const Case cases[] = {
        {"larger than an info file", oversized.constData(), 0},
        {"newer", "[update]\nversion=43\nurl=https://downloads.talma.test/talma-viewer-43.tar.gz\n", 43},
        {"same", "[update]\nversion=42\nurl=https://downloads.talma.test/talma-viewer-42.tar.gz\n", 0},
        {"older", "[update]\r\nversion=41\r\nurl=https://downloads.talma.test/41\r\n", 0},
        {"no file", nullptr, 0},
        {"not an info file", "<html>moved</html>", 0},
        {"not a web address", "[update]\nversion=44\nurl=file:///tmp/talma-viewer\n", 0},
        {"other section", "[other]\nversion=45\nurl=https://downloads.talma.test/45\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebClient web(
            offer(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')), c.content));
        app::UpdateCheck check(web);
        QSignalSpy offered(&check, &app::UpdateCheck::newerVersionOffered);
        QSignalSpy finished(&check, &app::UpdateCheck::finished);
        ASSERT_TRUE(check.start());
        EXPECT_FALSE(check.start()) << "a second check started while one runs";
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_FALSE(check.running());
        if (c.offered) {
            ASSERT_EQ(offered.count(), 1);
            EXPECT_EQ(offered.at(0).at(0).toInt(), c.offered);
            EXPECT_EQ(offered.at(0).at(1).toUrl().host(), QStringLiteral("downloads.talma.test"));
        } else {
            EXPECT_EQ(offered.count(), 0);
        }
    }
}

// Each activation of the login window checks again; the user hears of a version only once, or
// closing the box (which activates the login window again) would bring it straight back.
TEST_F(UpdateCheckTest, LoginActivationChecksAndTellsOnce)
{
    ASSERT_TRUE(accountsDatabase().ok());
    Settings s = accountsDatabase().settings();
    s.webBaseUrl =
        offer(QStringLiteral("shell"), "[update]\nversion=43\nurl=https://downloads.talma.test/43\n")
            .toString();
    ui::ScriptedDialogs dialogs;
    app::Shell shell(s);
    ASSERT_TRUE(shell.create()) << shell.startError().toStdString();
    QSignalSpy finished(&shell.updateCheck(), &app::UpdateCheck::finished);
    const qint64 logStart = webLogSize();

    shell.showLogin();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.login()));
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(dialogs.texts(Kind::Information).size(), 1);
    EXPECT_TRUE(dialogs.texts(Kind::Information).first().contains(QStringLiteral("43")));
    EXPECT_TRUE(
        dialogs.texts(Kind::Information).first().contains(QStringLiteral("https://downloads.talma.test/43")));

    // Away and back: a new check, no new box, and nothing but the info file was asked for.
    QWidget other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    shell.login()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.login()));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(dialogs.texts(Kind::Information).size(), 1);
    // The server writes a request's log line after answering it: give the second line time to land.
    int infoRequests = 0;
    QStringList ours;
    for (int waited = 0; waited <= 5000; waited += 50) {
        ours.clear();
        for (const QString& line : webLogSince(logStart))
            if (line.contains(m_folder))
                ours << line;
        infoRequests = static_cast<int>(ours.size());
        if (infoRequests >= 2)
            break;
        QTest::qWait(50);
    }
    for (const QString& line : ours)
        EXPECT_TRUE(line.contains(QStringLiteral("talmaviewer.inf"))) << line.toStdString();
    EXPECT_GE(infoRequests, 2);
}

} // namespace
