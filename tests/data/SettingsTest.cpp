// Settings come from the INI file, then each key from its environment variable; a port that is
// not a port keeps the value before it.

#include "data/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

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
    // Removing a variable is saved the same way as setting one, so a variable cleared for a test
    // comes back with its old value afterwards.
    void unset(const char* name)
    {
        save(name);
        qunsetenv(name);
    }
    ~EnvScope()
    {
        // Last saved first, so a variable set twice ends as it was before the first.
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            // The walk runs from the last saved entry to the first. A variable saved twice
            // therefore gets its earliest state back last, and that state is the one that stays.
            const Saved& s = *it;
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    // Whether the variable existed is kept apart from its value, so on restore an unset variable
    // is not turned into one set to an empty value.
    void save(const char* name) { m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)}); }
    struct Saved
    {
        // Only the pointer is stored, so each name must outlive the scope; every caller here
        // passes a string literal.
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> m_saved;
};

// Each test gets its own temporary folder for the INI file and an EnvScope that undoes every
// variable change when the fixture is destroyed, cleared variables included.
class SettingsTest : public ::testing::Test
{
protected:
    // Whatever the surrounding run exports stays out of these tests.
    SettingsTest()
    {
        // Every variable the settings read is cleared before the test body runs, so a value
        // exported by the shell cannot override the file under test; EnvScope puts each one back
        // afterwards.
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

    // Each call writes to the same file name and truncates it, so it replaces what an earlier call
    // wrote. The QFile closes on return, so the text is on disk before load reads it. EXPECT_TRUE
    // is used because gtest's ASSERT macros only work in functions returning void.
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
    // Every key of every section gets a distinct value, so a key the loader skips shows up as a
    // mismatch in the loop below.
    const QString ini =
        writeIni("[db]\nhost=db.example\nport=4406\nname=wl\nuser=u\npassword=p\n"
                 "ca_file=/db-ca.pem\ncert_file=/db-cert.pem\nkey_file=/db-key.pem\n"
                 "[web]\nbase_url=http://web.example/x/\nmax_body_mb=12\ndeadline_seconds=40\n"
                 "[mail]\nhost=mx.example\nport=2465\nuser=mu\npassword=mp\n"
                 "sender=s@example\nca_file=/ca.pem\n"
                 "[local]\npassword=lp\n[paths]\nwork_dir=/tmp/w\n");
    // Four keys from four sections are overridden, two of them numeric, to show that the variable
    // beats the file for text and numbers alike.
    m_env.set("TALMA_DB_USER", "from-env");
    m_env.set("TALMA_MAIL_PORT", "9465");
    m_env.set("TALMA_WEB_DEADLINE_SECONDS", "90");
    m_env.set("TALMA_DB_KEY_FILE", "/env-key.pem");
    const Settings s = Settings::load(ini);

    // Numbers are turned into text so a single loop can check every field; the actual values are
    // read when the array is built, after load.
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
    // The variable does not parse as a port, so the file's 4406 stays in force.
    m_env.set("TALMA_DB_PORT", "not a port");
    // -5 is rejected, so the file's 30 stays.
    m_env.set("TALMA_WEB_DEADLINE_SECONDS", "-5");
    const Settings s = Settings::load(ini);
    EXPECT_EQ(s.dbPort, 4406);
    // 70000 is above the highest port, so the built-in default stays.
    EXPECT_EQ(s.mailPort, Settings().mailPort);
    EXPECT_EQ(s.webMaxBodyMb, Settings().webMaxBodyMb) << "no body at all is no limit to set";
    EXPECT_EQ(s.webDeadlineSeconds, 30);
}

TEST_F(SettingsTest, PrefetchSwitchIsOnUnlessTurnedOffAndIgnoresWhatIsNoSwitch)
{
    // Each row gives the file's value, the variable's value and the expected switch. With false in
    // the file and ON in the variable the result is true, since the variable wins. With 0 and
    // maybe it is false, since maybe is no switch and the file's 0 stands. With later alone it is
    // true, the default.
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
        // A null ini row writes an empty file, so the file has no prefetch line at all.
        const QString ini = writeIni(c.ini ? QByteArray("[viewer]\nprefetch=") + c.ini + "\n" : QByteArray());
        // The variable is also unset explicitly, because the fixture's EnvScope lives across
        // iterations and a previous row's value would otherwise carry over.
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
    // The expected list is in key order, next_image before rotate_left, not in file order; each
    // value keeps its comma and space.
    EXPECT_EQ(s.keyLines, (Lines{{"next_image", "Q, W"}, {"rotate_left", "Ctrl+Shift+Q"}}));
    EXPECT_EQ(s.presetLines, (Lines{{"preset2", "80, -16"}}));
    m_env.set("TALMA_VIEWER_DARK_PALETTE", "off");
    // The variable's off overrides the file's yes.
    EXPECT_FALSE(Settings::load(ini).darkPalette);
    // An empty file leaves the palette at its default, off.
    EXPECT_FALSE(Settings::load(writeIni("")).darkPalette) << "the usual colours by default";
}

// Every value that is not taken is named with its reason, and the value before it stays: a
// setting written is a setting in force, or the administrator hears of it.
TEST_F(SettingsTest, EveryValueNotTakenIsNamedAndTheValueBeforeItStays)
{
    using K = SettingProblem::Kind;
    // Each case pairs the problems expected with a check that the affected setting still holds its
    // earlier value. For example, a read time-out of 0 is outside 1..3600 and leaves 60. The text
    // 33,306 is reported with a space after the comma, and the port stays 33306.
    const struct
    {
        const char* what;
        QByteArray ini;  // the file's text
        const char* env; // a variable set (nullptr: none)
        const char* envValue;
        QList<SettingProblem> problems;
        // A misspelt key or section is reported with an empty value, and the setting it aimed at
        // keeps its default. Lines in [keys] and [presets] produce no problem here.
        std::function<bool(const Settings&)> unchanged;
    } cases[] = {
        {"a time-out of 0",
         "[db]\nread_timeout_seconds=0\n",
         nullptr,
         nullptr,
         {{K::OutOfRange, "db/read_timeout_seconds", "0", 1, 3600}},
         [](const Settings& s) { return s.dbReadTimeoutSeconds == 60; }},
        {"a port beyond its range",
         "[mail]\nport=70000\n",
         nullptr,
         nullptr,
         {{K::OutOfRange, "mail/port", "70000", 1, 65535}},
         [](const Settings& s) { return s.mailPort == Settings().mailPort; }},
        {"not a number",
         "[web]\ndeadline_seconds=ten\n",
         nullptr,
         nullptr,
         {{K::NotANumber, "web/deadline_seconds", "ten"}},
         [](const Settings& s) { return s.webDeadlineSeconds == 300; }},
        {"a number with a comma",
         "[db]\nport=33,306\n",
         nullptr,
         nullptr,
         {{K::NotANumber, "db/port", "33, 306"}},
         [](const Settings& s) { return s.dbPort == 33306; }},
        {"a switch that is no switch",
         "[viewer]\nprefetch=maybe\n",
         nullptr,
         nullptr,
         {{K::NotASwitch, "viewer/prefetch", "maybe"}},
         [](const Settings& s) { return s.viewerPrefetch; }},
        {"a misspelt key",
         "[db]\nhots=db.example\n",
         nullptr,
         nullptr,
         {{K::UnknownKey, "db/hots", ""}},
         [](const Settings& s) { return s.dbHost == Settings().dbHost; }},
        {"a key outside any section",
         "prefetch=off\n",
         nullptr,
         nullptr,
         {{K::UnknownKey, "prefetch", ""}},
         [](const Settings& s) { return s.viewerPrefetch; }},
        {"a misspelt section",
         "[veiwer]\ndark_palette=on\n",
         nullptr,
         nullptr,
         {{K::UnknownKey, "veiwer/dark_palette", ""}},
         [](const Settings& s) { return !s.darkPalette; }},
        {"a variable that is no number",
         "[db]\nport=4406\n",
         "TALMA_DB_PORT",
         "not a port",
         {{K::NotANumber, "TALMA_DB_PORT", "not a port"}},
         [](const Settings& s) { return s.dbPort == 4406; }},
        {"a variable that is no switch",
         "",
         "TALMA_VIEWER_DARK_PALETTE",
         "dark",
         {{K::NotASwitch, "TALMA_VIEWER_DARK_PALETTE", "dark"}},
         [](const Settings& s) { return !s.darkPalette; }},
        {"[keys] and [presets] are the viewer's to judge",
         "[keys]\nno_such=Q\n[presets]\npreset9=1, 1\n",
         nullptr,
         nullptr,
         {},
         [](const Settings&) { return true; }},
        {"all good",
         "[db]\nport=4406\n[viewer]\nprefetch=off\n",
         nullptr,
         nullptr,
         {},
         [](const Settings& s) { return s.dbPort == 4406 && !s.viewerPrefetch; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scope per case, so a variable set by one case is gone before the next.
        EnvScope env;
        if (c.env)
            env.set(c.env, c.envValue);
        // writeIni overwrites the one file, so each case reads only its own text; an empty text
        // gives an empty file.
        const Settings s = Settings::load(writeIni(c.ini));
        // Problems are compared as text, one string each holding kind, key, value and range, so a
        // failing case prints which field differs.
        auto text = [](const QList<SettingProblem>& list) {
            std::vector<std::string> out;
            for (const SettingProblem& p : list)
                out.push_back(QStringLiteral("%1 %2 = '%3' (%4..%5)")
                                  .arg(int(p.kind))
                                  .arg(p.key, p.value)
                                  .arg(p.min)
                                  .arg(p.max)
                                  .toStdString());
            return out;
        };
        EXPECT_EQ(text(s.problems), text(c.problems));
        EXPECT_TRUE(c.unchanged(s));
    }
}

// The program's own working folder is its user's alone at every start, whatever an earlier build
// left; a folder the settings name is not changed, only reported when others can read it.
TEST_F(SettingsTest, TheOwnWorkingFolderIsMadePrivateANamedOneOnlyReported)
{
    using P = QFileDevice;
    // Both the Owner and User bits are set, matching what QFile::permissions reads back for a
    // folder the running user owns with full rights.
    const P::Permissions mine =
        P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadUser | P::WriteUser | P::ExeUser;
    // Adds read and pass-through rights for group and others.
    const P::Permissions open = mine | P::ReadGroup | P::ExeGroup | P::ReadOther | P::ExeOther;
    // Own folders must end as mine and report tightened if they were open. Named folders keep
    // their rights and report openToOthers only when others can read them, so ExeOther alone is
    // not reported.
    const struct
    {
        const char* what;
        bool exists;
        P::Permissions before;
        bool own;
        P::Permissions after;
        bool created, tightened, openToOthers;
    } cases[] = {
        {"own, missing", false, {}, true, mine, true, false, false},
        {"own, left open by an earlier build", true, open, true, mine, false, true, false},
        {"own, already private", true, mine, true, mine, false, false, false},
        {"named, missing", false, {}, false, mine, true, false, false},
        {"named, open to others", true, open, false, open, false, false, true},
        {"named, others may only pass", true, mine | P::ExeOther, false, mine | P::ExeOther, false, false,
         false},
        {"named, private", true, mine, false, mine, false, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // n gives each case its own parent folder, so a case expecting a missing folder never
        // finds one left by an earlier case.
        const QString path = m_dir.filePath(QStringLiteral("work%1/talma-viewer").arg(n++));
        if (c.exists) {
            // mkpath creates the parent folder as well; setPermissions then gives the folder its
            // starting rights.
            ASSERT_TRUE(QDir().mkpath(path));
            ASSERT_TRUE(QFile::setPermissions(path, c.before));
        }
        const WorkFolder f = prepareWorkFolder(path, c.own);
        EXPECT_TRUE(f.usable);
        EXPECT_EQ(f.created, c.created);
        EXPECT_EQ(f.tightened, c.tightened);
        EXPECT_EQ(f.openToOthers, c.openToOthers);
        // The rights are read back from disk, so a named folder left open must still read as open
        // here.
        EXPECT_EQ(QFile::permissions(path), c.after);
    }
}

} // namespace
} // namespace talma::test
