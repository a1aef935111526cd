#include "data/Settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace talma {

namespace {

// Each setting's INI key, its environment variable and the member it fills; a port is a number.
struct Key
{
    const char* ini;
    const char* env;
    QString Settings::*text;
    int Settings::*port;
};

const Key kKeys[] = {
    {"db/host", "TALMA_DB_HOST", &Settings::dbHost, nullptr},
    {"db/port", "TALMA_DB_PORT", nullptr, &Settings::dbPort},
    {"db/name", "TALMA_DB_NAME", &Settings::dbName, nullptr},
    {"db/user", "TALMA_DB_USER", &Settings::dbUser, nullptr},
    {"db/password", "TALMA_DB_PASSWORD", &Settings::dbPassword, nullptr},
    {"db/ca_file", "TALMA_DB_CA_FILE", &Settings::dbCaFile, nullptr},
    {"db/cert_file", "TALMA_DB_CERT_FILE", &Settings::dbCertFile, nullptr},
    {"db/key_file", "TALMA_DB_KEY_FILE", &Settings::dbKeyFile, nullptr},
    {"web/base_url", "TALMA_WEB_BASE_URL", &Settings::webBaseUrl, nullptr},
    {"mail/host", "TALMA_MAIL_HOST", &Settings::mailHost, nullptr},
    {"mail/port", "TALMA_MAIL_PORT", nullptr, &Settings::mailPort},
    {"mail/user", "TALMA_MAIL_USER", &Settings::mailUser, nullptr},
    {"mail/password", "TALMA_MAIL_PASSWORD", &Settings::mailPassword, nullptr},
    {"mail/sender", "TALMA_MAIL_SENDER", &Settings::mailSender, nullptr},
    {"mail/ca_file", "TALMA_MAIL_CA_FILE", &Settings::mailCaFile, nullptr},
    {"local/password", "TALMA_LOCAL_DB_PASSWORD", &Settings::localDbPassword, nullptr},
    {"paths/work_dir", "TALMA_WORK_DIR", &Settings::workDir, nullptr},
};

void assign(Settings& s, const Key& key, const QString& value)
{
    if (key.text) {
        s.*key.text = value;
        return;
    }
    bool ok = false;
    const int v = value.trimmed().toInt(&ok);
    if (ok && v > 0 && v < 65536)
        s.*key.port = v;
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
    const QString file = configFile.isEmpty() ? defaultConfigFile() : configFile;
    QSettings ini(file, QSettings::IniFormat);
    for (const Key& key : kKeys) {
        const QVariant v = ini.value(QLatin1String(key.ini));
        if (v.isValid())
            assign(s, key, v.toString());
        if (qEnvironmentVariableIsSet(key.env))
            assign(s, key, qEnvironmentVariable(key.env));
    }
    return s;
}

QUrl Settings::webBase() const
{
    QString base = webBaseUrl;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return QUrl(base);
}

QString Settings::resolvedWorkDir() const
{
    if (!workDir.isEmpty())
        return QDir(workDir).absolutePath();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("talma-viewer"));
}

} // namespace talma
