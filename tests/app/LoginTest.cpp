/*
 * Checks how logins are accepted against the accounts database, both through the login check
 * itself and through the login and reminder windows. It covers which row and roles fill the
 * session, exact password matching, empty boxes, passwords left behind in statement slots, the
 * Enter key, the wrong-password warning, and the windows' names, captions, tab order and links.
 * Each test gets its own Harness, built from the shared accounts database's settings, whose data
 * module, context and session the checks and forms use. Boxes go to a ScriptedDialogs, so tests
 * can read their kinds and texts without anyone answering them.
 */
#include "AppTestSupport.h"

#include "app/LoginService.h"
#include "app/TForgotForm.h"
#include "app/TLoginForm.h"
#include "common/BrowserCatcher.h"
#include "common/widgets/Heard.h"
#include "ui/Dialogs.h"
#include "ui/LinkLabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace talma;
using namespace talma::test;
using Outcome = talma::app::LoginResult::Outcome;
using Kind = talma::ui::Dialogs::Kind;

namespace {

class LoginTest : public ::testing::Test
{
protected:
    // The database is checked before the Harness is built from its settings; a fatal failure here
    // skips the test body, so no test runs without a connection.
    void SetUp() override
    {
        ASSERT_TRUE(accountsDatabase().ok()) << accountsDatabase().error().toStdString();
        // A new Harness per test keeps one test's session and open slots from reaching the next.
        h = std::make_unique<Harness>(accountsDatabase().settings());
        ASSERT_TRUE(h->connected) << h->dm.connectError().toStdString();
    }
    std::unique_ptr<Harness> h;
};

// The session is copied from the stored row; roles are exact words, the administrator test is
// the stored login in any letter case.
TEST_F(LoginTest, SessionAndRolesComeFromTheMatchedRow)
{
    // Each row holds the login as typed, its password, and the id and login spelling expected from
    // the matched row, with the three role answers.
    struct Case
    {
        const char* typed;
        const char* password;
        const char* id;
        const char* storedLogin;
        bool radiologist;
        bool transcriptionist;
        bool administrator;
    };
    // Rows 14 to 16 vary only the letter case of the stored login and all expect administrator
    // true, while "qivux" expects false; the test is equality, not a prefix match.
    const Case cases[] = {
        {"rad", "rad-pw", "11", "rad", true, false, false},
        {"tra", "tra-pw", "12", "tra", false, true, false},
        {"lower", "lower-pw", "13", "lower", false, false, false}, // "radiologist" is no role
        {"qivu", "qivu-pw1", "14", "qivu", true, false, true},
        {"qivu", "qivu-pw2", "15", "QIVU", true, false, true}, // the stored letter case counts
        {"QiVu", "qivu-pw3", "16", "Qivu", false, true, true},
        {"qivux", "qivux-pw", "17", "qivux", true, false, false},
        {"guest", "guest-pw", "18", "guest", false, false, false},
        {"twin", "twin-pw", "19", "twin", true, false, false}, // first of two equal rows
    };
    app::LoginService service(h->dm);
    // ASSERT_EQ stops the whole test at the first case not accepted, and SCOPED_TRACE names that
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + c.password);
        const app::LoginResult r = service.check(QLatin1String(c.typed), QLatin1String(c.password));
        ASSERT_EQ(r.outcome, Outcome::Accepted) << r.error.toStdString();
        EXPECT_EQ(r.account.id, QLatin1String(c.id));
        EXPECT_EQ(r.account.login, QLatin1String(c.storedLogin));
        EXPECT_TRUE(r.account.filled);
        EXPECT_EQ(r.account.isRadiologist(), c.radiologist);
        EXPECT_EQ(r.account.isTranscriptionist(), c.transcriptionist);
        EXPECT_EQ(r.account.isAdministrator(), c.administrator);
    }
    // A known login with another account's password must be rejected and leave the account
    // unfilled.
    const app::LoginResult wrong = service.check(QStringLiteral("rad"), QStringLiteral("tra-pw"));
    EXPECT_EQ(wrong.outcome, Outcome::Rejected);
    EXPECT_FALSE(wrong.account.filled);
}

// An empty box never reaches the database: the shared slot keeps what its last user left.
// The server's collation would let a password in other letter case, with a trailing blank or with
// an accent open the account; only the password as stored does.
TEST_F(LoginTest, PasswordsMatchOnlyAsStored)
{
    app::LoginService service(h->dm);
    // The variants are upper case, mixed case, a trailing blank, a precomposed accent and a
    // combining accent; each differs from the stored "rad-pw".
    for (const char* typed : {"RAD-PW", "Rad-pw", "rad-pw ", "r\u00e1d-pw", "rad-pw\u0301"}) {
        const app::LoginResult r = service.check(QStringLiteral("rad"), QString::fromUtf8(typed));
        EXPECT_EQ(r.outcome, Outcome::Rejected) << typed;
        EXPECT_FALSE(r.account.filled) << typed;
    }
    // Only the password is compared exactly: "RAD" still finds the row stored as "rad".
    EXPECT_EQ(service.check(QStringLiteral("RAD"), QStringLiteral("rad-pw")).outcome, Outcome::Accepted)
        << "the login name is still found as the server compares it";
}

// Once the login and the reminder are done, no statement slot still holds an account row with its
// password, nor the typed password as a bound value.
TEST_F(LoginTest, NoSlotKeepsAPasswordAfterLoginAndReminder)
{
    ui::ScriptedDialogs dialogs;
    app::LoginService service(h->dm);
    // The login runs first so the reminder that follows sees its leftovers too.
    ASSERT_EQ(service.check(QStringLiteral("tra"), QStringLiteral("tra-pw")).outcome, Outcome::Accepted);
    app::TForgotForm form(h->ctx);
    form.setMailTimeouts(5, 10);
    form.show();
    form.email->setText(fixtureEmail("rad"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // The reminder must end with exactly one information box; on failure the last box's text shows
    // why.
    ASSERT_EQ(dialogs.texts(Kind::Information).size(), 1) << dialogs.lastText().toStdString();

    // Slots are collected from the data module's own list, its Query children and the form's Query
    // children; a slot found twice is just checked twice.
    QList<Query*> slots_ = h->dm.slots_();
    slots_ += h->dm.findChildren<Query*>();
    slots_ += form.findChildren<Query*>();
    for (const Query* q : slots_) {
        SCOPED_TRACE(q->name().toStdString());
        // An open slot with a password column counts as holding an account row.
        EXPECT_FALSE(q->isOpen() && q->hasField(QStringLiteral("password")));
        // Every bound value is compared with both passwords: the one typed at login and the
        // reminder's account's.
        for (const QString& p : q->parameterOrder())
            for (const char* secret : {"tra-pw", "rad-pw"})
                EXPECT_NE(q->boundValue(p).toString(), QLatin1String(secret));
    }
}

TEST_F(LoginTest, EmptyBoxAsksNothingOfTheDatabase)
{
    // The shared slot is loaded with a probe statement so any use of it by the check would change
    // its text or its row.
    Query& slot = h->dm.Myquery;
    slot.close();
    slot.clear();
    slot.addLine(QStringLiteral("select 'left by someone else' as probe"));
    ASSERT_TRUE(slot.open()) << slot.lastError().toStdString();

    // Each pair leaves at least one box empty.
    const std::pair<const char*, const char*> cases[] = {{"", ""}, {"rad", ""}, {"", "rad-pw"}};
    app::LoginService service(h->dm);
    for (const auto& [login, password] : cases) {
        SCOPED_TRACE(std::string("login '") + login + "' password '" + password + "'");
        EXPECT_EQ(service.check(QLatin1String(login), QLatin1String(password)).outcome,
                  Outcome::MissingInput);
        // After each check the slot is still open with the same statement and row, so the check
        // neither closed, rewrote nor re-ran it.
        EXPECT_TRUE(slot.isOpen());
        EXPECT_EQ(slot.text(), QStringLiteral("select 'left by someone else' as probe"));
        EXPECT_EQ(slot.text(QStringLiteral("probe")), QStringLiteral("left by someone else"));
    }
}

// Enter logs in from the password box only; the messages are the fixed texts.
TEST_F(LoginTest, EnterInPasswordLogsInEnterInLoginDoesNothing)
{
    struct Case
    {
        const char* name;
        const char* login;
        const char* password;
        const char* enterIn;
        bool loggedIn;
        const char* warning; // nullptr: no box at all
    };
    const Case cases[] = {
        {"Enter in Login", "rad", "rad-pw", "Login", false, nullptr},
        {"Enter in Password", "rad", "rad-pw", "Password", true, nullptr},
        {"empty password", "rad", "", "Password", false, "Please enter your login and password to continue"},
        {"empty login", "", "rad-pw", "Password", false, "Please enter your login and password to continue"},
    };
    // Each case gets its own Harness, so a session filled by one case cannot make the next one
    // look logged in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness fresh(accountsDatabase().settings());
        ui::ScriptedDialogs dialogs;
        app::TLoginForm form(fresh.ctx, fresh.session);
        QSignalSpy loggedIn(&form, &app::TLoginForm::loggedIn);
        form.Login->setText(QLatin1String(c.login));
        form.Password->setText(QLatin1String(c.password));
        // enterIn is an object name, so the key goes to whichever box carries it.
        QTest::keyClick(form.findChild<QLineEdit*>(QLatin1String(c.enterIn)), Qt::Key_Return);

        EXPECT_EQ(loggedIn.count(), c.loggedIn ? 1 : 0);
        EXPECT_EQ(fresh.session.filled, c.loggedIn);
        if (c.loggedIn) {
            // "11" is the row id of "rad" in the first test's cases.
            EXPECT_EQ(fresh.session.id, QStringLiteral("11"));
        }
        if (c.warning) {
            EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{QLatin1String(c.warning)});
        } else {
            // No box of any kind may appear; on failure the last text is shown.
            EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.lastText().toStdString();
        }
    }
}

TEST_F(LoginTest, WrongPasswordWarnsFocusesLoginAndClearsNothing)
{
    ui::ScriptedDialogs dialogs;
    // The form is shown and made active first, because focus is only checked in an active window.
    app::TLoginForm form(h->ctx, h->session);
    QSignalSpy loggedIn(&form, &app::TLoginForm::loggedIn);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Login->setText(QStringLiteral("rad"));
    form.Password->setText(QStringLiteral("RAD-PW-wrong"));
    form.Password->setFocus();
    QTest::keyClick(form.Password, Qt::Key_Return);

    // The text is compared whole, with both of its lines.
    EXPECT_EQ(dialogs.texts(Kind::Warning),
              QStringList{QStringLiteral("Login and password not correct.\nConnection refused")});
    // After the warning focus moves to the login box, and both boxes keep what was typed.
    EXPECT_TRUE(form.Login->hasFocus());
    EXPECT_EQ(form.Login->text(), QStringLiteral("rad"));
    EXPECT_EQ(form.Password->text(), QStringLiteral("RAD-PW-wrong"));
    EXPECT_EQ(loggedIn.count(), 0);
    EXPECT_FALSE(h->session.filled);
}

// Tests, automation and screen readers find the controls by these names.
TEST_F(LoginTest, ControlsCarryTheirNamesCaptionsAndTabOrder)
{
    app::TLoginForm login(h->ctx, h->session);
    app::TForgotForm forgot(h->ctx);
    // Titles are compared exactly, double space and spelling as they stand.
    EXPECT_EQ(login.windowTitle(), QStringLiteral("TALMA  Viewer - Version 4.5 - Login Screen"));
    EXPECT_EQ(forgot.windowTitle(), QStringLiteral("Fortgot password"));

    struct Control
    {
        QWidget* window;
        const char* name;
        const char* text; // caption, or nullptr for edits
        const char* accessible;
    };
    const Control controls[] = {
        {&login, "Login", nullptr, "Login"},
        {&login, "Password", nullptr, "Password"},
        {&login, "BTLogin", "Ok", "Ok"},
        {&login, "Button2", "Exit", "Exit"},
        {&login, "Label3", "Forgot your password? Click here", "Forgot your password? Click here"},
        {&login, "Label4", "Create an account", "Create an account"},
        {&forgot, "Label1", "Enter the e-mail address associated with your TALMA account",
         "Enter the e-mail address associated with your TALMA account"},
        {&forgot, "Label2", "E-mail address", "E-mail address"},
        {&forgot, "email", nullptr, "E-mail address"},
        {&forgot, "Button1", "Continue", "Continue"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        // Controls are found by object name; a missing one ends the test here.
        auto* w = c.window->findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->accessibleName(), QLatin1String(c.accessible));
        // Edits have no caption, so only their accessible name is checked.
        if (!c.text)
            continue;
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(b->text(), QLatin1String(c.text));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(l->text(), QLatin1String(c.text));
        }
    }

    EXPECT_EQ(login.Password->echoMode(), QLineEdit::Password);
    // Tab walks the controls in this order and comes round again.
    login.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
    // The list ends with Login again, so the last Tab press checks that focus wraps round.
    const QList<QWidget*> order{login.Login,  login.Password, login.BTLogin, login.Button2,
                                login.Label3, login.Label4,   login.Login};
    login.Login->setFocus();
    // Tab is sent to whichever widget has focus; seven entries give six presses, each checked
    // against the next entry.
    for (int i = 0; i + 1 < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i + 1])
            << "after " << order[i]->objectName().toStdString();
    }
    // A screen reader hears every caption, and no two controls alike.
    login.grab();
    EXPECT_TRUE(heardWell(&login));
    // The reminder window is shown and painted before its captions are checked.
    forgot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&forgot));
    forgot.grab();
    EXPECT_TRUE(heardWell(&forgot));
    forgot.hide();
    // The login window is made active again before the link clicks below.
    login.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
    for (ui::LinkLabel* link : {login.Label3, login.Label4}) {
        // Both links must be bold, underlined and show a pointing hand.
        EXPECT_TRUE(link->font().bold() && link->font().underline());
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    }

    // The links: the reminder asks the application for its modal window; the account link
    // opens the registration page of the configured server in the browser.
    QSignalSpy forgotten(&login, &app::TLoginForm::forgotPasswordRequested);
    QTest::mouseClick(login.Label3, Qt::LeftButton);
    // One click must raise exactly one request.
    EXPECT_EQ(forgotten.count(), 1);

    BrowserCatcher browser;
    QTest::mouseClick(login.Label4, Qt::LeftButton);
    // QUrl::resolved keeps the base's path only up to its last slash: a base ending in "/talma/"
    // gives ".../talma/registration.cfm", while one ending in "/talma" replaces "talma".
    EXPECT_EQ(browser.urls,
              QList<QUrl>{h->settings.webBase().resolved(QUrl(QStringLiteral("registration.cfm")))});
}

} // namespace
