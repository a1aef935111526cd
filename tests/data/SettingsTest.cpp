// Settings come from the INI file, then each key from its environment variable; a port that is
// not a port keeps the value before it.

#include "data/Settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace talma::test {
namespace {

// Sets environment variables for one test and puts back what was there.
class EnvScope
{
public:
    void set(const char* name, const QByteArray& value)
    {
        save(name);
        qputenv(name, value);
    }
    void unset(const char* name)
    {
        save(name);
        qunsetenv(name);
    }
    ~EnvScope()
    {
        // Last saved first, so a variable set twice ends as it was before the first.
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            const Saved& s = *it;
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    void save(const char* name) { m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)}); }
    struct Saved
    {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> m_saved;
};

class SettingsTest : public ::testing::Test
{
protected:
    // Whatever the surrounding run exports stays out of these tests.
    SettingsTest()
    {
        for (const char* name : {"TALMA_DB_HOST",
                                 "TALMA_DB_PORT",
                                 "TALMA_DB_NAME",
                                 "TALMA_DB_USER",
                                 "TALMA_DB_PASSWORD",
                                 "TALMA_DB_CA_FILE",
                                 "TALMA_DB_CERT_FILE",
                                 "TALMA_DB_KEY_FILE",
                                 "TALMA_WEB_BASE_URL",
                                 "TALMA_MAIL_HOST",
                                 "TALMA_MAIL_PORT",
                                 "TALMA_MAIL_USER",
                                 "TALMA_MAIL_PASSWORD",
                                 "TALMA_MAIL_SENDER",
                                 "TALMA_MAIL_CA_FILE",
                                 "TALMA_LOCAL_DB_PASSWORD",
                                 "TALMA_WORK_DIR",
                                 "TALMA_WEB_MAX_BODY_MB",
                                 "TALMA_WEB_DEADLINE_SECONDS",
                                 "TALMA_VIEWER_PREFETCH",
                                 "TALMA_VIEWER_DARK_PALETTE"})
            m_env.unset(name);
    }

    QString writeIni(const QByteArray& text)
    {
        const QString path = m_dir.filePath(QStringLiteral("talma-viewer.ini"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return path;
    }

    QTemporaryDir m_dir;
    EnvScope m_env;
};

TEST_F(SettingsTest, EveryKeyComesFromTheFileAndTheEnvironmentWins)
{
    const QString ini =
        writeIni("[db]\nhost=db.example\nport=4406\nname=wl\nuser=u\npassword=p\n"
                 "ca_file=/db-ca.pem\ncert_file=/db-cert.pem\nkey_file=/db-key.pem\n"
                 "[web]\nbase_url=http://web.example/x/\nmax_body_mb=12\ndeadline_seconds=40\n"
                 "[mail]\nhost=mx.example\nport=2465\nuser=mu\npassword=mp\n"
                 "sender=s@example\nca_file=/ca.pem\n"
                 "[local]\npassword=lp\n[paths]\nwork_dir=/tmp/w\n");
    m_env.set("TALMA_DB_USER", "from-env");
    m_env.set("TALMA_MAIL_PORT", "9465");
    m_env.set("TALMA_WEB_DEADLINE_SECONDS", "90");
    m_env.set("TALMA_DB_KEY_FILE", "/env-key.pem");
    const Settings s = Settings::load(ini);

    const struct
    {
        QString actual;
        const char* expected;
    } cases[] = {
        {s.dbHost, "db.example"},
        {QString::number(s.dbPort), "4406"},
        {s.dbName, "wl"},
        {s.dbUser, "from-env"},
        {s.dbPassword, "p"},
        {s.dbCaFile, "/db-ca.pem"},
        {s.dbCertFile, "/db-cert.pem"},
        {s.dbKeyFile, "/env-key.pem"},
        {s.webBaseUrl, "http://web.example/x/"},
        {QString::number(s.webMaxBodyMb), "12"},
        {QString::number(s.webDeadlineSeconds), "90"},
        {s.mailHost, "mx.example"},
        {QString::number(s.mailPort), "9465"},
        {s.mailUser, "mu"},
        {s.mailPassword, "mp"},
        {s.mailSender, "s@example"},
        {s.mailCaFile, "/ca.pem"},
        {s.localDbPassword, "lp"},
        {s.workDir, "/tmp/w"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, QString::fromLatin1(c.expected));
}

TEST_F(SettingsTest, APortThatIsNoPortKeepsTheValueBeforeIt)
{
    const QString ini =
        writeIni("[db]\nport=4406\n[mail]\nport=70000\n[web]\nmax_body_mb=0\ndeadline_seconds=30\n");
    m_env.set("TALMA_DB_PORT", "not a port");
    m_env.set("TALMA_WEB_DEADLINE_SECONDS", "-5");
    const Settings s = Settings::load(ini);
    EXPECT_EQ(s.dbPort, 4406);
    EXPECT_EQ(s.mailPort, Settings().mailPort);
    EXPECT_EQ(s.webMaxBodyMb, Settings().webMaxBodyMb) << "no body at all is no limit to set";
    EXPECT_EQ(s.webDeadlineSeconds, 30);
}

TEST_F(SettingsTest, PrefetchSwitchIsOnUnlessTurnedOffAndIgnoresWhatIsNoSwitch)
{
    const struct
    {
        const char* ini; // nullptr: no such line
        const char* env; // nullptr: not set
        bool expected;
    } cases[] = {
        {nullptr, nullptr, true}, {"off", nullptr, false}, {"false", "ON", true},
        {"0", "maybe", false},    {nullptr, "no", false},  {"later", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("ini %1, env %2").arg(c.ini ? c.ini : "-", c.env ? c.env : "-").toStdString());
        const QString ini = writeIni(c.ini ? QByteArray("[viewer]\nprefetch=") + c.ini + "\n" : QByteArray());
        if (c.env)
            m_env.set("TALMA_VIEWER_PREFETCH", c.env);
        else
            m_env.unset("TALMA_VIEWER_PREFETCH");
        EXPECT_EQ(Settings::load(ini).viewerPrefetch, c.expected);
    }
}

// The [keys] and [presets] lines reach the viewer as written, a comma included; the dark
// palette is a switch like the others.
TEST_F(SettingsTest, KeyAndPresetLinesAndTheDarkPalette)
{
    const QString ini = writeIni("[viewer]\ndark_palette=yes\n"
                                 "[keys]\nrotate_left=Ctrl+Shift+Q\nnext_image=Q, W\n"
                                 "[presets]\npreset2=80, -16\n");
    const Settings s = Settings::load(ini);
    EXPECT_TRUE(s.darkPalette);
    using Lines = QList<std::pair<QString, QString>>;
    EXPECT_EQ(s.keyLines, (Lines{{"next_image", "Q, W"}, {"rotate_left", "Ctrl+Shift+Q"}}));
    EXPECT_EQ(s.presetLines, (Lines{{"preset2", "80, -16"}}));
    m_env.set("TALMA_VIEWER_DARK_PALETTE", "off");
    EXPECT_FALSE(Settings::load(ini).darkPalette);
    EXPECT_FALSE(Settings::load(writeIni("")).darkPalette) << "the usual colours by default";
}

} // namespace
} // namespace talma::test
