#include "DataFixture.h"

namespace talma::test {

namespace {

ScratchDatabase* s_db = nullptr;

// The scratch database lives for the whole test program and is dropped at its end.
struct DropAtExit : ::testing::Environment
{
    void TearDown() override
    {
        delete s_db;
        s_db = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const kDrop = ::testing::AddGlobalTestEnvironment(new DropAtExit);

} // namespace

ScratchDatabase* DataFixture::db()
{
    return s_db;
}

void DataFixture::SetUpTestSuite()
{
    if (s_db)
        return;
    s_db = new ScratchDatabase(QStringLiteral("data"));
    if (!s_db->ok())
        return;
    QString sql = QStringLiteral(
        "INSERT INTO worklist (filename, patientid, patientname, exam, dos, dates, status, radiologistID, "
        "radiologist, doctorname, uniquenumber) VALUES ");
    for (int i = 1; i <= 12; ++i)
        sql += QStringLiteral(
                   "('img%1.dcm','P12','DOE^JOHN','CHEST 2 VIEWS','03/07/2024','2024-03-07','NEW',0,'',"
                   "'Dr Who','7'),")
                   .arg(i, 2, 10, QLatin1Char('0'));
    sql += QStringLiteral(
        "('knee.dcm','P12','DOE^JOHN','KNEE','01/02/2008','2008-01-02','Final',7,'Rad Seven','Dr Who','abc'),"
        "('pb1.dcm','PB1','Alice','HAND','05/05/2020','2020-05-05','NEW',3,'','','9'),"
        "('pb2.dcm','PB2','PB1','FOOT','05/06/2020','2020-05-06','NEW',6,'','','');");
    s_db->exec(sql);
}

void DataFixture::SetUp()
{
    ASSERT_TRUE(s_db && s_db->ok()) << (s_db ? s_db->error().toStdString() : std::string("no database"));
    dm = std::make_unique<TDataModule1>(s_db->settings());
    ASSERT_TRUE(dm->connectToServer()) << dm->connectError().toStdString();
}

void DataFixture::TearDown()
{
    dm.reset();
}

} // namespace talma::test
