/*
 * Builds the program's settings by starting from the defaults in Settings, then overlaying each
 * known key first from the INI file and then from its environment variable. Every value it could
 * not take goes into `problems` instead of stopping the load. The table kKeys drives both the
 * unknown-key check and the assignment, and assign() chooses how to parse a value from which
 * member pointer its entry sets. The [keys] and [presets] sections are copied out unjudged for the
 * viewer. The file also resolves the web base URL and the working folder, and prepares that folder
 * with owner-only rights.
 */
#include "data/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <iterator>

namespace talma {

namespace {

// Each setting's INI key, its environment variable and the member it fills; a number must lie in
// its range, or the value before it stays; a switch is one of true/false, on/off, yes/no, 1/0.
struct Key
{
    // Exactly one of text, number and flag is set in each entry; assign() tests them in that
    // order.
    const char* ini;
    const char* env;
    QString Settings::*text;
    // min and max only matter for number entries; an entry that leaves them out gets 1..65535, the
    // range of a port.
    int Settings::*number = nullptr;
    int min = 1;
    int max = 65535;
    bool Settings::*flag = nullptr;
};

// Every INI name missing from this table, outside [keys] and [presets], is reported as UnknownKey,
// so a new setting needs its row here to be read at all.
const Key kKeys[] = {
    {"db/host", "TALMA_DB_HOST", &Settings::dbHost, nullptr},
    {"db/port", "TALMA_DB_PORT", nullptr, &Settings::dbPort},
    {"db/name", "TALMA_DB_NAME", &Settings::dbName, nullptr},
    {"db/user", "TALMA_DB_USER", &Settings::dbUser, nullptr},
    {"db/password", "TALMA_DB_PASSWORD", &Settings::dbPassword, nullptr},
    {"db/ca_file", "TALMA_DB_CA_FILE", &Settings::dbCaFile, nullptr},
    {"db/cert_file", "TALMA_DB_CERT_FILE", &Settings::dbCertFile, nullptr},
    {"db/key_file", "TALMA_DB_KEY_FILE", &Settings::dbKeyFile, nullptr},
    {"db/read_timeout_seconds", "TALMA_DB_READ_TIMEOUT_SECONDS", nullptr, &Settings::dbReadTimeoutSeconds, 1,
     3600},
    {"db/write_timeout_seconds", "TALMA_DB_WRITE_TIMEOUT_SECONDS", nullptr, &Settings::dbWriteTimeoutSeconds,
     1, 3600},
    {"web/base_url", "TALMA_WEB_BASE_URL", &Settings::webBaseUrl, nullptr},
    {"web/max_body_mb", "TALMA_WEB_MAX_BODY_MB", nullptr, &Settings::webMaxBodyMb, 1, 1 << 20},
    {"web/deadline_seconds", "TALMA_WEB_DEADLINE_SECONDS", nullptr, &Settings::webDeadlineSeconds, 1, 86400},
    {"images/source", "TALMA_IMAGES_SOURCE", &Settings::imageSource, nullptr},
    {"images/dicomweb_url", "TALMA_DICOMWEB_URL", &Settings::dicomWebUrl, nullptr},
    {"images/dicomweb_user", "TALMA_DICOMWEB_USER", &Settings::dicomWebUser, nullptr},
    {"images/dicomweb_password", "TALMA_DICOMWEB_PASSWORD", &Settings::dicomWebPassword, nullptr},
    {"images/instance_rule", "TALMA_IMAGES_INSTANCE_RULE", &Settings::instanceRule, nullptr},
    {"mail/host", "TALMA_MAIL_HOST", &Settings::mailHost, nullptr},
    {"mail/port", "TALMA_MAIL_PORT", nullptr, &Settings::mailPort},
    {"mail/user", "TALMA_MAIL_USER", &Settings::mailUser, nullptr},
    {"mail/password", "TALMA_MAIL_PASSWORD", &Settings::mailPassword, nullptr},
    {"mail/sender", "TALMA_MAIL_SENDER", &Settings::mailSender, nullptr},
    {"mail/ca_file", "TALMA_MAIL_CA_FILE", &Settings::mailCaFile, nullptr},
    {"local/password", "TALMA_LOCAL_DB_PASSWORD", &Settings::localDbPassword, nullptr},
    {"paths/work_dir", "TALMA_WORK_DIR", &Settings::workDir, nullptr},
    {"viewer/prefetch", "TALMA_VIEWER_PREFETCH", nullptr, nullptr, 0, 0, &Settings::viewerPrefetch},
    {"viewer/dark_palette", "TALMA_VIEWER_DARK_PALETTE", nullptr, nullptr, 0, 0, &Settings::darkPalette},
};

// `name` is what a problem reports: the INI key or the environment variable, whichever supplied
// the value. On any rejection the member keeps what it held, so a bad environment value leaves the
// file's value in force.
void assign(Settings& s, const Key& key, const QString& name, const QString& value)
{
    using Kind = SettingProblem::Kind;
    // Text is stored as given, untrimmed and even when empty, so an empty value replaces a
    // default.
    if (key.text) {
        s.*key.text = value;
        return;
    }
    if (key.flag) {
        // Case and surrounding spaces are ignored: " On " counts as true, "enabled" is NotASwitch.
        const QString v = value.trimmed().toLower();
        if (v == QLatin1String("true") || v == QLatin1String("on") || v == QLatin1String("yes") ||
            v == QLatin1String("1"))
            s.*key.flag = true;
        else if (v == QLatin1String("false") || v == QLatin1String("off") || v == QLatin1String("no") ||
                 v == QLatin1String("0"))
            s.*key.flag = false;
        else
            s.problems.append({Kind::NotASwitch, name, value});
        return;
    }
    bool ok = false;
    // Trimmed before parsing, so " 8465 " is taken, while "8465x", "" or a number too large for
    // int fails as NotANumber. Example: TALMA_DB_READ_TIMEOUT_SECONDS=5000 parses but lies above
    // 3600, so it becomes OutOfRange with 1 and 3600 and the timeout stays.
    const int v = value.trimmed().toInt(&ok);
    if (!ok)
        s.problems.append({Kind::NotANumber, name, value});
    else if (v < key.min || v > key.max)
        s.problems.append({Kind::OutOfRange, name, value, key.min, key.max});
    else
        s.*key.number = v;
}

} // namespace

QString Settings::defaultConfigFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("talma/talma-viewer.ini"));
}

Settings Settings::load(const QString& configFile)
{
    Settings s;
    // An empty argument means the default file under the user's config folder.
    const QString file = configFile.isEmpty() ? defaultConfigFile() : configFile;
    QSettings ini(file, QSettings::IniFormat);
    // Unreadable carries the file's path as its key, and loading goes on, so the defaults and the
    // environment variables still apply.
    if (ini.status() != QSettings::NoError)
        s.problems.append({SettingProblem::Kind::Unreadable, file, {}});
    // A misspelt key would otherwise leave its setting at the default without a word.
    const QString keysGroup = QStringLiteral("keys/");
    const QString presetsGroup = QStringLiteral("presets/");
    // allKeys() gives group-qualified names such as "db/port", the same form as kKeys' ini names.
    for (const QString& name : ini.allKeys()) {
        if (name.startsWith(keysGroup) || name.startsWith(presetsGroup))
            continue;
        const bool known = std::any_of(std::begin(kKeys), std::end(kKeys),
                                       [&name](const Key& k) { return name == QLatin1String(k.ini); });
        if (!known)
            s.problems.append({SettingProblem::Kind::UnknownKey, name, {}});
    }
    // For each key the file is applied first and the environment second, so a valid variable wins:
    // db/port=3306 in the file and TALMA_DB_PORT=3307 give 3307.
    for (const Key& key : kKeys) {
        const QVariant v = ini.value(QLatin1String(key.ini));
        if (v.isValid()) {
            // "a, b" comes back as a list; it is judged as the line was written.
            const QString text = v.typeId() == QMetaType::QStringList
                                     ? v.toStringList().join(QStringLiteral(", "))
                                     : v.toString();
            assign(s, key, QLatin1String(key.ini), text);
        }
        // A variable that is set but empty still counts as set and is assigned.
        if (qEnvironmentVariableIsSet(key.env))
            assign(s, key, QLatin1String(key.env), qEnvironmentVariable(key.env));
    }
    // A value with a comma comes back as a list; the viewer wants the line as written.
    auto section = [&ini](const QString& group) {
        QList<std::pair<QString, QString>> lines;
        ini.beginGroup(group);
        for (const QString& name : ini.childKeys()) {
            const QVariant v = ini.value(name);
            const QString text = v.typeId() == QMetaType::QStringList
                                     ? v.toStringList().join(QStringLiteral(", "))
                                     : v.toString();
            lines.append({name, text});
        }
        ini.endGroup();
        return lines;
    };
    // Names come without their "keys/" or "presets/" prefix, as childKeys() lists them inside the
    // group.
    s.keyLines = section(QStringLiteral("keys"));
    s.presetLines = section(QStringLiteral("presets"));
    return s;
}

QUrl Settings::webBase() const
{
    QString base = webBaseUrl;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return QUrl(base);
}

// `mine` is owner read, write and execute; `others` covers every group and other bit. A path that
// names a file rather than a folder fails mkdir and comes back unusable.
WorkFolder prepareWorkFolder(const QString& path, bool ownFolder)
{
    WorkFolder result;
    const QFileDevice::Permissions mine = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFileInfo info(path);
    if (!info.isDir()) {
        result.created =
            QDir().mkpath(info.absolutePath()) && QDir().mkdir(path, mine) && QFileInfo(path).isDir();
        result.usable = result.created;
        return result;
    }
    result.usable = true;
    const QFileDevice::Permissions now = QFile::permissions(path);
    // A folder with no group or other bits is left as it is and reported usable only.
    if (!(now & others))
        return result;
    // A folder of an earlier build may have been made readable by all: the report PDFs, the
    // dictations and the signature in it are patient files.
    if (ownFolder && QFile::setPermissions(path, (now & ~others) | mine)) {
        result.tightened = true;
        return result;
    }
    // Reached when the folder is not the program's own or the change of rights failed. Only read
    // bits count here, so a folder at 0711 is not reported as open.
    result.openToOthers = (QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther)) != 0;
    return result;
}

QString Settings::resolvedWorkDir() const
{
    // A relative workDir is resolved against the current directory at call time.
    if (!workDir.isEmpty())
        return QDir(workDir).absolutePath();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("talma-viewer"));
}

} // namespace talma
