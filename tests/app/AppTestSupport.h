#pragma once

#include "common/TestEnv.h"
#include "data/Context.h"
#include "data/DataModule.h"
#include "data/ReadingState.h"
#include "data/Session.h"
#include "data/Settings.h"
#include "data/WebClient.h"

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

// The pieces a window needs, around given settings; the data module is connected when asked.
struct Harness
{
    explicit Harness(const Settings& s, bool connect = true);
    Settings settings;
    TDataModule1 dm;
    WebClient web;
    Session session;
    ReadingState reading;
    Context ctx;
    bool connected = false;
};

// A loopback TCP port that nobody listens on.
int closedPort();

// A message the SMTPS peer stored.
struct ReceivedMail
{
    QString file;
    QString envelopeFrom;
    QStringList envelopeTo;
    QMap<QString, QString> headers; // lower-cased names
    QByteArray body;
};
QStringList inboxFiles();
QList<ReceivedMail> mailsSince(const QStringList& before);

} // namespace talma::test
