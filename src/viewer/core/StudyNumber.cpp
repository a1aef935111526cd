#include "viewer/core/StudyNumber.h"

#include "data/DataModule.h"
#include "data/Statement.h"

namespace talma::viewer {

bool drawStudyNumber(TDataModule1& dm, QString* error)
{
    Query& studies = dm.WorklistQuery;
    // No study row, nothing to number (a number drawn here would be lost).
    if (!studies.isOpen() || studies.recNo() < 0)
        return true;
    if (!studies.text(QStringLiteral("uniquenumber")).isEmpty())
        return true;
    const QString dos = studies.text(QStringLiteral("dos"));
    const QString patientId = studies.text(QStringLiteral("patientid"));
    const QString exam = studies.text(QStringLiteral("exam"));

    // A statement object of its own: LAST_INSERT_ID() belongs to the connection, and no other
    // handler may reopen this object between the draw and the read.
    Query draw(dm.MySQLServer1, QStringLiteral("StudyNumberDraw"));
    auto failed = [&](const Query& q) {
        if (error)
            *error = q.lastError();
        return false;
    };
    if (!Statement{QStringLiteral("insert into getunumber (test) values(1)")}.execIn(draw))
        return failed(draw);
    if (!Statement{QStringLiteral("select LAST_INSERT_ID() as unumber")}.openIn(draw))
        return failed(draw);
    const QString number = draw.text(QStringLiteral("unumber"));
    const bool stored =
        Statement{QStringLiteral("update worklist set uniquenumber =:1 where (dos =:2 and patientid=:3 and "
                                 "CAST(exam as char(255))=:4)"),
                  // Another viewer may have numbered the study since the list was read; its number stands.
                  QStringLiteral("and (uniquenumber is null or uniquenumber = '')")}
            .bind(QStringLiteral(":1"), number)
            .bind(QStringLiteral(":2"), dos)
            .bind(QStringLiteral(":3"), patientId)
            .bind(QStringLiteral(":4"), exam)
            .execIn(draw);
    if (!stored)
        return failed(draw);

    // Re-read the list so it shows what the rows hold, staying on the same study.
    const int row = studies.recNo();
    if (!studies.open())
        return failed(studies);
    const int dosColumn = studies.fieldIndex(QStringLiteral("dos"));
    const int patientColumn = studies.fieldIndex(QStringLiteral("patientid"));
    const int examColumn = studies.fieldIndex(QStringLiteral("exam"));
    for (int r = 0; r < studies.recordCount(); ++r) {
        if (studies.valueAt(r, dosColumn).toString() == dos &&
            studies.valueAt(r, patientColumn).toString() == patientId &&
            studies.valueAt(r, examColumn).toString() == exam) {
            studies.moveTo(r);
            return true;
        }
    }
    studies.moveTo(qBound(0, row, studies.recordCount() - 1));
    return true;
}

} // namespace talma::viewer
