/*
 * Builds the editor tests' shared stack and the helpers the tests call on it. The constructor
 * starts the stack under the name "editor". reset empties the editor's tables and restores an
 * empty session between tests. addStudy writes image rows whose ids come from a counter, and
 * column reads one column back from every row of a patient's study.
 */
#include "EditorFixture.h"

#include <gtest/gtest.h>

namespace talma::test {

EditorStack::EditorStack() : StackFixture(QStringLiteral("editor"))
{
    start();
}

void EditorStack::reset()
{
    closeSlots();
    db.exec(QStringLiteral(
        "delete from worklist; delete from docinfo; delete from macro; delete from groups_and_macros; "
        "delete from speedmacro; delete from voices; delete from faxoutbox;"));
    session = Session{};
}

void EditorStack::addStudy(const QString& patientId, const QString& dos, const QString& exam, int images,
                           const QString& extra)
{
    for (int i = 0; i < images; ++i) {
        // reset does not rewind m_nextId, so ids keep rising across the tests that share this
        // stack.
        const int id = m_nextId++;
        const QString name =
            QStringLiteral("patientname = %1").arg(sqlText(QStringLiteral("NAME^") + patientId));
        addImageRow(id, QStringLiteral("rt_%1.dcm").arg(id), patientId, dos, exam,
                    extra.isEmpty() ? name : name + QStringLiteral(", ") + extra);
    }
}

QString EditorStack::column(const QString& column, const QString& patientId) const
{
    // coalesce turns a null into "NULL", so a null keeps its place; two rows with a null status
    // read "NULL|NULL" instead of losing entries.
    return db.query(
        QStringLiteral("select group_concat(coalesce(%1, 'NULL') order by id separator '|') from worklist "
                       "where patientid = %2")
            .arg(column, sqlText(patientId)));
}

} // namespace talma::test
