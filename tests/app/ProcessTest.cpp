#include "AppTestSupport.h"

#include "app/Application.h"
#include "app/SingleInstance.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace talma;
using namespace talma::test;

namespace {

const QString kSecondCopyWarning =
    QStringLiteral("dialog warning: Another instance of TALMA Viewer is running.\n"
                   "You cannot launch a second process.\n"
                   "Thank you\n");
const QString kLoginShown = QStringLiteral("login window shown");
const QString kBroughtForward = QStringLiteral("bringing the program to the front");

// The built program, run without a display, with a private working folder and a private
// temporary folder (where its single-instance socket lives), its boxes written to standard
// error, and the shell's debug lines on.
class Program
{
public:
    Program(const QString& home, const QMap<QString, QString>& extraEnv = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TALMA_DIALOGS"), QStringLiteral("stderr"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("talma.app.debug=true"));
        env.insert(QStringLiteral("TALMA_WORK_DIR"), home + QStringLiteral("/work"));
        env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it)
            env.insert(it.key(), it.value());
        QDir().mkpath(home + QStringLiteral("/tmp"));
        QDir().mkpath(home + QStringLiteral("/runtime"));
        QFile::setPermissions(home + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(TALMA_VIEWER_BIN), {});
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess& process() { return m_process; }
    QString err()
    {
        m_err += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_err;
    }
    // Waits until standard error holds `text`, or the program ends, or the time is up.
    bool waitForErr(const QString& text, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (!err().contains(text)) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return err().contains(text);
            m_process.waitForReadyRead(100);
        }
        return true;
    }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QString m_err;
};

class ProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(QStringLiteral(TALMA_VIEWER_BIN)));
        ASSERT_TRUE(m_home.isValid());
    }
    QTemporaryDir m_home;
};

// A second copy shows the three-line warning, brings the running copy forward and ends, leaving
// the scratch files alone. A copy killed with -9 leaves its socket behind; that must not stop the
// next start, which is then guarded in turn.
TEST_F(ProcessTest, SecondCopyIsRefusedAndTheFirstComesForward)
{
    auto first = std::make_unique<Program>(m_home.path());
    ASSERT_TRUE(first->waitForErr(kLoginShown)) << first->err().toStdString();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start" : "after the first copy was killed with -9");
        const QString work = m_home.path() + QStringLiteral("/work/");
        for (const char* f : {"signature.jpg", "printfile.jpg"})
            QFile(work + QLatin1String(f)).open(QIODevice::WriteOnly);

        Program second(m_home.path());
        ASSERT_TRUE(second.process().waitForFinished(20000)) << second.err().toStdString();
        EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process().exitCode(), 0);
        EXPECT_TRUE(second.err().contains(kSecondCopyWarning)) << second.err().toStdString();
        EXPECT_FALSE(second.err().contains(kLoginShown)) << second.err().toStdString();

        EXPECT_TRUE(first->waitForErr(kBroughtForward, 10000)) << first->err().toStdString();
        EXPECT_TRUE(first->running());
        for (const char* f : {"signature.jpg", "printfile.jpg"})
            EXPECT_TRUE(QFile::exists(work + QLatin1String(f))) << f;

        if (round == 0) {
            first->process().kill(); // SIGKILL: no chance to remove its socket
            ASSERT_TRUE(first->process().waitForFinished(5000));
            // In the user's own runtime folder: a name in the shared temporary folder could be
            // taken first by another user.
            const QString key = app::SingleInstance::keyFor(app::applicationTitle());
            ASSERT_TRUE(QFileInfo::exists(m_home.path() + QStringLiteral("/runtime/") + key))
                << "the killed copy should have left its socket behind";
            EXPECT_EQ(QDir(m_home.path() + QStringLiteral("/tmp"))
                          .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                          .filter(key),
                      QStringList());
            first = std::make_unique<Program>(m_home.path());
            ASSERT_TRUE(first->waitForErr(kLoginShown)) << first->err().toStdString();
            EXPECT_FALSE(first->err().contains(QStringLiteral("dialog warning")))
                << first->err().toStdString();
        }
    }
}

// With the database out of reach the program shows the connection error and ends before any
// window appears.
TEST_F(ProcessTest, DatabaseDownEndsWithTheErrorAndNoLoginWindow)
{
    Program program(m_home.path(), {{QStringLiteral("TALMA_DB_PORT"), QString::number(closedPort())}});
    ASSERT_TRUE(program.process().waitForFinished(30000)) << program.err().toStdString();
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.process().exitCode(), 0);
    const QString err = program.err();
    const qsizetype box = err.indexOf(QStringLiteral("dialog error: "));
    ASSERT_GE(box, 0) << err.toStdString();
    EXPECT_GT(err.indexOf(QLatin1Char('\n'), box) - box, qsizetype(QStringLiteral("dialog error: ").size()))
        << "the box carries the connection error";
    EXPECT_FALSE(err.contains(kLoginShown)) << err.toStdString();
    // The working folder it made holds patient files: its user's alone.
    const QFileDevice::Permissions shared = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFileInfo(m_home.path() + QStringLiteral("/work")).isDir());
    EXPECT_EQ(QFile::permissions(m_home.path() + QStringLiteral("/work")) & shared,
              QFileDevice::Permissions{});

    // It let go of the single-instance name: the next start is not refused.
    Program next(m_home.path());
    ASSERT_TRUE(next.waitForErr(kLoginShown)) << next.err().toStdString();
    EXPECT_FALSE(next.err().contains(QStringLiteral("dialog warning"))) << next.err().toStdString();
}

// The options are read before the window system starts: with no display at all, --help and
// --version answer and exit 0, a mistyped option or a stray argument exits 2 naming it, and none
// of them leaves a working folder behind.
TEST_F(ProcessTest, OptionsAnswerWithoutADisplay)
{
    struct Case
    {
        QStringList args;
        int exitCode;
        const char* out; // in standard output
        const char* err; // in standard error
    };
    const Case cases[] = {
        {{QStringLiteral("--version")}, 0, "talma-viewer 4.5\n", ""},
        {{QStringLiteral("--help")}, 0, "--config <file>", ""},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--help")},
         0,
         "Usage:",
         ""},
        {{QStringLiteral("--verison")}, 2, "", "talma-viewer: Unknown option 'verison'."},
        {{QStringLiteral("--config")}, 2, "", "Missing value after '--config'."},
        {{QStringLiteral("study.jpg")}, 2, "", "Unexpected argument 'study.jpg'."},
        // A settings file named on purpose is never silently replaced by the built-in settings.
        {{QStringLiteral("--config"), QStringLiteral("/no/such/talma.ini")},
         2,
         "",
         "The settings file '/no/such/talma.ini' cannot be read: no such file"},
        {{QStringLiteral("--config"), QStringLiteral("/")},
         2,
         "",
         "The settings file '/' cannot be read: it is a folder"},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("TALMA_WORK_DIR"), m_home.path() + QStringLiteral("/work"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TALMA_VIEWER_BIN), c.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(p.exitCode(), c.exitCode) << err.toStdString();
        EXPECT_TRUE(out.contains(QLatin1String(c.out))) << out.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String(c.err))) << err.toStdString();
        if (c.exitCode == 2) {
            EXPECT_TRUE(err.contains(QStringLiteral("Try 'talma-viewer --help'"))) << err.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(m_home.path() + QStringLiteral("/work")));
    }
}

// Every setting that is not taken is named at start-up, in the warning box and in the log, before
// the connection (a port not taken explains a connection that fails). The program's own working
// folder, left open by an earlier build, is its user's alone again, and the log says so.
TEST_F(ProcessTest, SettingsNotTakenAreNamedInTheBoxAndTheLogAndTheOwnFolderIsMadePrivate)
{
    const struct
    {
        const char* section;
        const char* line;
        const char* named; // what the box and the log say of it
    } cases[] = {
        {"db", "read_timeout_seconds=0", "db/read_timeout_seconds = 0: must lie between 1 and 3600"},
        {"web", "deadline_seconds=soon", "web/deadline_seconds = soon: not a number"},
        {"viewer", "prefetch=maybe", "viewer/prefetch = maybe: wanted on or off"},
        {"viewer", "prefech=off", "viewer/prefech: there is no such setting"},
        {"keys", "rotate_left=Q", "rotate_left = Q: named on more than one line"},
        {"keys", "Rotate_Left=W", "Rotate_Left = W: named on more than one line"},
        {"keys", "negative=Tab", "negative = Tab: Tab, Return, Enter and Space move through the window"},
        {"presets", "preset1=-2147483648, 0", "[presets] preset1 = -2147483648, 0: wanted preset1"},
    };
    QByteArray ini;
    for (const char* section : {"db", "web", "viewer", "keys", "presets"}) {
        ini += QByteArray("[") + section + "]\n";
        for (const auto& c : cases)
            if (qstrcmp(c.section, section) == 0)
                ini += QByteArray(c.line) + "\n";
    }
    ASSERT_TRUE(QDir().mkpath(m_home.path() + QStringLiteral("/config/talma")));
    QFile file(m_home.path() + QStringLiteral("/config/talma/talma-viewer.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    // The default working folder (no folder named), as an earlier build left it.
    const QString own = m_home.path() + QStringLiteral("/data/talma-viewer");
    ASSERT_TRUE(QDir().mkpath(own));
    const QFileDevice::Permissions open =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(own, open));

    Program program(m_home.path(),
                    {{QStringLiteral("TALMA_DB_PORT"), QString::number(closedPort())},
                     {QStringLiteral("TALMA_WORK_DIR"), QString()},
                     {QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data")}});
    ASSERT_TRUE(program.process().waitForFinished(30000)) << program.err().toStdString();
    const QString err = program.err();
    const qsizetype box = err.indexOf(QStringLiteral("dialog warning: "));
    const qsizetype connection = err.indexOf(QStringLiteral("dialog error: "));
    ASSERT_GE(box, 0) << err.toStdString();
    EXPECT_LT(box, connection) << "named before the connection fails";
    const QString boxText = err.mid(box, connection - box);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(boxText.contains(QLatin1String(c.named))) << boxText.toStdString();
        EXPECT_TRUE(err.count(QLatin1String(c.named)) >= 2) << "and in the log: " << err.toStdString();
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(own) & others, QFileDevice::Permissions{});
    EXPECT_TRUE(err.contains(QStringLiteral("working folder %1 was open to other users").arg(own)))
        << err.toStdString();
}

} // namespace
