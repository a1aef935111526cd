#pragma once

#include "EditorFixture.h"

#include "reading/core/ReadingSession.h"
#include "report/gui/ReportCommands.h"
#include "report/gui/TEditExamForm.h"
#include "ui/Dialogs.h"
#include "ui/RichTextBox.h"
#include "viewer/gui/TForm1.h"
#include "worklist/core/WorklistList.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>

#include <memory>

namespace talma::test {

// The viewer and the report editor over the report stack, driven as a user would: show a
// patient in the viewer, open the editor, type, move on.
class EditorBench : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TALMA_REQUIRE_STACK(stack());
        stack().reset();
        // "report.pdf" and the signature file go to a folder of the test's own.
        ASSERT_TRUE(sheetFolder.isValid());
        stack().settings.workDir = sheetFolder.path();
        login(QStringLiteral("17"), QStringLiteral("Radiologist"));
        reading = std::make_unique<reading::ReadingSession>(stack().ctx);
        stack().useStudyList(&reading->studies());
        reading->setWorklist(&list);
        viewer = std::make_unique<viewer::TForm1>(stack().ctx, *reading);
        reading->ReportingRadiologistID = stack().session.id;
        sheet = std::make_unique<report::ReportCommands>(*reading);
        editor = std::make_unique<report::TEditExamForm>(stack().ctx, *reading, sheet.get(),
                                                         QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        editor.reset();
        sheet.reset();
        viewer.reset();
        // The stack's study list is the session's: let go of it before the session goes.
        stack().useStudyList(nullptr);
        reading.reset();
        stack().settings.workDir.clear();
    }

    static EditorStack& stack() { return EditorStack::get(); }

    static void login(const QString& id, const QString& privilege)
    {
        stack().session.id = id;
        stack().session.docname = QStringLiteral("Dr ") + id;
        stack().session.privilege = privilege;
    }

    // The viewer opens the patient's study list and shows its newest study.
    void showPatient(const QString& patientId)
    {
        stack().openStudies(patientId);
        viewer->BTDisplayClick();
    }
    // "Edit report", then the editor becomes active.
    void openEditor()
    {
        viewer->BTImpressionClick();
        editor->KeepText = false;
        editor->FormActivate();
    }
    static void type(ui::RichTextBox* box, const QString& text)
    {
        QTextCursor c(box->document());
        c.movePosition(QTextCursor::End);
        c.insertText(text);
    }
    void typeReport(const QString& result, const QString& impression)
    {
        type(editor->resultBox(), result);
        type(editor->impressionBox(), impression);
    }
    QString header() const
    {
        return editor->findChild<QLineEdit*>(QStringLiteral("RzDBEdit2"))->text() + QStringLiteral(" / ") +
               editor->findChild<QPlainTextEdit*>(QStringLiteral("RzDBMemo1"))->toPlainText();
    }
    static QString stored(const QString& column, const QString& patientId)
    {
        return stack().column(column, patientId);
    }
    // The fax queue's rows, `columns` of each joined by "|", in the order they were made.
    static QStringList faxRows(const QString& columns = QStringLiteral("patientid, dos, exam, faxnumber"))
    {
        const QString rows = stack().db.query(
            QStringLiteral("select coalesce(group_concat(concat_ws('|', %1) order by id separator '~'), '') "
                           "from faxoutbox")
                .arg(columns));
        return rows.isEmpty() ? QStringList{} : rows.split(QLatin1Char('~'));
    }

    ui::ScriptedDialogs dialogs;
    worklist::WorklistList list;
    QTemporaryDir sheetFolder;
    std::unique_ptr<reading::ReadingSession> reading;
    std::unique_ptr<viewer::TForm1> viewer;
    std::unique_ptr<report::ReportCommands> sheet;
    std::unique_ptr<report::TEditExamForm> editor;
};

} // namespace talma::test
