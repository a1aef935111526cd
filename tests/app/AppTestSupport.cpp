#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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
        start();
    }
};
} // namespace

ScratchDatabase& accountsDatabase()
{
    return sharedStack<AccountsStack>().db;
}

int closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

QStringList inboxFiles()
{
    return QDir(mailInbox()).entryList({QStringLiteral("*.eml")}, QDir::Files);
}

QList<ReceivedMail> mailsSince(const QStringList& before)
{
    QList<ReceivedMail> out;
    for (const QString& name : inboxFiles()) {
        if (before.contains(name))
            continue;
        QFile f(QDir(mailInbox()).filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QByteArray raw = f.readAll();
        raw.replace("\r\n", "\n");
        const qsizetype split = raw.indexOf("\n\n");
        ReceivedMail m;
        m.file = name;
        m.body = split < 0 ? QByteArray() : raw.mid(split + 2);
        for (const QByteArray& line : raw.left(split < 0 ? raw.size() : split).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QString key = QString::fromLatin1(line.left(colon)).trimmed().toLower();
            const QString value = QString::fromLatin1(line.mid(colon + 1)).trimmed();
            if (key == QLatin1String("x-envelope-from"))
                m.envelopeFrom = value;
            else if (key == QLatin1String("x-envelope-to"))
                for (const QString& to : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                    m.envelopeTo << to.trimmed();
            else
                m.headers.insert(key, value);
        }
        out << m;
    }
    return out;
}

} // namespace talma::test
