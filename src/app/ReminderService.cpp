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
    if (q.recordCount() == 0) {
        r.outcome = ReminderResult::Outcome::NoAccount;
        return r;
    }
    q.first();

    if (sending)
        sending();

    // A fresh message each time: nothing of an earlier reminder (recipient, subject) carries over.
    MailMessage message;
    message.to = email;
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
