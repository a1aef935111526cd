#pragma once

#include "data/Session.h"

#include <QString>

namespace talma {
class TDataModule1;
}

namespace talma::app {

struct LoginResult
{
    enum class Outcome {
        MissingInput,  // a box was empty: nothing was asked of the database
        Rejected,      // no account with that login and password
        DatabaseError, // the statement failed; `error` has the server's text
        Accepted,      // `account` holds the first matching row
    };
    Outcome outcome = Outcome::MissingInput;
    Session account;
    QString error;
};

// Checks a login name and password against the account table, through the shared general slot.
// The database finds the account; the password must then equal the stored one character for
// character (letter case, blanks and accents count), whatever the collation.
class LoginService
{
public:
    explicit LoginService(TDataModule1& dm) : m_dm(dm) {}

    LoginResult check(const QString& login, const QString& password);

private:
    TDataModule1& m_dm;
};

} // namespace talma::app
