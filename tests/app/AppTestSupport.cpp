/*
 * Helpers for the app tests: mail addresses unique to each test process, a fixed set of docinfo
 * accounts covering letter case, duplicate logins, a missing privilege and shared addresses, a
 * shared scratch database seeded with them, and a local port with nothing listening.
 */
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>

#include <memory>

namespace talma::test {

QString fixtureEmail(const char* local)
{
    return QStringLiteral("%1-%2@talma.test")
        .arg(QLatin1String(local))
        .arg(QCoreApplication::applicationPid());
}

const QList<Account>& fixtureAccounts()
{
    // Built once and kept in this order, because the duplicate and shared-address rows rely on
    // which row comes first.
    static const QList<Account> accounts{
        {11, "rad", "rad-pw", "Dr Rad", "Radiologist", "rad"},
        {12, "tra", "tra-pw", "Tina Typist", "Transcriptionist", "tra"},
        {13, "lower", "lower-pw", "Dr Lower", "radiologist", nullptr},
        {14, "qivu", "qivu-pw1", "Admin Lower", "Radiologist", nullptr},
        {15, "QIVU", "qivu-pw2", "Admin Upper", "Radiologist", nullptr},
        {16, "Qivu", "qivu-pw3", "Admin Capital", "Transcriptionist", nullptr},
        {17, "qivux", "qivux-pw", "Not Admin", "Radiologist", nullptr},
        {18, "guest", "guest-pw", "Guest", "", nullptr},
        // Same login and password twice: the first row wins.
        {19, "twin", "twin-pw", "First Twin", "Radiologist", nullptr},
        {20, "twin", "twin-pw", "Second Twin", "Transcriptionist", nullptr},
        // One address for two accounts: the first row's password is mailed.
        {21, "share1", "share-first", "Shared One", "Radiologist", "shared"},
        {22, "share2", "share-second", "Shared Two", "Radiologist", "shared"},
    };
    return accounts;
}

namespace {
// All accounts go in with one INSERT. Each text goes through sqlText, and an account without an
// address gets SQL NULL. When the database is not usable, the constructor returns before inserting
// or starting.
struct AccountsStack : StackFixture
{
    AccountsStack() : StackFixture(QStringLiteral("app"))
    {
        if (!db.ok())
            return;
        QStringList rows;
        for (const Account& a : fixtureAccounts())
            rows << QStringLiteral("(%1,%2,%3,%4,%5,%6)")
                        .arg(a.id)
                        .arg(sqlText(QLatin1String(a.login)), sqlText(QLatin1String(a.password)),
                             sqlText(QLatin1String(a.docname)), sqlText(QLatin1String(a.privilege)),
                             a.email ? sqlText(fixtureEmail(a.email)) : QStringLiteral("NULL"));
        db.exec(
            QStringLiteral("INSERT INTO docinfo (id, login, password, docname, privilege, email) VALUES ") +
            rows.join(QLatin1Char(',')) + QLatin1Char(';'));
        // start runs only after the accounts are in.
        start();
    }
};
} // namespace

ScratchDatabase& accountsDatabase()
{
    return sharedStack<AccountsStack>().db;
}

// Port 0 lets the system choose a free local port. Closing the server then leaves that port with
// nothing listening, for tests of a refused connection.
int closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

} // namespace talma::test
