/*
 * Builds the data tests' shared stack once: a scratch database tagged "data", seeded with the
 * worklist rows DataFixture.h describes, then started. Each test then gets a fresh data module
 * built from that database's settings and connected, and drops it afterwards.
 */
#include "DataFixture.h"

namespace talma::test {

namespace {

struct DataStack : StackFixture
{
    DataStack() : StackFixture(QStringLiteral("data"))
    {
        // Without a working database no rows are inserted and start() is not called.
        if (!db.ok())
            return;
        QString sql = QStringLiteral("INSERT INTO worklist (filename, patientid, patientname, exam, dos, "
                                     "dates, status, radiologistID, "
                                     "radiologist, doctorname, uniquenumber) VALUES ");
        // Width 2 with '0' padding gives img01.dcm to img12.dcm; each row ends with a comma, which
        // the last three rows close.
        for (int i = 1; i <= 12; ++i)
            sql += QStringLiteral(
                       "('img%1.dcm','P12','DOE^JOHN','CHEST 2 VIEWS','03/07/2024','2024-03-07','NEW',0,'',"
                       "'Dr Who','7'),")
                       .arg(i, 2, 10, QLatin1Char('0'));
        sql += QStringLiteral("('knee.dcm','P12','DOE^JOHN','KNEE','01/02/2008','2008-01-02','Final',7,'Rad "
                              "Seven','Dr Who','abc'),"
                              "('pb1.dcm','PB1','Alice','HAND','05/05/2020','2020-05-05','NEW',3,'','','9'),"
                              "('pb2.dcm','PB2','PB1','FOOT','05/06/2020','2020-05-06','NEW',6,'','','');");
        db.exec(sql);
        start();
    }
};

} // namespace

ScratchDatabase* DataFixture::db()
{
    return &sharedStack<DataStack>().db;
}

void DataFixture::SetUp()
{
    TALMA_REQUIRE_STACK(sharedStack<DataStack>());
    // Each test gets a new data module on the scratch database's settings, so no state carries
    // over between tests.
    dm = std::make_unique<TDataModule1>(db()->settings());
    ASSERT_TRUE(dm->connectToServer()) << dm->connectError().toStdString();
}

void DataFixture::TearDown()
{
    dm.reset();
}

} // namespace talma::test
