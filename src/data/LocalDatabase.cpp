/*
 * Opens, creates and runs scripts on a keyed single-file database through the engine's C API.
 * setFile and setPassword come before open, and open keeps one connection in m_db until close.
 * close emits aboutToClose before it releases the handle, so tables and queries built on this
 * object can drop their statements first. createLocalDatabase works apart from the class: it
 * builds a fresh file with the fixed schema and deletes the file again on any failure.
 */
#include "data/LocalDatabase.h"

#include "data/Log.h"
#include "data/SqliteSupport.h"

#include <QFile>
#include <QFileInfo>

namespace talma {

using sqlite::errorOf;

namespace {

// Opens `path` and applies the key; the key is only checked by the first read.
int openKeyed(const QString& path, const QString& password, int flags, sqlite3** db)
{
    // encodeName gives the local 8-bit file-system form of the path, which is what the C API
    // expects.
    const QByteArray file = QFile::encodeName(path);
    int rc = sqlite3_open_v2(file.constData(), db, flags, nullptr);
    // On failure *db may already hold a connection; both callers pass it to sqlite3_close_v2
    // whatever rc is.
    if (rc != SQLITE_OK)
        return rc;
    const QByteArray key = password.toUtf8();
    // The byte length is passed explicitly, so the key can hold any UTF-8 bytes and needs no
    // terminating null.
    rc = sqlite3_key(*db, key.constData(), int(key.size()));
    if (rc != SQLITE_OK)
        return rc;
    // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(*db, 5000);
    return SQLITE_OK;
}

// Run as one script by createLocalDatabase. The INTEGER PRIMARY KEY columns alias the rowid, and
// AUTOINCREMENT on images keeps the ids of deleted rows from being handed out again.
const char* const kSchema = R"sql(
CREATE TABLE worklist (
  id                     INTEGER PRIMARY KEY,
  filename               TEXT,
  patientid              TEXT,
  patientname            TEXT,
  exam                   TEXT,
  dos                    TEXT,
  dates                  DATE,
  doctorname             TEXT,
  status                 TEXT,
  soundstatus            TEXT,
  transcriptionstatus    TEXT,
  editingstatus          TEXT,
  radiologistID          INTEGER,
  radiologist            TEXT,
  fullpath               TEXT,
  uniquenumber           TEXT,
  impression             TEXT,
  resultat               TEXT,
  examreason             TEXT,
  ReportTimeStamp        TEXT,
  SoundByRadiologistID   TEXT,
  SoundByRadiologistName TEXT,
  gif_filename           TEXT,
  docfoldername          TEXT
);
CREATE INDEX idx_worklist_patientid ON worklist (patientid);
CREATE TABLE images (
  id             INTEGER PRIMARY KEY AUTOINCREMENT,
  imagefile      TEXT,
  imagecontent   BLOB,
  V_imagecontent BLOB
);
CREATE INDEX idx_images_imagefile ON images (imagefile);
CREATE TABLE docsignature (
  id        INTEGER PRIMARY KEY,
  docid     INTEGER,
  signature BLOB
);
)sql";

} // namespace

// ---------------------------------------------------------------- LocalDatabase

LocalDatabase::LocalDatabase(QObject* parent) : QObject(parent) {}

// Closing here makes aboutToClose reach the dependent tables and queries before the handle is
// freed.
LocalDatabase::~LocalDatabase()
{
    close();
}

QString LocalDatabase::wrongPasswordText()
{
    return tr("Wrong password or not a TALMA local database file");
}

// The same path leaves an open connection alone; a new path closes the current one first, so the
// handle never belongs to a file other than m_file.
void LocalDatabase::setFile(const QString& path)
{
    if (path == m_file)
        return;
    close();
    m_file = path;
}

// While a connection is open this returns true without checking the file or the password again.
// Otherwise it checks that the file exists and is not empty, opens it read-write without the
// create flag, and forces one read, because only a read shows whether the key is wrong.
bool LocalDatabase::open()
{
    if (m_db)
        return true;
    m_lastError.clear();
    const QFileInfo info(m_file);
    if (m_file.isEmpty() || !info.isFile()) {
        m_lastError = tr("The local database file %1 does not exist").arg(m_file);
        return false;
    }
    // A failed download leaves an empty file, which the engine would happily treat as a new
    // database without any tables.
    if (info.size() == 0) {
        m_lastError = wrongPasswordText() + QStringLiteral(": ") + m_file;
        return false;
    }
    sqlite3* db = nullptr;
    int rc = openKeyed(m_file, m_password, SQLITE_OPEN_READWRITE, &db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // rc & 0xff reduces an extended result code to its primary code, so every NOTADB variant
        // gives the password text; any other error takes the engine's message.
        m_lastError =
            (rc & 0xff) == SQLITE_NOTADB ? wrongPasswordText() + QStringLiteral(": ") + m_file : errorOf(db);
        qCWarning(lcData) << "local database not opened, code" << rc;
        // Frees the half-opened connection; m_db stays null, so isOpen() still reports false.
        sqlite3_close_v2(db);
        return false;
    }
    m_db = db;
    return true;
}

// Does nothing when no file is open, so aboutToClose fires once per opened connection. close_v2
// delays the real release while statements are still unfinalized instead of failing.
void LocalDatabase::close()
{
    if (!m_db)
        return;
    emit aboutToClose();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// Runs one or more semicolon-separated statements and ignores any rows. The message the engine
// hands back is preferred over the connection's error text.
bool LocalDatabase::execScript(const QString& sql)
{
    if (!m_db) {
        m_lastError = errorOf(nullptr);
        return false;
    }
    char* msg = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        m_lastError = msg ? QString::fromUtf8(msg) : errorOf(m_db);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// Deletes any existing file, then opens the path with the create flag and keys it before the
// schema runs, so the new file is keyed from its first page. On any failure the partial file is
// removed, and the reason goes to *error when error is not null.
bool createLocalDatabase(const QString& path, const QString& password, QString* error)
{
    auto failWith = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return failWith(QObject::tr("Cannot replace %1").arg(path));
    sqlite3* db = nullptr;
    int rc = openKeyed(path, password, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db);
    char* msg = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, kSchema, nullptr, nullptr, &msg);
    QString text;
    if (rc != SQLITE_OK)
        text = msg ? QString::fromUtf8(msg) : errorOf(db);
    // sqlite3_free accepts null, so msg is freed on every path.
    sqlite3_free(msg);
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK) {
        // The partly written file is removed, so a later open() reports it as missing rather than
        // opening a file that has no tables.
        QFile::remove(path);
        return failWith(text);
    }
    return true;
}

} // namespace talma
