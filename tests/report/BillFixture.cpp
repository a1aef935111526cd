/*
 * Seeds the "bill" test database with the doctors, exam costs and worklist rows that the
 * done-studies tests query, then starts the stack. It also builds sessions for the fixture's
 * accounts. The constructor loads the fixed May rows first and then the generated June rows, and
 * it does both only when the database reports ok.
 */
#include "BillFixture.h"

#include <gtest/gtest.h>

#include <QDate>

namespace talma::test {

namespace {

// M0 and M9 fall one day outside the 1–10 May range, M4 is not Final, M1 is one study with two
// image rows, and XR Chest has no examcost row.
const char* const kFixture = R"SQL(
INSERT INTO docinfo (id, login, password, docname, privilege) VALUES
 (7, 'seven', 'x', 'Dr Seven', 'Radiologist'),
 (8, 'eight', 'x', 'Dr Eight', 'Radiologist'),
 (9, 'qivu', 'x', 'Administrator', 'Radiologist');
INSERT INTO examcost (exam, cost) VALUES ('CT Head', 45.50), ('MR Knee', 120.25);
INSERT INTO worklist (filename, patientid, patientname, exam, dos, dates, doctorname, status, radiologistID,
                      radiologist) VALUES
 ('m1a.dcm', 'M1', 'Mona One',   'CT Head',  '05/01/2024', '2024-05-01', 'Dr Ref', 'Final', 7, 'Dr Seven'),
 ('m1b.dcm', 'M1', 'Mona One',   'CT Head',  '05/01/2024', '2024-05-01', 'Dr Ref', 'Final', 7, 'Dr Seven'),
 ('m2.dcm',  'M2', 'Max Two',    'MR Knee',  '05/10/2024', '2024-05-10', 'Dr Ref', 'Final', 7, 'Dr Seven'),
 ('m3.dcm',  'M3', 'Mia Three',  'XR Chest', '05/05/2024', '2024-05-05', 'Dr Ref', 'Final', 8, 'Dr Eight'),
 ('m4.dcm',  'M4', 'Moe Four',   'US Abd',   '05/06/2024', '2024-05-06', 'Dr Ref', 'NEW',   7, 'Dr Seven'),
 ('m0.dcm',  'M0', 'Meg Before', 'CT Spine', '04/30/2024', '2024-04-30', 'Dr Ref', 'Final', 7, 'Dr Seven'),
 ('m9.dcm',  'M9', 'Mel After',  'CT Spine', '05/11/2024', '2024-05-11', 'Dr Ref', 'Final', 7, 'Dr Seven');
)SQL";

// The (i - 1) % 30 offset gives days 0..29 and then 0..14 again, so row 31 falls on 2024-06-01
// like row 1. Patient numbers are padded to two digits (J01), dos is MM/dd/yyyy and dates is ISO.
QString juneRows()
{
    QStringList rows;
    for (int i = 1; i <= 45; ++i) {
        const QDate d = QDate(2024, 6, 1).addDays((i - 1) % 30);
        rows << QStringLiteral(
                    "('j%1.dcm', 'J%1', 'June Patient %1', 'XR Hand', '%2', '%3', 'Dr Ref', 'Final', 8, "
                    "'Dr Eight')")
                    .arg(i, 2, 10, QLatin1Char('0'))
                    .arg(d.toString(QStringLiteral("MM/dd/yyyy")), d.toString(Qt::ISODate));
    }
    return QStringLiteral(
               "INSERT INTO worklist (filename, patientid, patientname, exam, dos, dates, doctorname, "
               "status, radiologistID, radiologist) VALUES ") +
           rows.join(QStringLiteral(",\n")) + QLatin1Char(';');
}

} // namespace

BillDb::BillDb() : StackFixture(QStringLiteral("bill"))
{
    // A database that is not ok gets no rows, and start() is never called.
    if (!db.ok())
        return;
    db.exec(QString::fromUtf8(kFixture));
    db.exec(juneRows());
    start();
}

// The id is the account's number. Only Admin gets a login that is in docinfo ("qivu"); the others
// get "user7" or "user8", not "seven" or "eight".
Session BillDb::session(Account account)
{
    Session s;
    s.id = QString::number(int(account));
    s.login = account == Admin ? QStringLiteral("qivu") : QStringLiteral("user%1").arg(int(account));
    s.docname = QStringLiteral("Account %1").arg(int(account));
    s.privilege = QStringLiteral("Radiologist");
    s.filled = true;
    return s;
}

} // namespace talma::test
