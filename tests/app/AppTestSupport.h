#pragma once

#include "common/MailInbox.h"
#include "common/Stack.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace talma::test {

// Accounts of the shared scratch database (ids fixed, so expectations can name them).
struct Account
{
    int id;
    const char* login;
    const char* password;
    const char* docname;
    const char* privilege;
    const char* email; // nullptr: none
};
const QList<Account>& fixtureAccounts();
// Mail addresses carry the test process id, so mails of other runs never count.
QString fixtureEmail(const char* local);

// One scratch database with the accounts above, made on first use and dropped at the end.
ScratchDatabase& accountsDatabase();

// A loopback TCP port that nobody listens on.
int closedPort();

} // namespace talma::test
