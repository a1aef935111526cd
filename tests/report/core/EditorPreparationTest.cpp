/*
 * Checks report::prepareReportEditor against a seeded stack. Each case opens a patient's studies
 * and derives the macro group from the listed study's fullpath with report::macroGroupOf. It then
 * prepares the editor and reads the data module's Macroquery and EditExamQ. PreparationStack's
 * constructor seeds four macros, one group link and three image rows whose fullpath is '7', not
 * given, or 'x'. The first test traces two successful cases. The second runs a good preparation
 * first, then shows a bad group or user failing and leaving both queries closed.
 */
#include "common/Stack.h"
#include "report/core/Macros.h"
#include "report/core/ReportEditorPreparation.h"

#include <gtest/gtest.h>

using namespace talma;
using namespace talma::test;

namespace {

class PreparationStack : public StackFixture
{
public:
    PreparationStack() : StackFixture(QStringLiteral("reportcore"))
    {
        // When start() fails, the seeding below is skipped and none of these rows exist.
        if (!start())
            return;
        // Group 7 holds macro 1; user 5 owns macros 2 and 3; macro 4 is someone else's.
        db.exec(QStringLiteral(
            "insert into macro (macroid, title, userid) values (1, 'group', 9), (2, 'mine', 5), "
            "(3, 'mine too', 5), (4, 'other', 6); insert into groups_and_macros values (7, 1);"));
        // Only PG's row gives fullpath '7'. PP's row passes no condition and PO's gives the
        // non-number 'x', which the second test relies on.
        addImageRow(1, QStringLiteral("grouped.jpg"), QStringLiteral("PG"), QStringLiteral("1"),
                    QStringLiteral("CHEST"), QStringLiteral("fullpath = '7'"));
        addImageRow(2, QStringLiteral("plain.jpg"), QStringLiteral("PP"), QStringLiteral("1"),
                    QStringLiteral("CHEST"));
        addImageRow(3, QStringLiteral("odd.jpg"), QStringLiteral("PO"), QStringLiteral("1"),
                    QStringLiteral("CHEST"), QStringLiteral("fullpath = 'x'"));
    }
    // Both tests call this instead of constructing the fixture, and work on the instance that
    // sharedStack returns.
    static PreparationStack& get() { return sharedStack<PreparationStack>(); }

    // The group the loaded study's snapshot carries for the listed study.
    QString group() { return report::macroGroupOf(studies().text(QStringLiteral("fullpath"))); }

    QStringList macroTitles()
    {
        QStringList titles;
        // Walks Macroquery from its first row to eof. The sort makes the comparison independent of
        // the order in which the query returns titles.
        for (dm.Macroquery.first(); !dm.Macroquery.eof(); dm.Macroquery.next())
            titles << dm.Macroquery.text(QStringLiteral("title"));
        titles.sort();
        return titles;
    }
};

} // namespace

// The editor opens on the study's group macros and the radiologist's own, and on its image row.
TEST(EditorPreparation, OpensTheMacroListOfTheStudysGroupAndTheRadiologist)
{
    auto& stack = PreparationStack::get();
    // Worked through: PG's fullpath '7' gives group "7", so macro 1 joins user 5's macros 2 and 3.
    // PP's row has no fullpath, its group comes out "-1", and only user 5's two macros remain.
    // Macro 4, owned by user 6, appears in neither case.
    const struct
    {
        const char* patient;
        const char* file;
        const char* group;
        QStringList titles;
    } cases[] = {
        {"PG", "grouped.jpg", "7", {"group", "mine", "mine too"}},
        {"PP", "plain.jpg", "-1", {"mine", "mine too"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patient);
        stack.openStudies(QString::fromLatin1(c.patient));
        const QString group = stack.group();
        QString error;
        // The error text is streamed only when preparation fails.
        ASSERT_TRUE(report::prepareReportEditor(stack.dm, group, QStringLiteral("5"),
                                                QString::fromLatin1(c.file), &error))
            << error.toStdString();
        EXPECT_EQ(group, QString::fromLatin1(c.group));
        EXPECT_EQ(stack.macroTitles(), c.titles);
        // EditExamQ must end on the row of the file passed in, not merely on some row of the
        // study.
        EXPECT_EQ(stack.dm.EditExamQ.text(QStringLiteral("filename")), QString::fromLatin1(c.file));
    }
}

// A group or a user that is no whole number stops before the header row, with the list closed.
TEST(EditorPreparation, NoWholeNumberLeavesTheListClosed)
{
    auto& stack = PreparationStack::get();
    // Case PO fails on its group 'x' while the user is a valid 5. Case PP has the valid group "-1"
    // and fails on the user "five".
    const struct
    {
        const char* patient;
        const char* user;
        const char* error;
    } cases[] = {
        {"PO", "5", "'x' is not a valid integer value"},
        {"PP", "five", "'five' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patient);
        stack.openStudies(QStringLiteral("PG"));
        QString error;
        // Preparing successfully first leaves Macroquery open, so the failing call below has to
        // close it.
        ASSERT_TRUE(report::prepareReportEditor(stack.dm, stack.group(), QStringLiteral("5"),
                                                QStringLiteral("grouped.jpg"), &error));
        // EditExamQ is closed by hand, so the final check shows that the failing call did not
        // reopen it.
        stack.dm.EditExamQ.close();
        stack.openStudies(QString::fromLatin1(c.patient));
        EXPECT_FALSE(report::prepareReportEditor(stack.dm, stack.group(), QString::fromLatin1(c.user),
                                                 QStringLiteral("plain.jpg"), &error));
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        EXPECT_FALSE(stack.dm.Macroquery.isOpen());
        EXPECT_FALSE(stack.dm.EditExamQ.isOpen());
    }
}
