#include "app/ReminderService.h"

#include "app/AppLog.h"
#include "data/DataModule.h"
#include "data/SmtpsMailer.h"
#include "data/Statement.h"

namespace talma::app {

ReminderResult ReminderService::send(const QString& email, const std::function<void()>& sending)
{
    ReminderResult r;
    if (email.isEmpty()) {
        r.outcome = ReminderResult::Outcome::MissingEmail;
        return r;
    }

    // A statement object of its own, as the mail is sent while the window waits in an event loop.
    Query q(m_dm.MySQLServer1, QStringLiteral("ReminderQuery"));
    if (!Statement{QStringLiteral("select * from docinfo where email=:1")}
             .bind(QStringLiteral(":1"), email)
             .openIn(q)) {
        r.outcome = ReminderResult::Outcome::DatabaseError;
        r.error = q.lastError();
        qCWarning(lcApp) << "reminder lookup failed:" << r.error;
        return r;
    }
    // The server compares under its collation, so "Jane.Doe@Example.test" finds the account of
    // "jane.doe@example.test". The password goes only to an address stored exactly as typed.
    const int emailColumn = q.fieldIndex(QStringLiteral("email"));
    int match = -1;
    for (int row = 0; row < q.recordCount() && match < 0; ++row)
        if (q.valueAt(row, emailColumn).toString() == email)
            match = row;
    if (match < 0) {
        r.outcome = ReminderResult::Outcome::NoAccount;
        return r;
    }
    q.moveTo(match);
    const QString storedEmail = q.text(QStringLiteral("email"));

    if (sending)
        sending();

    // A fresh message each time: nothing of an earlier reminder (recipient, subject) carries over.
    MailMessage message;
    message.to = storedEmail;
    message.subject = subject();
    message.body = body(q.text(QStringLiteral("password")));

    SmtpsMailer mailer(m_settings);
    mailer.setTimeouts(m_connectTimeout, m_totalTimeout);
    const MailResult sent = mailer.send(message);
    if (!sent.ok) {
        r.outcome = ReminderResult::Outcome::MailFailed;
        r.error = sent.error;
        return r;
    }
    r.outcome = ReminderResult::Outcome::Sent;
    return r;
}

} // namespace talma::app
