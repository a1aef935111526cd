/*
 * Seeds the shared "worklist" stack with six accounts and eight image rows, then starts it.
 * `session()` builds a filled Session for an account id without reading the database. `visibleIds`
 * reads a list's ids in display order. `WorklistTableAway` hides the table for one scope.
 */
#include "WorklistFixture.h"

#include "worklist/core/WorklistList.h"

#include <gtest/gtest.h>

namespace talma::test {

namespace {

// Quotes are doubled at two levels: account 1's folder is stored as the text 'Dr Adams', 'Dr
// O''Brien'. Rows 3 and 4 write one patient id in two cases, and rows 5 and 8 write the status as
// "New" and "NEW".
const char* const kFixture = R"SQL(
INSERT INTO docinfo (id, login, password, docname, privilege, folder) VALUES
 (1, 'radiologist', 'x', 'Dr Reader', 'Radiologist', '''Dr Adams'', ''Dr O''''Brien'''),
 (2, 'transcriptionist', 'x', 'Typist', 'Transcriptionist', ''),
 (3, 'guest', 'x', 'Guest', '', ' ''Dr Zed'' '),
 (4, 'lonely', 'x', 'Dr Lonely', 'Radiologist', NULL),
 (5, 'broken', 'x', 'Dr Broken', 'Radiologist', 'Dr Adams, Dr Zed'),
 (6, 'sly', 'x', 'Dr Sly', 'Radiologist', '''Dr Nobody'') or (''1''=''1');
INSERT INTO worklist (id, filename, patientid, patientname, exam, dos, dates, doctorname, status, soundstatus,
                      transcriptionstatus) VALUES
 (1, 'a1.dcm', 'P1',    'Alice Anders', 'CT Head',  '01/10/2024', '2024-01-10', 'Dr Adams',   'Final', 'no sound', ''),
 (2, 'a2.dcm', 'P1',    'Alice Anders', 'CT Head',  '01/10/2024', '2024-01-10', 'Dr Adams',   'Final', 'no sound', ''),
 (3, 'b1.dcm', 'pat-7', 'Bert Baker',   'XR Chest', '02/01/2024', '2024-02-01', 'Dr Adams',   'NEW',   'no sound', ''),
 (4, 'b2.dcm', 'PAT-7', 'Bert Baker',   'XR Hand',  '02/05/2024', '2024-02-05', 'Dr Adams',   'Final', 'Dictated', 'Transcripted'),
 (5, 'c1.dcm', 'P3',    'Carla Cruz',   'MR Knee',  '03/01/2024', '2024-03-01', 'Dr O''Brien', 'New',  'no sound', ''),
 (6, 'd1.dcm', 'P4',    'Dan Dorn',     'US Abd',   '03/02/2024', '2024-03-02', 'Dr Zed',     'NEW',   'no sound', ''),
 (7, 'a3.dcm', 'P1',    'Alice Anders', 'MR Brain', '03/15/2024', '2024-03-15', 'Dr Adams',   'NEW',   'Dictated', ''),
 (8, 'e1.dcm', 'P5',    'Anna Ames',    'CT Spine', '01/20/2024', '2024-01-20', 'Dr O''Brien', 'NEW',  'no sound', '');
)SQL";

} // namespace

WorklistDb::WorklistDb() : StackFixture(QStringLiteral("worklist"))
{
    // When the database is unreachable the stack stays unseeded and unstarted, and tests built on
    // WorklistTest stop at their first check.
    if (!db.ok())
        return;
    db.exec(QString::fromUtf8(kFixture));
    start();
}

Session WorklistDb::session(Account account)
{
    // The array is indexed by account id, so entry 0 is padding; entries 1 to 6 repeat the docinfo
    // privileges, with Guest (3) getting the empty string.
    static const char* const privileges[] = {
        "", "Radiologist", "Transcriptionist", "", "Radiologist", "Radiologist", "Radiologist"};
    Session s;
    // The id, name and login come from the number alone: `Account 4` gives id "4", docname
    // "Account 4" and login "user4".
    s.id = QString::number(int(account));
    s.docname = QStringLiteral("Account %1").arg(int(account));
    s.login = QStringLiteral("user%1").arg(int(account));
    s.privilege = QString::fromLatin1(privileges[int(account)]);
    s.filled = true;
    return s;
}

QList<qint64> visibleIds(const worklist::WorklistList& list)
{
    QList<qint64> ids;
    for (int i = 0; i < list.count(); ++i)
        ids.append(list.at(i).id);
    return ids;
}

WorklistTableAway::WorklistTableAway()
{
    // Statements on worklist fail until the destructor renames the table back, which happens even
    // when the guarded test's checks fail.
    WorklistDb::get().db.exec(QStringLiteral("RENAME TABLE worklist TO worklist_away"));
}

WorklistTableAway::~WorklistTableAway()
{
    WorklistDb::get().db.exec(QStringLiteral("RENAME TABLE worklist_away TO worklist"));
}

} // namespace talma::test
