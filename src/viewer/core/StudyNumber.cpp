#include "viewer/core/StudyNumber.h"

#include "data/DataModule.h"
#include "data/Statement.h"
#include "data/StudyKey.h"
#include "data/StudyList.h"

namespace talma::viewer {

namespace {

Statement storedNumber(const StudyKey& study)
{
    return Statement{QStringLiteral("select uniquenumber from worklist where dos =:1 and patientid =:2 and "
                                    "CAST(exam as char(255)) =:3 and uniquenumber is not null and "
                                    "uniquenumber <> '' limit 1")}
        .bind(QStringLiteral(":1"), study.dos)
        .bind(QStringLiteral(":2"), study.patientId)
        .bind(QStringLiteral(":3"), study.listedExam);
}

// Takes a number from the counter and stores it in the study's rows that have none, then reads
// the study's number as stored (another viewer's, when it came first) into `draw`.
bool drawNew(Query& draw, const StudyKey& study)
{
    if (!Statement{QStringLiteral("insert into getunumber (test) values(1)")}.execIn(draw))
        return false;
    if (!Statement{QStringLiteral("select LAST_INSERT_ID() as unumber")}.openIn(draw))
        return false;
    const QString drawn = draw.text(QStringLiteral("unumber"));
    return Statement{
               QStringLiteral("update worklist set uniquenumber =:1 where (dos =:2 and patientid=:3 and "
                              "CAST(exam as char(255))=:4)"),
               // Another viewer may have numbered the study since it was read; its number stands.
               QStringLiteral("and (uniquenumber is null or uniquenumber = '')")}
               .bind(QStringLiteral(":1"), drawn)
               .bind(QStringLiteral(":2"), study.dos)
               .bind(QStringLiteral(":3"), study.patientId)
               .bind(QStringLiteral(":4"), study.listedExam)
               .execIn(draw) &&
           storedNumber(study).openIn(draw);
}

} // namespace

bool drawStudyNumber(TDataModule1& dm, Query& studies, const StudyKey& study, QString* number, QString* error)
{
    // No study, nothing to number (a number drawn here would be lost).
    if (study.isEmpty())
        return true;

    // A statement object of its own: LAST_INSERT_ID() belongs to the connection, and no other
    // handler may reopen this object between the draw and the read.
    Query draw(dm.MySQLServer1, QStringLiteral("StudyNumberDraw"));
    auto failed = [&](const Query& q) {
        if (error)
            *error = q.lastError();
        return false;
    };
    if (!storedNumber(study).openIn(draw))
        return failed(draw);
    if (draw.recordCount() == 0 && !drawNew(draw, study))
        return failed(draw);
    if (number)
        *number = draw.text(QStringLiteral("uniquenumber"));

    // Re-read the list so it shows what the rows hold. Its cursor stays on the study it was on,
    // which need not be the study numbered: the user may have moved it while the study loaded.
    if (!studies.isOpen() || studies.recNo() < 0)
        return true;
    return reopenStudyList(studies, StudyKey::fromRow(studies), error);
}

} // namespace talma::viewer
