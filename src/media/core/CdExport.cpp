/*
 * Carries out the CD export steps against the shared data module's local database, server query,
 * tables and row copier. prepareFolder() sets m_cdPath, and every path getter builds on it, so it
 * runs first. refillWorklist() opens ImportWorklist for the patient, and imageNames() reads the
 * rows of that same open query, so imageNames() must come after it. Each method that replaces
 * data.abs closes the database before touching the file.
 */
#include "media/core/CdExport.h"

#include "data/DataModule.h"
#include "data/ImageNames.h"
#include "data/LocalQuery.h"
#include "data/Settings.h"
#include "data/WebClient.h"
#include "media/core/SafeFetch.h"
#include "media/core/StudySheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

namespace talma::media {

namespace {

// Must match the name databaseFile() builds; both are "data.abs".
const QString kDatabaseFile = QStringLiteral("data.abs");

} // namespace

CdExport::CdExport(TDataModule1& dm, WebClient& web, const Settings& settings)
    : m_dm(dm), m_web(web), m_settings(settings)
{
}

const QStringList& CdExport::fixedFiles()
{
    // Built once; fetchFixedFiles() goes through the names in this order and skips the database.
    static const QStringList names{QStringLiteral("Pellview.exe"), kDatabaseFile,
                                   QStringLiteral("autorun.exe"), QStringLiteral("autorun.inf")};
    return names;
}

Outcome CdExport::prepareFolder()
{
    // Report file names handed out by writeStudyReport() start over for each folder.
    m_names.reset();
    QString desktop = m_desktop;
    if (desktop.isEmpty()) {
        QString error;
        desktop = desktopFolder(&error);
        if (desktop.isEmpty())
            return Outcome::failure(error);
    }
    m_cdPath = cdFolderIn(desktop);
    // All three calls run while the list is built, before the loop looks at any outcome. The loop
    // then returns the first failure in that order.
    for (const Outcome& o : {ensurePrivateFolder(m_cdPath), recreateFolder(imagesFolder(), m_removal),
                             recreateFolder(reportsFolder(), m_removal)}) {
        if (!o.ok)
            return o;
    }
    return Outcome::success();
}

Outcome CdExport::clearEarlierPatient()
{
    m_dm.ABSDatabase1.close();
    const QString file = databaseFile();
    if (QFileInfo::exists(file) && !QFile::remove(file))
        return Outcome::failure(QObject::tr("%1 cannot be removed").arg(QDir::toNativeSeparators(file)));
    return Outcome::success();
}

void CdExport::discardDatabase()
{
    // With no folder prepared, databaseFile() would give "/data.abs", so nothing is touched. The
    // result of the removal is not checked.
    if (m_cdPath.isEmpty())
        return;
    m_dm.ABSDatabase1.close();
    QFile::remove(databaseFile());
}

Outcome CdExport::fetchFixedFiles()
{
    for (const QString& name : fixedFiles()) {
        // The database went with the earlier patient and is fetched fresh before it is filled:
        // fetched here as well, it would travel twice.
        if (name == kDatabaseFile)
            continue;
        const QFileInfo present(m_cdPath + QLatin1Char('/') + name);
        // A file that exists but is empty, such as a 0-byte autorun.inf, is fetched again.
        if (present.isFile() && present.size() > 0)
            continue;
        const Outcome o = fetchIntoPlace(m_web, name, present.filePath());
        if (!o.ok)
            return o;
    }
    return Outcome::success();
}

SheetFileOutcome CdExport::writeStudyReport(StudySheetWriter& writer, const report::ReportStudy& study,
                                            QString* written)
{
    const QString path =
        reportsFolder() + QLatin1Char('/') + m_names.take(study.key.listedExam, study.key.dos);
    // The path is set before writing, so the caller has it even when writing fails.
    if (written)
        *written = path;
    return writer.writeSheet(study, path);
}

Outcome CdExport::refreshDatabase()
{
    LocalDatabase& db = m_dm.ABSDatabase1;
    db.close();
    const QString file = databaseFile();
    if (QFileInfo::exists(file) && !QFile::remove(file))
        return Outcome::failure(QObject::tr("%1 cannot be replaced").arg(QDir::toNativeSeparators(file)));
    const Outcome fetched = fetchIntoPlace(m_web, kDatabaseFile, file);
    if (!fetched.ok)
        return fetched;
    // The file, its password and the database must be set and opened before the two tables, which
    // open onto this database.
    db.setFile(file);
    db.setPassword(m_settings.localDbPassword);
    if (!db.open())
        return Outcome::failure(db.lastError());
    if (!m_dm.WorklistTable.open())
        return Outcome::failure(m_dm.WorklistTable.lastError());
    if (!m_dm.ImageTable.open())
        return Outcome::failure(m_dm.ImageTable.lastError());
    return Outcome::success();
}

Outcome CdExport::refillWorklist(const QString& patientId, const Progress& progress)
{
    Query& rows = m_dm.ImportWorklist;
    // The query is closed before the parameter is rebound, so open() runs it again for this
    // patient.
    rows.close();
    rows.bindText(QStringLiteral(":1"), patientId);
    if (!rows.open())
        return Outcome::failure(rows.lastError());

    // The template may carry rows of its own; the CD holds this patient's and nobody else's.
    LocalQuery& q = m_dm.DBQuery;
    for (const QString& table : {QStringLiteral("worklist"), QStringLiteral("images")}) {
        q.close();
        // The previous statement's text is cleared, so each delete runs alone.
        q.clear();
        q.addLine(QStringLiteral("delete from ") + table);
        if (!q.exec())
            return Outcome::failure(q.lastError());
    }

    RowCopy& copy = m_dm.SMImportFromDataSet1;
    copy.setSource(&rows);
    copy.setTarget(&m_dm.WorklistTable);
    copy.setProgress(progress);
    const bool copied = copy.execute();
    // The callback is cleared after the copy, so the caller's progress function is not kept beyond
    // this call.
    copy.setProgress({});
    if (!copied)
        return Outcome::failure(copy.lastError());
    return Outcome::success();
}

QStringList CdExport::imageNames() const
{
    const Query& rows = m_dm.ImportWorklist;
    QStringList names;
    // The column is looked up once. Each row's filename goes through images::jpegName in row
    // order.
    const int column = rows.fieldIndex(QStringLiteral("filename"));
    for (int row = 0; row < rows.recordCount(); ++row)
        names.append(images::jpegName(rows.valueAt(row, column).toString()));
    return names;
}

} // namespace talma::media
