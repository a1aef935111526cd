#include "report/core/Macros.h"

#include "data/DataModule.h"
#include "data/Query.h"
#include "data/Statement.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace talma::report {

namespace {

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
    return fullpath.isEmpty() ? QStringLiteral("-1") : fullpath;
}

bool openMacroList(Query& macros, const QString& groupId, const QString& ownerId, QString* error)
{
    // The list's text is fixed in the data module: only its parameters change.
    macros.close();
    qint64 group = 0;
    qint64 owner = 0;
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
    openMacroList(dm.Macroquery, study.macroGroupId, study.reportingRadiologistId, &out.refreshError);
    return out;
}

QuickReportOutcome setNegativeResult(TDataModule1& dm, const EditorStudy& study)
{
    QuickReportOutcome out;
    qint64 radiologist = 0;
    if (!toWholeNumber(study.reportingRadiologistId, &radiologist, &out.write.error))
        return out;
    Query q(dm.MySQLServer1, QStringLiteral("QuickReportQuery"));
    if (!Statement{QStringLiteral("select * from speedmacro where ID=1")}.openIn(q)) {
        out.write.error = q.lastError();
        return out;
    }
    if (q.recordCount() == 0) {
        out.missingMacro = true;
        return out;
    }
    const QString result = q.text(QStringLiteral("result"));
    const QString impression = q.text(QStringLiteral("impression"));

    // Counted first, rows locked, for the same reason as the editor's save.
    Connection& conn = dm.MySQLServer1;
    if (!conn.begin(&out.write.error))
        return out;
    auto fail = [&](const QString& error) {
        out.write.error = error;
        conn.rollback();
        return out;
    };
    const Statement count = Statement{QStringLiteral("select count(*) as matched from worklist where dos=:1 "
                                                     "and patientid=:2 and exam=:3 for update")}
                                .bind(QStringLiteral(":1"), study.key.dos)
                                .bind(QStringLiteral(":2"), study.key.patientId)
                                .bind(QStringLiteral(":3"), study.key.exam);
    if (!count.openIn(q))
        return fail(q.lastError());
    if (q.integer(QStringLiteral("matched")) == 0) {
        conn.rollback();
        out.write.status = WriteStatus::StudyNotFound;
        return out;
    }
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
    if (!conn.commit(&commitError))
        return fail(commitError);
    out.write.status = WriteStatus::Done;
    return out;
}

} // namespace talma::report
