#include "AppTestSupport.h"

#include "app/Shell.h"
#include "app/TForgotForm.h"
#include "app/TLoginForm.h"
#include "media/gui/CdExportRun.h"
#include "media/gui/TCompareForm.h"
#include "media/gui/TDownloadForm.h"
#include "reading/core/ReadingSession.h"
#include "report/gui/TDoneStudiesForm.h"
#include "report/gui/TEditExamForm.h"
#include "report/gui/TMultiPrintForm.h"
#include "ui/Dialogs.h"
#include "ui/Palette.h"
#include "ui/RichTextBox.h"
#include "ui/Shutdown.h"
#include "ui/Skin.h"
#include "ui/TPleaseWaitForm.h"
#include "viewer/gui/ImageView.h"
#include "viewer/gui/TForm1.h"
#include "viewer/gui/ThumbnailStrip.h"
#include "worklist/gui/TSelectPatientForm.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>

using namespace talma;
using namespace talma::test;
using Kind = talma::ui::Dialogs::Kind;
using ui::ExitPath;

namespace {

class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(accountsDatabase().ok()) << accountsDatabase().error().toStdString();
    }
};

// A successful login fills the session, gives the viewer the reporting radiologist, hides the
// login window and shows the worklist.
TEST_F(ShellTest, LoginHandsOverToTheWorklist)
{
    const std::pair<const char*, const char*> cases[] = {{"tra", "12"}, {"rad", "11"}};
    for (const auto& [login, id] : cases) {
        SCOPED_TRACE(login);
        ui::ScriptedDialogs dialogs;
        app::Shell shell(accountsDatabase().settings());
        ASSERT_TRUE(shell.create()) << shell.startError().toStdString();
        shell.showLogin();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell.login()));
        shell.login()->Login->setText(QLatin1String(login));
        shell.login()->Password->setText(QLatin1String(login) + QStringLiteral("-pw"));
        QTest::mouseClick(shell.login()->BTLogin, Qt::LeftButton);

        EXPECT_TRUE(shell.session().filled);
        EXPECT_EQ(shell.session().id, QLatin1String(id));
        EXPECT_EQ(shell.reading().ReportingRadiologistID, QLatin1String(id));
        EXPECT_FALSE(shell.login()->isVisible());
        EXPECT_TRUE(shell.worklist()->isVisible());
        EXPECT_FALSE(shell.viewer()->isVisible());
        EXPECT_TRUE(dialogs.texts(ui::Dialogs::Kind::Error).isEmpty()) << dialogs.lastText().toStdString();
    }
}

// The road from the worklist to the viewer and back, and the windows opened from them.
// Back from the tray the viewer is as the user left it: the loaded study stays, although the
// reload flag is still set from the hand-over.
TEST_F(ShellTest, RestoringFromTheTrayLeavesTheViewerAsItWas)
{
    const QString patient = QStringLiteral("P-TRAY-%1").arg(QCoreApplication::applicationPid());
    accountsDatabase().exec(
        QStringLiteral(
            "INSERT INTO worklist (filename, patientid, patientname, exam, dos, dates, doctorname, "
            "status, radiologistID) VALUES "
            "(%1, %3, 'TRAY^ROAD', 'HAND', '04/07/2024', '2024-07-04', 'Dr Ref', 'NEW', 17),"
            "(%2, %3, 'TRAY^ROAD', 'HAND', '04/07/2024', '2024-07-04', 'Dr Ref', 'NEW', 17);")
            .arg(sqlText(patient + QStringLiteral("-1.dcm")), sqlText(patient + QStringLiteral("-2.dcm")),
                 sqlText(patient)));
    ui::ScriptedDialogs dialogs;
    app::Shell shell(accountsDatabase().settings());
    ASSERT_TRUE(shell.create()) << shell.startError().toStdString();
    shell.showLogin();
    shell.login()->Login->setText(QStringLiteral("tra"));
    shell.login()->Password->setText(QStringLiteral("tra-pw"));
    shell.login()->BTLoginClick();
    for (int i = 0; i < shell.worklist()->list().count(); ++i)
        if (shell.worklist()->list().at(i).patientid == patient)
            shell.worklist()->list().setCurrent(i);
    shell.worklist()->cxGrid1DBTableView1CellDblClick();
    viewer::TForm1& viewer = *shell.viewer();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
    QTest::qWait(100);
    ASSERT_EQ(viewer.thumbnailStrip()->count(), 2);
    ASSERT_TRUE(shell.reading().ReloadOnActivate);

    for (int round = 0; round < 2; ++round) {
        shell.tray().hideToTray();
        ASSERT_FALSE(viewer.isVisible());
        shell.tray().openAction()->trigger();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&viewer));
        QTest::qWait(100);
        EXPECT_EQ(viewer.thumbnailStrip()->count(), 2) << "the restore emptied the viewer";
        EXPECT_TRUE(shell.dataModule().PatientInfoQ.isOpen());
    }
    EXPECT_TRUE(dialogs.texts(Kind::Error).isEmpty()) << dialogs.lastText().toStdString();
}

TEST_F(ShellTest, WindowsMeetThroughTheirSignals)
{
    const QString patient = QStringLiteral("P-SHELL-%1").arg(QCoreApplication::applicationPid());
    accountsDatabase().exec(
        QStringLiteral(
            "INSERT INTO worklist (filename, patientid, patientname, exam, dos, dates, doctorname, "
            "status, radiologistID) VALUES "
            "(%1, %3, 'SHELL^ROAD', 'CHEST 2 VIEWS', '03/07/2024', '2024-07-03', 'Dr Ref', 'NEW', 17),"
            "(%2, %3, 'SHELL^ROAD', 'CHEST 2 VIEWS', '03/07/2024', '2024-07-03', 'Dr Ref', 'NEW', 17);")
            .arg(sqlText(patient + QStringLiteral("-1.dcm")), sqlText(patient + QStringLiteral("-2.dcm")),
                 sqlText(patient)));

    ui::ScriptedDialogs dialogs;
    app::Shell shell(accountsDatabase().settings());
    ASSERT_TRUE(shell.create()) << shell.startError().toStdString();
    shell.showLogin();
    shell.login()->Login->setText(QStringLiteral("tra"));
    shell.login()->Password->setText(QStringLiteral("tra-pw"));
    shell.login()->BTLoginClick();
    ASSERT_TRUE(shell.worklist()->isVisible());
    ASSERT_GT(shell.worklist()->list().count(), 0) << "the login's fill found no patient";
    for (int i = 0; i < shell.worklist()->list().count(); ++i)
        if (shell.worklist()->list().at(i).patientid == patient)
            shell.worklist()->list().setCurrent(i);
    ASSERT_EQ(shell.worklist()->list().currentRow()->patientid, patient);

    // Hand-over: the worklist goes, the viewer comes maximised and loads the patient's study; a
    // Transcriptionist then reports for the study's radiologist.
    shell.worklist()->cxGrid1DBTableView1CellDblClick();
    EXPECT_FALSE(shell.worklist()->isVisible());
    EXPECT_TRUE(shell.viewer()->isVisible());
    EXPECT_TRUE(shell.viewer()->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(shell.reading().ReloadOnActivate);
    EXPECT_EQ(shell.reading().CurrentPatientId, patient);
    EXPECT_EQ(shell.reading().ReportingRadiologistID, QStringLiteral("17"));

    // Back to the worklist: the viewer stays open behind it.
    shell.viewer()->Button1Click();
    EXPECT_TRUE(shell.worklist()->isVisible());
    EXPECT_TRUE(shell.viewer()->isVisible());

    // The report editor opens without blocking anything.
    emit shell.viewer()->editReportRequested();
    EXPECT_TRUE(shell.editor()->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    shell.editor()->hide();

    // The statement and batch printing open modally and return when closed.
    const std::pair<const char*, QWidget*> modals[] = {
        {"done studies", shell.doneStudies()},
        {"multi print", shell.multiPrint()},
    };
    for (const auto& [name, window] : modals) {
        SCOPED_TRACE(name);
        bool wasModal = false;
        QTimer::singleShot(0, window, [&wasModal, w = window] {
            wasModal = w->isVisible() && QApplication::activeModalWidget() == w;
            w->hide();
        });
        if (window == shell.doneStudies())
            emit shell.worklist()->doneStudiesRequested();
        else
            emit shell.worklist()->multiPrintRequested();
        EXPECT_TRUE(wasModal);
        EXPECT_FALSE(window->isVisible());
    }
    EXPECT_TRUE(dialogs.texts(ui::Dialogs::Kind::Error).isEmpty()) << dialogs.lastText().toStdString();
}

// Every way out, triggered as the user would, ends the program through its own path and deletes
// exactly the scratch files of that path; a missing file is no error.
TEST_F(ShellTest, ExitPathsDeleteTheirScratchFiles)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString oldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));

    std::optional<ExitPath> ended;
    ui::setEndProgramHook([&ended](ExitPath p) { ended = p; });

    ui::ScriptedDialogs dialogs;
    app::Shell shell(accountsDatabase().settings());
    ASSERT_TRUE(shell.create()) << shell.startError().toStdString();

    struct Case
    {
        const char* name;
        std::function<void()> trigger;
        std::optional<ExitPath> path;
        QStringList deleted;
    };
    const QStringList scratch{QStringLiteral("signature.jpg"), QStringLiteral("printfile.jpg"),
                              QStringLiteral("report.pdf"), QStringLiteral("impression.wav")};
    auto showNow = [](QWidget* w) {
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        QTest::qWait(50); // let activation steps run before the scratch files appear
    };
    const Case cases[] = {
        {"login: Exit button",
         [&] { QTest::mouseClick(shell.login()->Button2, Qt::LeftButton); },
         ExitPath::LoginExitButton,
         {QStringLiteral("signature.jpg")}},
        {"login: close box", [&] { shell.login()->close(); }, ExitPath::LoginClosed, {}},
        {"worklist: close, No",
         [&] {
             dialogs.nextConfirm(false);
             shell.worklist()->close();
         },
         std::nullopt,
         {}},
        {"worklist: close, Yes",
         [&] {
             dialogs.nextConfirm(true);
             shell.worklist()->close();
         },
         ExitPath::WorklistClosed,
         {}},
        {"viewer: close, Yes",
         [&] {
             dialogs.nextConfirm(true);
             shell.viewer()->close();
         },
         ExitPath::ViewerClosed,
         {QStringLiteral("signature.jpg"), QStringLiteral("printfile.jpg")}},
        {"tray: Exit",
         [&] { shell.tray().exitAction()->trigger(); },
         ExitPath::TrayExit,
         {QStringLiteral("signature.jpg")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (QString::fromLatin1(c.name).startsWith(QLatin1String("login")))
            showNow(shell.login());
        else if (QString::fromLatin1(c.name).startsWith(QLatin1String("worklist")))
            showNow(shell.worklist());
        else if (QString::fromLatin1(c.name).startsWith(QLatin1String("viewer")))
            showNow(shell.viewer());
        for (const QString& f : scratch) {
            QFile file(f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ended.reset();
        dialogs.clear();

        c.trigger();

        EXPECT_EQ(ended, c.path);
        for (const QString& f : scratch)
            EXPECT_EQ(QFile::exists(f), !c.deleted.contains(f)) << f.toStdString();
        const bool asked = !dialogs.texts(ui::Dialogs::Kind::Confirm).isEmpty();
        EXPECT_EQ(asked, QString::fromLatin1(c.name).contains(QLatin1String("close,")));
        if (asked) {
            EXPECT_EQ(dialogs.texts(ui::Dialogs::Kind::Confirm),
                      QStringList{QStringLiteral("Do you want to close the program ?")});
        }
        if (!c.path) {
            EXPECT_TRUE(shell.worklist()->isVisible()) << "No must keep the window open";
        }
        // Deleting again, with the files gone, is silent.
        if (c.path) {
            ui::endProgram(*c.path);
            EXPECT_EQ(ended, c.path);
        }
    }

    ui::setEndProgramHook({});
    QDir::setCurrent(oldCurrent);
}

// Ending the program while the editor holds report text that is not stored asks first; No keeps
// the program running with the editor in front.
TEST_F(ShellTest, UnsavedReportTextIsNotDiscardedUnasked)
{
    std::optional<ExitPath> ended;
    ui::setEndProgramHook([&ended](ExitPath p) { ended = p; });
    ui::ScriptedDialogs dialogs;
    app::Shell shell(accountsDatabase().settings());
    ASSERT_TRUE(shell.create()) << shell.startError().toStdString();

    const struct
    {
        const char* name;
        bool closeQuestion; // the viewer's own question comes first
        std::function<void()> trigger;
        ExitPath path;
    } ways[] = {
        {"viewer closed", true, [&] { shell.viewer()->close(); }, ExitPath::ViewerClosed},
        {"tray Exit", false, [&] { shell.tray().exitAction()->trigger(); }, ExitPath::TrayExit},
    };
    for (const auto& way : ways) {
        for (const bool discard : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (discard ? ", discard" : ", keep"));
            QTextCursor(shell.editor()->resultBox()->document()).insertText(QStringLiteral("typed"));
            ended.reset();
            dialogs.clear();
            if (way.closeQuestion)
                dialogs.nextConfirm(true);
            dialogs.nextConfirm(discard);

            way.trigger();

            const QStringList asked = dialogs.texts(ui::Dialogs::Kind::Confirm);
            ASSERT_FALSE(asked.isEmpty());
            EXPECT_TRUE(asked.last().endsWith(
                QStringLiteral("has not been saved.\nDiscard it and close the program?")))
                << asked.last().toStdString();
            EXPECT_EQ(ended, discard ? std::optional<ExitPath>(way.path) : std::nullopt);
            EXPECT_EQ(shell.editor()->isVisible(), !discard);
            shell.editor()->hide();
        }
    }
    // Nothing unsaved: no question of the editor's.
    shell.editor()->Loaddata({}, {});
    dialogs.clear();
    shell.tray().exitAction()->trigger();
    EXPECT_TRUE(dialogs.texts(ui::Dialogs::Kind::Confirm).isEmpty());
    EXPECT_EQ(ended, ExitPath::TrayExit);
    ui::setEndProgramHook({});
}

// Ending the program while a CD is being built asks about the CD as well (the report question alone
// would let the export's window claim a folder it never finished): here the tray's Exit comes while
// the export waits on its first question.
TEST_F(ShellTest, EndingWhileACdIsBuiltAsksAboutTheCd)
{
    std::optional<ExitPath> ended;
    ui::setEndProgramHook([&ended](ExitPath p) { ended = p; });
    const auto unhook = qScopeGuard([] { ui::setEndProgramHook({}); });
    struct ExitDuringTheCd : ui::ScriptedDialogs
    {
        std::function<void()> during;
        bool confirm(const QString& text) override
        {
            if (during && text == media::CdExportRun::questionText())
                std::exchange(during, {})();
            return ScriptedDialogs::confirm(text);
        }
    } dialogs;
    app::Shell shell(accountsDatabase().settings());
    ASSERT_TRUE(shell.create()) << shell.startError().toStdString();
    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    shell.cdExport()->setDesktop(desktop.path());
    // A CD is of the patient whose studies the viewer lists; without one there is nothing to ask.
    Query& studies = shell.reading().studies();
    studies.close();
    studies.bindText(QStringLiteral(":1"), QStringLiteral("NOBODY"));
    ASSERT_TRUE(studies.open()) << studies.lastError().toStdString();
    dialogs.during = [&] { shell.tray().exitAction()->trigger(); };
    dialogs.nextConfirm(true);  // end the program anyway
    dialogs.nextConfirm(false); // the export's own question, answered after the exit
    shell.cdExport()->run();

    EXPECT_TRUE(dialogs.texts(Kind::Confirm).contains(media::CdExportRun::endQuestion()))
        << dialogs.texts(Kind::Confirm).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ended, ExitPath::TrayExit);
}

// The skin is one style in two looks, the usual colours and the dark reading room's. Every text
// the program draws, alerts and the study grid's fixed rows included, stays readable in both.
TEST(SkinTest, BothPalettesKeepEveryTextReadable)
{
    for (ui::Look look : {ui::Look::Classic, ui::Look::Dark}) {
        const QList<ui::ColourPair> pairs = ui::textPairs(look);
        EXPECT_GE(pairs.size(), 15);
        for (const ui::ColourPair& c : pairs)
            EXPECT_GE(ui::contrastRatio(c.text, c.background), 4.5)
                << c.name << (look == ui::Look::Dark ? " (dark)" : " (classic)");
    }
    EXPECT_LT(ui::darkPalette().color(QPalette::Window).lightness(), 80) << "not a dark palette";
    EXPECT_GT(ui::classicPalette().color(QPalette::Window).lightness(), 200) << "not the usual colours";

    // The usual colours by default; the setting and the key switch every window, alerts too.
    QLabel alert;
    ui::markAlert(&alert);
    ui::applySkin(*qApp);
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), ui::classicPalette().color(QPalette::Window));
    EXPECT_EQ(alert.palette().color(QPalette::WindowText), ui::alertColor(ui::Look::Classic));
    ui::applySkin(*qApp, true);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), ui::darkPalette().color(QPalette::Window));
    EXPECT_EQ(alert.palette().color(QPalette::WindowText), ui::alertColor(ui::Look::Dark));
    EXPECT_EQ(alert.palette().color(QPalette::Window), ui::darkPalette().color(QPalette::Window));
    // Image areas stay black whatever the palette, so grey levels are judged against true black.
    viewer::ImageView image;
    EXPECT_EQ(image.viewport()->palette().color(QPalette::Window), QColor(Qt::black));
    ui::applySkin(*qApp);
}

} // namespace
