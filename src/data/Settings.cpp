#include "data/Settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace talma {

namespace {

const Settings::Key kKeys[] = {
    {"db/host", "TALMA_DB_HOST", false},
    {"db/port", "TALMA_DB_PORT", false},
    {"db/name", "TALMA_DB_NAME", false},
    {"db/user", "TALMA_DB_USER", false},
    {"db/password", "TALMA_DB_PASSWORD", true},
    {"web/base_url", "TALMA_WEB_BASE_URL", false},
    {"mail/host", "TALMA_MAIL_HOST", false},
    {"mail/port", "TALMA_MAIL_PORT", false},
    {"mail/user", "TALMA_MAIL_USER", false},
    {"mail/password", "TALMA_MAIL_PASSWORD", true},
    {"mail/sender", "TALMA_MAIL_SENDER", false},
    {"mail/ca_file", "TALMA_MAIL_CA_FILE", false},
    {"local/password", "TALMA_LOCAL_DB_PASSWORD", true},
    {"paths/work_dir", "TALMA_WORK_DIR", false},
};

QString* textField(Settings& s, int i)
{
    switch (i) {
    case 0: return &s.dbHost;
    case 2: return &s.dbName;
    case 3: return &s.dbUser;
    case 4: return &s.dbPassword;
    case 5: return &s.webBaseUrl;
    case 6: return &s.mailHost;
    case 8: return &s.mailUser;
    case 9: return &s.mailPassword;
    case 10: return &s.mailSender;
    case 11: return &s.mailCaFile;
    case 12: return &s.localDbPassword;
    case 13: return &s.workDir;
    default: return nullptr;
    }
}

int* intField(Settings& s, int i)
{
    switch (i) {
    case 1: return &s.dbPort;
    case 7: return &s.mailPort;
    default: return nullptr;
    }
}

void assign(Settings& s, int i, const QString& value)
{
    if (QString* t = textField(s, i)) {
        *t = value;
    } else if (int* n = intField(s, i)) {
        bool ok = false;
        const int v = value.trimmed().toInt(&ok);
        if (ok && v > 0 && v < 65536)
            *n = v;
    }
}

} // namespace

const Settings::Key* Settings::keys(int* count)
{
    *count = int(std::size(kKeys));
    return kKeys;
}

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
    for (int i = 0; i < int(std::size(kKeys)); ++i) {
        const QVariant v = ini.value(QLatin1String(kKeys[i].ini));
        if (v.isValid())
            assign(s, i, v.toString());
        if (qEnvironmentVariableIsSet(kKeys[i].env))
            assign(s, i, qEnvironmentVariable(kKeys[i].env));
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
