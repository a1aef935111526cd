#include "EditorFixture.h"

#include <gtest/gtest.h>

namespace talma::test {

namespace {

std::unique_ptr<EditorStack>& instance()
{
    static std::unique_ptr<EditorStack> stack;
    return stack;
}

// The scratch database must go while the application object still exists.
class StackEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { EditorStack::shutdown(); }
};
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new StackEnvironment);

} // namespace

EditorStack& EditorStack::get()
{
    if (!instance())
        instance().reset(new EditorStack);
    return *instance();
}

void EditorStack::shutdown()
{
    instance().reset();
}

EditorStack::EditorStack()
    : settings(db.settings()), dm(settings), web(settings.webBase()), ctx{settings, dm, web, session, reading}
{
    if (!db.ok()) {
        m_error = db.error();
        return;
    }
    if (!dm.connectToServer()) {
        m_error = dm.connectError();
        return;
    }
    m_ready = true;
}

void EditorStack::reset()
{
    for (Query* q : dm.slots_())
        q->close();
    db.exec(QStringLiteral(
        "delete from worklist; delete from docinfo; delete from macro; delete from groups_and_macros; "
        "delete from speedmacro; delete from voices; delete from faxoutbox;"));
    session = Session{};
    reading = ReadingState{};
}

void EditorStack::addStudy(const QString& patientId, const QString& dos, const QString& exam, int images,
                           const QString& extra)
{
    for (int i = 0; i < images; ++i) {
        const int id = m_nextId++;
        QString sql =
            QStringLiteral(
                "insert into worklist set id = %1, filename = %2, patientid = %3, dos = %4, exam = %5, "
                "patientname = %6, dates = '2024-04-15', doctorname = 'Dr Who';")
                .arg(id)
                .arg(sqlText(QStringLiteral("rt_%1.dcm").arg(id)), sqlText(patientId), sqlText(dos),
                     sqlText(exam), sqlText(QStringLiteral("NAME^") + patientId));
        if (!extra.isEmpty())
            sql += QStringLiteral("update worklist set %1 where id = %2;").arg(extra).arg(id);
        db.exec(sql);
    }
}

void EditorStack::openStudies(const QString& patientId)
{
    dm.WorklistQuery.close();
    dm.WorklistQuery.bindText(QStringLiteral(":1"), patientId);
    if (!dm.WorklistQuery.open())
        ADD_FAILURE() << "study list: " << dm.WorklistQuery.lastError().toStdString();
}

QString EditorStack::column(const QString& column, const QString& patientId) const
{
    return db.query(
        QStringLiteral("select group_concat(coalesce(%1, 'NULL') order by id separator '|') from worklist "
                       "where patientid = %2")
            .arg(column, sqlText(patientId)));
}

} // namespace talma::test
