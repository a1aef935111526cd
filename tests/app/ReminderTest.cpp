/*
 * Drives the password-reminder form against a live accounts database and mail peer, the way a user
 * would. Each test builds a Harness from the settings, opens the form, snapshots the inbox and
 * presses "Continue" through sendFrom. It then checks the dialogs recorded by ScriptedDialogs, the
 * mails that arrived since the snapshot and, where LogCapture is active, the captured log lines.
 * The cases cover two successful reminders under a pinned clock, an empty or unknown address,
 * look-alike addresses and a broken mail setup.
 */
#include "AppTestSupport.h"

#include "app/TForgotForm.h"
#include "data/Clock.h"
#include "ui/Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace talma;
using namespace talma::test;
using Kind = talma::ui::Dialogs::Kind;

namespace {

// Collects every log line while alive, to prove that no password ever reaches a log.
class LogCapture
{
public:
    LogCapture()
    {
        // The list is static and shared, so it is emptied first; otherwise lines from an earlier
        // capture would be checked again.
        lines().clear();
        // The handler is a captureless lambda, which is why it writes to the static list rather
        // than to a member. The previous handler is kept so the destructor can put it back.
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& msg) { lines() << msg; });
    }
    // Restoring the saved handler means that nested captures must end in the reverse order of
    // their creation.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }

private:
    QtMessageHandler m_previous;
};

class ReminderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test body from running at all when the database or the mail
        // peer is not ready.
        ASSERT_TRUE(accountsDatabase().ok()) << accountsDatabase().error().toStdString();
        ASSERT_TRUE(QFileInfo(stateDir() + QStringLiteral("/mail/ca.pem")).exists())
            << "the mail peer is not set up";
    }

    // Types the address, presses "Continue" with the window open, and returns what was shown.
    static void sendFrom(app::TForgotForm& form, const QString& address)
    {
        // A successful send hides the form, so the second address in a run has to show it again.
        if (!form.isVisible())
            form.show();
        form.email->setText(address);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    }
};

// Two reminders in one run: each mail goes to its own address only, with that account's
// password, and nothing of the first message carries over into the second. An address shared by
// two accounts gets the first account's password.
TEST_F(ReminderTest, EachReminderReachesOnlyItsOwnAddress)
{
    Harness h(accountsDatabase().settings());
    ASSERT_TRUE(h.connected);
    ui::ScriptedDialogs dialogs;
    LogCapture logs;
    app::TForgotForm form(h.ctx);
    // This inbox snapshot is later handed to mailsSince, so that only mail arriving during this
    // test is examined.
    const QStringList before = inboxFiles();

    const QString rad = fixtureEmail("rad");
    const QString shared = fixtureEmail("shared");
    // The Date header carries the clock's reading; the second mail goes out as a leap day ends.
    const QMap<QString, QDateTime> sentAt{{rad, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59))},
                                          {shared, QDateTime(QDate(2024, 3, 1), QTime(0, 0, 0))}};
    // With the Date header at UTC, a send at 2024-02-29 23:59:59 must read "29 Feb 2024 23:59:59
    // +0000", and one at midnight must roll over to "01 Mar".
    const QMap<QString, QString> expectedDate{{rad, QStringLiteral("29 Feb 2024 23:59:59 +0000")},
                                              {shared, QStringLiteral("01 Mar 2024 00:00:00 +0000")}};
    PinnedClock clock(sentAt.value(rad));
    for (const QString& address : {rad, shared}) {
        SCOPED_TRACE(address.toStdString());
        // The clock is repinned before each send, so each mail takes its own timestamp from
        // sentAt.
        clock.set(sentAt.value(address));
        // Clearing the dialogs lets each pass check only the dialogs its own click produced.
        dialogs.clear();
        sendFrom(form, address);
        EXPECT_EQ(dialogs.texts(Kind::Information),
                  QStringList{QStringLiteral("Password sent to ") + address});
        EXPECT_TRUE(dialogs.texts(Kind::Error).isEmpty()) << dialogs.lastText().toStdString();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    QMap<QString, QString> expectedPassword{{rad, QStringLiteral("rad-pw")},
                                            {shared, QStringLiteral("share-first")}};
    QList<ReceivedMail> ours;
    // Mail to other addresses in the shared inbox is ignored, so that only the two reminders are
    // counted.
    for (const ReceivedMail& m : mailsSince(before))
        if (m.envelopeTo.contains(rad) || m.envelopeTo.contains(shared))
            ours << m;
    ASSERT_EQ(ours.size(), 2);
    for (const ReceivedMail& m : ours) {
        SCOPED_TRACE(m.file.toStdString());
        // A single envelope recipient proves that the mail was not also sent to the other address.
        ASSERT_EQ(m.envelopeTo.size(), 1);
        const QString to = m.envelopeTo.first();
        EXPECT_EQ(m.envelopeFrom, h.settings.mailSender);
        EXPECT_EQ(m.headers.value(QStringLiteral("to")), to);
        EXPECT_EQ(m.headers.value(QStringLiteral("subject")), QStringLiteral("Passowrd reminder on TALMA"));
        EXPECT_EQ(m.headers.value(QStringLiteral("date")), expectedDate.value(to));
        EXPECT_TRUE(m.headers.value(QStringLiteral("content-type")).startsWith(QStringLiteral("text/plain")));
        EXPECT_TRUE(
            m.headers.value(QStringLiteral("content-type")).contains(QStringLiteral("charset=iso-8859-1")));
        // The password is compared as Latin-1 bytes, matching the iso-8859-1 charset checked just
        // above.
        EXPECT_EQ(m.body.trimmed(),
                  "Hello, your password on TALMA Viewer is : " + expectedPassword.value(to).toLatin1());
        // Each matched address is removed. Two mails to the same address would leave the other
        // entry behind, and the check after the loop would fail.
        expectedPassword.remove(to);
    }
    EXPECT_TRUE(expectedPassword.isEmpty()) << "a mail went to the wrong address";

    // The secrets must not appear in any captured log line, whether the send succeeded or not.
    for (const QString& line : LogCapture::lines())
        for (const char* secret : {"rad-pw", "share-first", "talma1"})
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
}

TEST_F(ReminderTest, MissingOrUnknownAddressWarnsAndSendsNothing)
{
    Harness h(accountsDatabase().settings());
    ASSERT_TRUE(h.connected);
    // The empty address and the address with no account should each produce exactly their own
    // warning.
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("Please enter your e-mail address to continue")},
        {fixtureEmail("nobody"), QStringLiteral("There is no account with the email address you provided.\n"
                                                "Please double check and try again")},
    };
    const QStringList before = inboxFiles();
    for (const auto& [address, warning] : cases) {
        SCOPED_TRACE(warning.toStdString());
        // A fresh dialog recorder and a fresh form per case keep the two cases independent.
        ui::ScriptedDialogs dialogs;
        app::TForgotForm form(h.ctx);
        sendFrom(form, address);
        EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{warning});
        // Only the warning is shown, with no information or error dialog beside it.
        EXPECT_EQ(dialogs.shown().size(), 1);
        EXPECT_TRUE(form.isVisible());
    }
    for (const ReceivedMail& m : mailsSince(before))
        EXPECT_FALSE(m.envelopeTo.contains(fixtureEmail("nobody")));
}

// The lookup's collation finds "RAD-...@TALMA.TEST" for "rad-...@talma.test"; the password must
// not go to the look-alike address, nor to the stored one the user did not type.
TEST_F(ReminderTest, AnAddressThatDiffersFromTheStoredOneGetsNothing)
{
    Harness h(accountsDatabase().settings());
    ASSERT_TRUE(h.connected);
    const QString stored = fixtureEmail("rad");
    // The look-alikes are the upper-cased address, the address with a trailing space, and the
    // address with 'a' replaced by U+00E1.
    const QString lookAlikes[] = {stored.toUpper(), stored + QLatin1Char(' '),
                                  QString(stored).replace(QLatin1Char('a'), QChar(0x00e1))};
    const QStringList before = inboxFiles();
    for (const QString& typed : lookAlikes) {
        SCOPED_TRACE(typed.toStdString());
        ui::ScriptedDialogs dialogs;
        app::TForgotForm form(h.ctx);
        sendFrom(form, typed);
        EXPECT_EQ(dialogs.texts(Kind::Warning),
                  QStringList{QStringLiteral("There is no account with the email address you provided.\n"
                                             "Please double check and try again")});
        EXPECT_EQ(dialogs.shown().size(), 1);
    }
    // The pause gives a mail sent in the background time to land before the inbox is counted.
    QTest::qWait(300);
    // No mail at all is allowed here, which is stricter than filtering by recipient.
    EXPECT_EQ(mailsSince(before).size(), 0) << "a reminder was sent";
}

// Whatever goes wrong with the mail (no peer, refused login, a certificate nobody vouches for),
// the user sees the mail client's error, no "Password sent to", and the window stays open.
TEST_F(ReminderTest, MailFailureShowsItsErrorAndKeepsTheWindow)
{
    struct Case
    {
        const char* name;
        // Each case breaks one field of its own copy of the settings.
        std::function<void(Settings&)> breakIt;
    };
    const Case cases[] = {
        {"peer down", [](Settings& s) { s.mailPort = closedPort(); }},
        {"login refused", [](Settings& s) { s.mailPassword = QStringLiteral("not-the-password"); }},
        {"certificate not trusted", [](Settings& s) { s.mailCaFile.clear(); }},
    };
    const QString tra = fixtureEmail("tra");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps earlier breaks from piling up.
        Settings s = accountsDatabase().settings();
        c.breakIt(s);
        Harness h(s);
        ASSERT_TRUE(h.connected);
        ui::ScriptedDialogs dialogs;
        LogCapture logs;
        app::TForgotForm form(h.ctx);
        form.setMailTimeouts(5, 10);
        const QStringList before = inboxFiles();

        sendFrom(form, tra);

        const QStringList errors = dialogs.texts(Kind::Error);
        // The ASSERT guarantees that errors.first() exists before the next line reads it.
        ASSERT_EQ(errors.size(), 1) << dialogs.lastText().toStdString();
        EXPECT_FALSE(errors.first().isEmpty());
        EXPECT_TRUE(dialogs.texts(Kind::Information).isEmpty());
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        for (const ReceivedMail& m : mailsSince(before))
            EXPECT_FALSE(m.envelopeTo.contains(tra));
        // The error texts shown to the user are scanned for the secrets along with the log lines.
        for (const QString& line : LogCapture::lines() + errors)
            for (const char* secret : {"tra-pw", "not-the-password", "talma1"})
                EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
    }
}

} // namespace
