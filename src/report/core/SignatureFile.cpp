/*
 * Keeps the signature database in the working folder and reads radiologists' signature pictures
 * out of it. ensureSignatureFile fetches the file through WebClient only when it is absent. It
 * stages the download under a temporary name, probes it with usableSignatureFile and then renames
 * it into place. loadSignature works on a LocalDatabase and LocalQuery owned by the caller, and
 * reopens the connection only when the file differs or the caller asks.
 */
#include "report/core/SignatureFile.h"

#include "data/LocalDatabase.h"
#include "data/LocalQuery.h"
#include "data/WebClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

namespace talma::report {

QString signatureFileName()
{
    return QStringLiteral("talma.abs");
}

namespace {

// Opens the candidate as the program will, and reads the signature table once.
bool usableSignatureFile(const QString& path, const QString& password, QString* why)
{
    // The probe uses its own connection, so the caller's database is not touched; the file counts
    // as usable only when a query on the docsignature table opens.
    LocalDatabase probe;
    probe.setFile(path);
    probe.setPassword(password);
    if (!probe.open()) {
        *why = probe.lastError();
        return false;
    }
    LocalQuery q(probe, QStringLiteral("probe"));
    q.setSql(QStringLiteral("select count(*) from docsignature"));
    const bool ok = q.open();
    if (!ok)
        *why = q.lastError();
    q.close();
    probe.close();
    return ok;
}

} // namespace

bool ensureSignatureFile(WebClient& web, const QString& workDir, const QString& password, bool* fetched,
                         QString* message)
{
    *fetched = false;
    const QString target = QDir(workDir).filePath(signatureFileName());
    // A file already there is used without being probed, and fetched stays false.
    if (QFileInfo::exists(target))
        return true;

    *fetched = true;
    const WebResult r = web.fetch(signatureFileName());
    if (!r.ok()) {
        *message = QObject::tr("The signature file could not be fetched: %1").arg(r.errorText);
        return false;
    }
    // The XXXXXX becomes a unique suffix, and the staging file sits in workDir beside the target,
    // so the rename below stays within one folder.
    QTemporaryFile tmp(QDir(workDir).filePath(signatureFileName() + QStringLiteral(".XXXXXX")));
    // A short write counts as a failure, because write() must return the full body size.
    if (!tmp.open() || tmp.write(r.body) != r.body.size() || !tmp.flush()) {
        *message = QObject::tr("The signature file could not be written: %1").arg(tmp.errorString());
        return false;
    }
    // The file is closed before the probe, so the database reads the complete, flushed file.
    tmp.close();
    QString why;
    if (!usableSignatureFile(tmp.fileName(), password, &why)) {
        *message = QObject::tr("The signature file from the server is not usable: %1").arg(why);
        return false;
    }
    // rename() replaces in one step, so a reader never meets a half-written file.
    if (std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(target).constData()) !=
        0) {
        *message =
            QObject::tr("The signature file could not be put in place: %1").arg(qt_error_string(errno));
        return false;
    }
    // Auto-removal stays on for every earlier return, so a rejected download's staging file is
    // deleted when tmp is destroyed; after the rename it must be turned off.
    tmp.setAutoRemove(false);
    return true;
}

QImage loadSignature(LocalDatabase& db, LocalQuery& query, const QString& file, const QString& radiologistId,
                     QString* message, bool reopen)
{
    // The statement is closed before its connection may be closed below.
    query.close();
    // Opening derives the key from the password, which costs more than the rest of a report page;
    // a connection still open on the same file is kept.
    if (!db.isOpen() || db.file() != file || reopen) {
        db.close();
        db.setFile(file);
    }
    if (!db.open()) {
        *message = QObject::tr("The signature file cannot be read: %1").arg(db.lastError());
        return {};
    }
    query.clear();
    query.addLine(QStringLiteral("select id, signature from docsignature where id =:1"));
    // The id is trimmed and bound as a number: " 42" binds 42, and text that is not a number binds
    // 0.
    query.bindInt(QStringLiteral("1"), radiologistId.trimmed().toLongLong());
    if (!query.open()) {
        *message = QObject::tr("The signature could not be read: %1").arg(query.lastError());
        return {};
    }
    // A missing row and an empty blob give the same message.
    if (query.eof() || query.blob(QStringLiteral("signature")).isEmpty()) {
        *message = QObject::tr("No signature is stored for radiologist %1").arg(radiologistId);
        return {};
    }
    const QImage picture = QImage::fromData(query.blob(QStringLiteral("signature")));
    // The null picture is still returned, now with its message set.
    if (picture.isNull())
        *message = QObject::tr("The signature of radiologist %1 is not a picture").arg(radiologistId);
    return picture;
}

} // namespace talma::report
