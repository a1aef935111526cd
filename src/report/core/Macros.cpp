/*
 * Database steps behind the report editor's macros and its one-click normal report. Owner and
 * group ids arrive as text and are turned into whole numbers before any binding, so a bad id stops
 * a call before the database is asked anything. saveMacro inserts a macro and then reopens the
 * data module's macro list. setNegativeResult reads the normal report, then in one transaction
 * reads the stored report, compares it with what the viewer showed (as shownReport gathers it) and
 * only then overwrites it.
 */
#include "report/core/Macros.h"

#include "data/DataModule.h"
#include "data/Query.h"
#include "data/Statement.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace talma::report {

namespace {

// toLongLong gives 0 on failure, so *value is always written; error may be null when the caller
// wants no text.
bool toWholeNumber(const QString& text, qint64* value, QString* error)
{
    bool ok = false;
    *value = text.toLongLong(&ok);
    if (!ok && error)
        *error = ReportSession::notAWholeNumber(text);
    return ok;
}

} // namespace

QString macroGroupOf(const QString& fullpath)
{
    // An empty fullpath becomes "-1", which openMacroList then binds as group -1.
    return fullpath.isEmpty() ? QStringLiteral("-1") : fullpath;
}

bool openMacroList(Query& macros, const QString& groupId, const QString& ownerId, QString* error)
{
    // The list's text is fixed in the data module: only its parameters change.
    macros.close();
    qint64 group = 0;
    qint64 owner = 0;
    // The list was closed first, so a bad id leaves it closed rather than still showing the
    // previous group's macros.
    if (!toWholeNumber(groupId, &group, error) || !toWholeNumber(ownerId, &owner, error))
        return false;
    macros.bindInt(QStringLiteral(":1"), group);
    macros.bindInt(QStringLiteral(":2"), owner);
    if (macros.open())
        return true;
    if (error)
        *error = macros.lastError();
    return false;
}

MacroSaveOutcome saveMacro(TDataModule1& dm, const EditorStudy& study, const QString& title,
                           const QString& resultHtml, const QString& impressionHtml)
{
    MacroSaveOutcome out;
    qint64 owner = 0;
    // A non-numeric reporting id leaves the text in write.error with status untouched, and nothing
    // is inserted.
    if (!toWholeNumber(study.reportingRadiologistId, &owner, &out.write.error))
        return out;
    Query q(dm.MySQLServer1, QStringLiteral("MacroSaveQuery"));
    const Statement insert =
        Statement{
            QStringLiteral("insert into macro (title,impression,result,userid) values(:1, :2 , :3 , :4)")}
            .bind(QStringLiteral(":1"), title)
            .bind(QStringLiteral(":2"), impressionHtml)
            .bind(QStringLiteral(":3"), resultHtml)
            .bind(QStringLiteral(":4"), owner);
    if (!insert.execIn(q)) {
        out.write.error = q.lastError();
        return out;
    }
    out.write.status = WriteStatus::Done;
    // The list's reopening only fills refreshError; write.status stays Done because the insert
    // already ran.
    openMacroList(dm.Macroquery, study.macroGroupId, study.reportingRadiologistId, &out.refreshError);
    return out;
}

ReportRows shownReport(const Query& imageRecord, const StudyKey& study)
{
    ReportRows shown;
    // A closed record yields no rows, the same as "no report shown".
    if (!imageRecord.isOpen())
        return shown;
    const int patient = imageRecord.fieldIndex(QStringLiteral("patientid"));
    const int dos = imageRecord.fieldIndex(QStringLiteral("dos"));
    const int exam = imageRecord.fieldIndex(QStringLiteral("exam"));
    auto at = [&](int row, const char* field) {
        return imageRecord.valueAt(row, imageRecord.fieldIndex(QString::fromLatin1(field))).toString();
    };
    for (int row = 0; row < imageRecord.recordCount(); ++row) {
        // All three key fields must match, since the record is found by file name and may hold
        // another study's row.
        if (imageRecord.valueAt(row, patient).toString() != study.patientId ||
            imageRecord.valueAt(row, dos).toString() != study.dos ||
            imageRecord.valueAt(row, exam).toString() != study.exam)
            continue;
        shown.append(
            {at(row, "resultat"), at(row, "impression"), at(row, "status"), at(row, "ReportTimeStamp")});
    }
    return shown;
}

QuickReportOutcome setNegativeResult(TDataModule1& dm, const EditorStudy& study, const ReportRows& shown)
{
    QuickReportOutcome out;
    qint64 radiologist = 0;
    if (!toWholeNumber(study.reportingRadiologistId, &radiologist, &out.write.error))
        return out;
    Query q(dm.MySQLServer1, QStringLiteral("QuickReportQuery"));
    // The normal report is read before the transaction starts, so a failure here has locked
    // nothing.
    if (!Statement{QStringLiteral("select * from speedmacro where ID=1")}.openIn(q)) {
        out.write.error = q.lastError();
        return out;
    }
    // No speedmacro row 1: only missingMacro is set and write.status keeps its default.
    if (q.recordCount() == 0) {
        out.missingMacro = true;
        return out;
    }
    const QString result = q.text(QStringLiteral("result"));
    const QString impression = q.text(QStringLiteral("impression"));

    // Read first, rows locked, for the same reasons as the editor's save.
    Connection& conn = dm.MySQLServer1;
    // A failed begin leaves its text in write.error; nothing has been read or locked.
    if (!conn.begin(&out.write.error))
        return out;
    // Every failure after begin goes through here, so the transaction is always rolled back and
    // its locks released.
    auto fail = [&](const QString& error) {
        out.write.error = error;
        conn.rollback();
        return out;
    };
    ReportRows stored;
    QString readError;
    // The stored rows are read inside the transaction; true asks for them locked, as the comment
    // above says.
    if (!readReportRows(q, study.key, true, &stored, &readError))
        return fail(readError);
    if (stored.isEmpty()) {
        conn.rollback();
        out.write.status = WriteStatus::StudyNotFound;
        return out;
    }
    // Only a stored report equal to the shown one is overwritten; otherwise the caller gets the
    // stored rows, the differing row and its timestamp to decide whether to write over them.
    if (!sameReport(stored, shown)) {
        conn.rollback();
        out.stored = stored;
        out.changed = changedRow(stored, shown);
        out.write.status = WriteStatus::ChangedElsewhere;
        out.write.storedTimeStamp = out.changed.timeStamp;
        return out;
    }
    // The study becomes Final under the reporting account; the key is matched on the full exam
    // text, not a shortened one.
    const Statement update =
        Statement{QStringLiteral("update worklist set resultat =:1 , impression=:2 , status=:6 , "
                                 "radiologistid=:7 where dos=:3 and patientid=:4 and exam=:5")}
            .bind(QStringLiteral(":1"), result)
            .bind(QStringLiteral(":2"), impression)
            .bind(QStringLiteral(":3"), study.key.dos)
            .bind(QStringLiteral(":4"), study.key.patientId)
            .bind(QStringLiteral(":5"), study.key.exam)
            .bind(QStringLiteral(":6"), QStringLiteral("Final"))
            .bind(QStringLiteral(":7"), radiologist);
    if (!update.execIn(q))
        return fail(q.lastError());
    QString commitError;
    // A failed commit is rolled back too, so no half-written report stays locked.
    if (!conn.commit(&commitError))
        return fail(commitError);
    out.write.status = WriteStatus::Done;
    return out;
}

} // namespace talma::report
