// The program as ./run viewer and ./run demo start it: with the environment ./run builds on top of
// the caller's, and nothing the tests set up for themselves, a password reminder reaches the demo
// stack's mail peer (which the program must trust through the stack's CA).

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

using namespace talma::test;

namespace {

TEST(DemoEnvironmentTest, TheProgramStartedAsRunViewerDoesSendsAReminder)
{
    QProcess run;
    run.start(QStringLiteral("bash"), {sourceDir() + QStringLiteral("/run"), QStringLiteral("env")});
    ASSERT_TRUE(run.waitForFinished(30000) && run.exitCode() == 0)
        << run.readAllStandardError().toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList lines =
        QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            env.remove(line);
        else
            env.insert(line.left(eq), line.mid(eq + 1));
    }
    ASSERT_TRUE(env.contains(QStringLiteral("TALMA_MAIL_CA_FILE")))
        << lines.join(QLatin1Char('\n')).toStdString();
    // Unattended: boxes go to standard error, and the hook asks for the reminder.
    const QString address = QStringLiteral("radiologist@talma.test");
    env.insert(QStringLiteral("TALMA_DIALOGS"), QStringLiteral("stderr"));
    env.insert(QStringLiteral("TALMA_DRIVE_REMINDER"), address);

    const QStringList before = inboxFiles();
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TALMA_DRIVEN_VIEWER_BIN), {});
    const bool ended = program.waitForFinished(60000);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    if (!ended)
        program.kill();
    ASSERT_TRUE(ended) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("dialog information: Password sent to ") + address))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("dialog error"))) << err.toStdString();

    QStringList recipients;
    for (const ReceivedMail& m : mailsSince(before))
        recipients << m.envelopeTo;
    EXPECT_EQ(recipients, QStringList{address});
}

// ./run gives the program, the tests and the benches the web server's address from the one port
// the stack serves it on; a base URL left over from another stack does not win over it.
TEST(DemoEnvironmentTest, TheWebAddressFollowsTheStacksPort)
{
    const struct
    {
        const char* what;
        const char* staleUrl; // nullptr: not set
    } cases[] = {{"port alone", nullptr}, {"a stale base URL beside it", "http://127.0.0.1:8088/xray/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALMA_WEB_PORT"), QStringLiteral("18123"));
        if (c.staleUrl)
            env.insert(QStringLiteral("TALMA_WEB_BASE_URL"), QLatin1String(c.staleUrl));
        else
            env.remove(QStringLiteral("TALMA_WEB_BASE_URL"));
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(QStringLiteral("bash"), {sourceDir() + QStringLiteral("/run"), QStringLiteral("env")});
        ASSERT_TRUE(run.waitForFinished(30000) && run.exitCode() == 0)
            << run.readAllStandardError().toStdString();
        const QStringList lines =
            QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_TRUE(lines.contains(QStringLiteral("TALMA_WEB_BASE_URL=http://127.0.0.1:18123/xray/")))
            << lines.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
