// The server ends the program's database connection in the middle of a working session, again and
// again: each time the statement that hits it reports its error once and is not repeated, the
// connection comes back at once, and the user's next action works.
#include "AppTestSupport.h"

#include "app/Shell.h"
#include "app/TLoginForm.h"
#include "data/Connection.h"
#include "data/DataModule.h"
#include "reading/core/ReadingSession.h"
#include "report/gui/TEditExamForm.h"
#include "ui/Dialogs.h"
#include "ui/RichTextBox.h"
#include "viewer/core/ImageFeed.h"
#include "viewer/core/StudyLoader.h"
#include "viewer/gui/TForm1.h"
#include "worklist/gui/TSelectPatientForm.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTextCursor>

#include <cstdio>
#include <functional>

using namespace talma;
using namespace talma::test;
using Kind = talma::ui::Dialogs::Kind;

namespace {

constexpr int kKills = 20;

class ConnectionFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every step of the fixture needs the scratch database, so a server that is down fails
        // here with one message instead of with many later errors.
        ASSERT_TRUE(db.ok())
            << stackDownMessage(QStringLiteral("the database server"), db.error()).toStdString();
        // Account 31, login kt, is the Transcriptionist that both tests log in as.
        db.exec(QStringLiteral("INSERT INTO docinfo (id, login, password, docname, privilege) "
                               "VALUES (31, 'kt', 'kt-pw', 'Kim Typist', 'Transcriptionist');"));
        // Three patients, KF0 to KF2, with two images each: six rows that the worklist shows as
        // three patients. Loading one patient gives ImagesListQ two records, which is what the
        // patient-load check counts.
        QStringList rows;
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i < 2; ++i)
                rows << QStringLiteral("('KF%1-%2.dcm', 'KF%1', 'KILL^PATIENT%1', 'CHEST', '05/05/2024', "
                                       "'2024-05-05', 'Dr Ref', 'NEW', 17)")
                            .arg(p)
                            .arg(i);
        db.exec(QStringLiteral("INSERT INTO worklist (filename, patientid, patientname, exam, dos, dates, "
                               "doctorname, status, radiologistID) VALUES ") +
                rows.join(QLatin1Char(',')) + QLatin1Char(';'));
    }

    // Ends the program's connection from the server's side; false when it found none to end.
    bool killProgramConnection()
    {
        QString ids;
        // Lists the server sessions of user talma on this scratch database, one id per line of the
        // output.
        rootSql(QStringLiteral(
                    "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = 'talma' AND DB = '%1';")
                    .arg(db.name()),
                {}, &ids);
        const QStringList found = ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // With the prefetch off the program holds exactly one session here. Zero or several
        // sessions leave no single one to end, so the method returns false and the caller's
        // assertion fails.
        if (found.size() != 1)
            return false;
        QString error;
        // The server ends the session at once; the program only learns of it at its next
        // statement.
        if (!rootSql(QStringLiteral("KILL CONNECTION %1;").arg(found.first().trimmed()), {}, nullptr, &error))
            return false;
        // Counts only kills that went through, so the totals can be set against the reconnects.
        ++kills;
        return true;
    }

    // A member, so each test of the fixture gets a ScratchDatabase of its own.
    ScratchDatabase db{QStringLiteral("kill")};
    int kills = 0;
};

TEST_F(ConnectionFaults, EachKillCostsOneErrorAndOneReconnectAndTheNextActionWorks)
{
    ui::ScriptedDialogs dialogs;
    // The next-patient prefetch keeps a connection of its own; the kills aim at the one the
    // windows share.
    Settings settings = db.settings();
    settings.viewerPrefetch = false;
    app::Shell shell(settings);
    ASSERT_TRUE(shell.create()) << shell.startError().toStdString();
    int reconnects = 0;
    // Every reconnect of the connection the windows share is counted, so a kill that leads to two
    // reconnects, or to none, shows up.
    QObject::connect(&shell.dataModule().MySQLServer1, &Connection::reconnected, [&] { ++reconnects; });
    shell.showLogin();
    shell.login()->Login->setText(QStringLiteral("kt"));
    shell.login()->Password->setText(QStringLiteral("kt-pw"));
    shell.login()->BTLoginClick();
    worklist::TSelectPatientForm& worklist = *shell.worklist();
    ASSERT_EQ(worklist.list().count(), 3);
    worklist.list().setCurrent(0);
    // Opening the current row brings up the viewer for that patient.
    worklist.cxGrid1DBTableView1CellDblClick();
    viewer::TForm1& viewer = *shell.viewer();
    // A clean start, so each error counted later comes from a kill.
    ASSERT_TRUE(dialogs.texts(Kind::Error).isEmpty()) << dialogs.lastText().toStdString();

    // The number is drawn once the last cell is in: the kill comes just before it.
    bool killBeforeNumber = false;
    // appended == total means the feed holds its last cell, which is when the number is drawn. The
    // kill is armed only by the number draw and disarmed before it runs, so it fires once per
    // round.
    QObject::connect(&viewer.loader().feed(), &viewer::ImageFeed::progress, [&](int appended, int total) {
        if (killBeforeNumber && appended == total) {
            killBeforeNumber = false;
            EXPECT_TRUE(killProgramConnection());
        }
    });
    Query& studies = shell.reading().studies();
    // True when no row of the current patient lacks a number. For example, after unnumber() and a
    // load that failed, the count is 2 and the result is false.
    auto numbered = [&] {
        return db.query(QStringLiteral("SELECT COUNT(*) FROM worklist WHERE patientid = %1 AND "
                                       "(uniquenumber IS NULL OR uniquenumber = '')")
                            .arg(sqlText(studies.text(QStringLiteral("patientid"))))) == QLatin1String("0");
    };
    // The study loses its number again, and the study list shows that, so the next load draws one.
    auto unnumber = [&] {
        // Clears the numbers of every row, and reopening the study list picks that up, so the next
        // display has to draw a number again.
        db.exec(QStringLiteral("UPDATE worklist SET uniquenumber = '';"));
        ASSERT_TRUE(studies.open()) << studies.lastError().toStdString();
    };

    struct Action
    {
        const char* name;
        std::function<void()> run;
        // Must be false right after the kill and true after the retry; this is how the test tells
        // "not repeated" from "worked".
        std::function<bool()> done; // what the action leaves behind when it worked
    };
    const Action actions[] = {
        {"worklist fill",
         [&] {
             // The rows are cleared first so that leftover rows cannot pass for a fill that
             // worked.
             worklist.list().clearRows();
             worklist.GetDataBTClick();
         },
         [&] { return worklist.list().count() == 3; }},
        {"patient load", [&] { viewer.PrevBTClick(); },
         [&] {
             // CurrentPatientId is cleared at the start of each round, so this holds only if the
             // load set it again.
             return !shell.reading().CurrentPatientId.isEmpty() &&
                    shell.dataModule().ImagesListQ.recordCount() == 2;
         }},
        {"study number draw",
         [&] {
             unnumber();
             // This action is killed from the progress handler in the middle of the load, not
             // before it starts.
             killBeforeNumber = true;
             viewer.BTDisplayClick();
         },
         numbered},
    };

    for (int round = 0; round < kKills; ++round) {
        // round % 3 picks the action: over 20 rounds that is 7 worklist fills, 7 patient loads and
        // 6 number draws.
        const Action& a = actions[round % 3];
        SCOPED_TRACE(std::string(a.name) + ", round " + std::to_string(round));
        const int killsBefore = kills;
        const int reconnectsBefore = reconnects;
        dialogs.clear();
        shell.reading().CurrentPatientId.clear();
        if (round % 3 != 2) {
            // For the fill and the load, the session is ended before the action, so their first
            // statement meets the dead link.
            ASSERT_TRUE(killProgramConnection());
        }
        a.run();
        QCoreApplication::processEvents();
        ASSERT_EQ(kills, killsBefore + 1) << "the kill did not happen";
        // Exactly one reconnect per kill, and it happens while the failed action runs.
        EXPECT_EQ(reconnects, reconnectsBefore + 1) << "a kill is followed by exactly one reconnect";
        EXPECT_EQ(dialogs.texts(Kind::Error).size(), 1) << dialogs.texts(Kind::Error).join('|').toStdString();
        // The statement that failed must not have run again: the action is left undone.
        EXPECT_FALSE(a.done()) << "the statement that hit the kill ran again";

        dialogs.clear();
        // The retry of the number draw clears the number again but does not arm a kill.
        if (round % 3 == 2) {
            unnumber();
            viewer.BTDisplayClick();
        } else {
            a.run();
        }
        EXPECT_TRUE(dialogs.texts(Kind::Error).isEmpty()) << dialogs.lastText().toStdString();
        EXPECT_TRUE(a.done()) << "the next action did not work";
        // The retry worked over the link that was restored, with no further reconnect.
        EXPECT_EQ(reconnects, reconnectsBefore + 1);
    }
    std::printf("connection kills: %d, reconnects: %d\n", kills, reconnects);
    EXPECT_EQ(kills, kKills);
    // Seven fills, seven loads and six draws give 20 kills, and so 20 reconnects.
    EXPECT_EQ(reconnects, kKills);
}

// The server drops the program's connection while a report is being typed: Save files the report
// the first time (its transaction had not begun, so nothing is lost by beginning on the new link),
// and the typed text is never lost.
TEST_F(ConnectionFaults, AReportTypedAcrossAKillIsSavedAtTheFirstSave)
{
    ui::ScriptedDialogs dialogs;
    Settings settings = db.settings();
    settings.viewerPrefetch = false;
    app::Shell shell(settings);
    ASSERT_TRUE(shell.create()) << shell.startError().toStdString();
    shell.showLogin();
    shell.login()->Login->setText(QStringLiteral("kt"));
    shell.login()->Password->setText(QStringLiteral("kt-pw"));
    shell.login()->BTLoginClick();
    worklist::TSelectPatientForm& worklist = *shell.worklist();
    ASSERT_EQ(worklist.list().count(), 3);
    worklist.list().setCurrent(0);
    worklist.cxGrid1DBTableView1CellDblClick();
    viewer::TForm1& viewer = *shell.viewer();
    const QString patient = shell.reading().CurrentPatientId;
    // Opens the report editor for the patient the viewer holds.
    viewer.BTImpressionClick();
    report::TEditExamForm& editor = *shell.editor();
    // Activation is when the editor reads the study; it is called by hand here.
    editor.FormActivate();
    ASSERT_TRUE(dialogs.texts(Kind::Error).isEmpty()) << dialogs.lastText().toStdString();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("save " + std::to_string(round));
        const QString text = QStringLiteral("Typed across kill %1.").arg(round);
        for (ui::RichTextBox* box : {editor.resultBox(), editor.impressionBox()}) {
            // Both boxes are emptied before the round's own text goes in, so a save left over from
            // an earlier round cannot match the text checked below.
            box->loadHtml(QString());
            QTextCursor(box->document()).insertText(text);
        }
        // The kill falls between typing and Save, so Save is the first statement on the dead link.
        ASSERT_TRUE(killProgramConnection());
        dialogs.clear();
        // One press of Save must file the report: no error, and exactly the one saved notice.
        editor.Button1Click();
        EXPECT_TRUE(dialogs.texts(Kind::Error).isEmpty())
            << dialogs.texts(Kind::Error).join('|').toStdString();
        EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{QStringLiteral("Result and impression saved")});
        // "%%1%" becomes '%<text>%', for example '%Typed across kill 0.%'. The only distinct value
        // is 1 when every row of the patient holds the round's text.
        EXPECT_EQ(
            db.query(QStringLiteral("SELECT DISTINCT resultat LIKE '%%1%' FROM worklist WHERE patientid = %2")
                         .arg(text, sqlText(patient))),
            QStringLiteral("1"));
        // The typed text is still in the box after a save across the kill.
        EXPECT_EQ(editor.resultBox()->plainText(), text);
    }
}

} // namespace
