#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

namespace talma {

// A setting that was written but not taken: the value before it (the default, or the file's for
// an environment variable) stays in force. An administrator must learn of each one.
struct SettingProblem
{
    enum class Kind {
        NotANumber, // a number setting holding something else
        OutOfRange, // a number outside min..max
        NotASwitch, // an on/off setting holding none of the words it takes
        UnknownKey, // a key the program does not know
        Unreadable, // the file itself could not be read as settings
    };
    Kind kind;
    QString key;   // as written: "db/port" for a line of the file, the variable's name otherwise
    QString value; // as written (empty for UnknownKey and Unreadable)
    int min = 0;   // OutOfRange: the range the number must lie in
    int max = 0;
    bool operator==(const SettingProblem&) const = default;
};

// Where the program finds its services and keeps its scratch files. Read from an INI file, then
// overridden key by key from TALMA_<KEY> environment variables; the defaults reach the demo stack.
class Settings
{
public:
    QString dbHost = QStringLiteral("127.0.0.1");
    int dbPort = 33306;
    QString dbName = QStringLiteral("worklist");
    QString dbUser = QStringLiteral("talma");
    QString dbPassword = QStringLiteral("talma");
    // TLS to the database: with a CA file the connection is encrypted and the server has to show
    // a certificate that CA signed; a client certificate is sent when both its files are set.
    QString dbCaFile;
    QString dbCertFile;
    QString dbKeyFile;
    // Seconds one read from, or one write to, the database link may stall before the statement
    // fails; a link that stops answering must not hold the program (or its exit) for ever.
    int dbReadTimeoutSeconds = 60;
    int dbWriteTimeoutSeconds = 30;

    QString webBaseUrl = QStringLiteral("http://127.0.0.1:8088/xray/");
    // Largest answer body taken from the web server where no tighter bound applies (images and
    // the update file have their own), and the time a whole transfer may take.
    int webMaxBodyMb = 256;
    int webDeadlineSeconds = 300;

    // Where the viewer takes the pictures: "web" (the JPEG copies of the web folder) or
    // "dicomweb" (the originals from a DICOM archive, at full depth). Anything else means "web".
    QString imageSource = QStringLiteral("web");
    // The archive's DICOMweb root and account. A worklist row names its instance by the rule
    // `instanceRule`: "stem" (the only one so far) takes the file name without its extension as
    // the SOP Instance UID, and the archive's QIDO-RS finds its study and series.
    QString dicomWebUrl = QStringLiteral("http://127.0.0.1:8142/dicom-web/");
    QString dicomWebUser = QStringLiteral("talma");
    QString dicomWebPassword = QStringLiteral("talma-archive");
    QString instanceRule = QStringLiteral("stem");
    bool useDicomWeb() const
    {
        return imageSource.trimmed().compare(QLatin1String("dicomweb"), Qt::CaseInsensitive) == 0;
    }

    QString mailHost = QStringLiteral("127.0.0.1");
    int mailPort = 8465;
    QString mailUser = QStringLiteral("talma");
    QString mailPassword = QStringLiteral("talma1");
    QString mailSender = QStringLiteral("reminder@talma.test");
    QString mailCaFile; // empty: the system's trust store

    // The viewer gets the next patient of the worklist ready while the current one is read.
    bool viewerPrefetch = true;
    // The dark palette for a dim reading room instead of the usual colours.
    bool darkPalette = false;
    // Lines of the [keys] and [presets] sections as written (by name); the viewer judges them.
    QList<std::pair<QString, QString>> keyLines;
    QList<std::pair<QString, QString>> presetLines;

    QString localDbPassword = QStringLiteral("Talma2Local");
    QString workDir; // empty: the per-user data folder

    // Default file: <user config folder>/talma/talma-viewer.ini.
    static QString defaultConfigFile();
    // configFile empty: the default file. A missing file only means defaults (whoever names a
    // file checks that it is there).
    static Settings load(const QString& configFile = {});

    // What load() could not take, in the order met; the [keys] and [presets] lines are the
    // viewer's to judge.
    QList<SettingProblem> problems;

    QUrl webBase() const;
    // The working folder, resolved (never empty).
    QString resolvedWorkDir() const;
};

// What preparing the working folder found and did.
struct WorkFolder
{
    bool usable = false;       // it exists (now) as a folder
    bool created = false;      // made by this call, for its user only
    bool tightened = false;    // it was there with rights for others, which were taken away
    bool openToOthers = false; // it stays readable (or more) by others than its user
};

// Creates the working folder when missing, readable by its user only: the report PDFs and the
// dictations it holds are patient files. A folder already there is made its user's only when
// `ownFolder` (the program's default folder, which nobody else has a reason to share); a folder
// the settings name is left as it is, and only reported when others can read it.
WorkFolder prepareWorkFolder(const QString& path, bool ownFolder);

} // namespace talma
