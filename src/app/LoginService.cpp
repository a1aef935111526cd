#include "app/LoginService.h"

#include "app/AppLog.h"
#include "data/DataModule.h"
#include "data/Statement.h"

namespace talma::app {

LoginResult LoginService::check(const QString& login, const QString& password)
{
    LoginResult r;
    if (login.isEmpty() || password.isEmpty()) {
        r.outcome = LoginResult::Outcome::MissingInput;
        return r;
    }

    // A statement object of its own: a handler running in a nested event loop cannot reopen it
    // while the account is read.
    Query q(m_dm.MySQLServer1, QStringLiteral("LoginQuery"));
    if (!Statement{QStringLiteral("select * from docinfo where login=:1 and password=:2")}
             .bind(QStringLiteral(":1"), login)
             .bind(QStringLiteral(":2"), password)
             .openIn(q)) {
        r.outcome = LoginResult::Outcome::DatabaseError;
        r.error = q.lastError();
        qCWarning(lcApp) << "login query failed:" << r.error;
        return r;
    }
    // The server compares under its collation, which ignores letter case, trailing blanks and
    // accents; a password must match as typed, character for character.
    const int passwordColumn = q.fieldIndex(QStringLiteral("password"));
    int match = -1;
    for (int row = 0; row < q.recordCount() && match < 0; ++row)
        if (q.valueAt(row, passwordColumn).toString() == password)
            match = row;
    if (match < 0) {
        r.outcome = LoginResult::Outcome::Rejected;
        qCInfo(lcApp) << "login refused";
        return r;
    }

    q.moveTo(match);
    r.outcome = LoginResult::Outcome::Accepted;
    r.account.id = q.text(QStringLiteral("id"));
    r.account.docname = q.text(QStringLiteral("docname"));
    r.account.login = q.text(QStringLiteral("login"));
    r.account.privilege = q.text(QStringLiteral("privilege"));
    r.account.filled = true;
    qCInfo(lcApp) << "logged in: account" << r.account.id;
    return r;
}

} // namespace talma::app
