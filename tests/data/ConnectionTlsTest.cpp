// TLS to the database: with a CA file the connection is encrypted and refused unless the server
// shows a certificate of that CA; a configured client certificate reaches the server. Without a
// CA the connection stays as it always was.

#include "common/Stack.h"
#include "common/TestEnv.h"
#include "data/Connection.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace talma::test {
namespace {

class ConnectionTlsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // An account the server admits only with a client certificate of a CA it trusts.
        QString err;
        ASSERT_TRUE(
            rootSql(QStringLiteral("DROP USER IF EXISTS 'talma_x509'@'127.0.0.1';"
                                   "CREATE USER 'talma_x509'@'127.0.0.1' IDENTIFIED BY 'x509' REQUIRE X509;"),
                    {}, nullptr, &err))
            << stackDownMessage(QStringLiteral("the database server"), err).toStdString();
    }
    static void TearDownTestSuite()
    {
        rootSql(QStringLiteral("DROP USER IF EXISTS 'talma_x509'@'127.0.0.1';"));
    }

    // A CA of its own that signed nothing the server holds.
    QString otherCa()
    {
        const QString pem = m_dir.filePath(QStringLiteral("other-ca.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=Some other CA"),
                       QStringLiteral("-keyout"), m_dir.filePath(QStringLiteral("other-ca.key")),
                       QStringLiteral("-out"), pem});
        EXPECT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
        return pem;
    }

    QTemporaryDir m_dir;
};

TEST_F(ConnectionTlsTest, TheServerCertificateIsVerifiedAgainstTheConfiguredCa)
{
    const QString stackCa = stateDir() + QStringLiteral("/ca/ca.pem");
    const QString clientCert = stateDir() + QStringLiteral("/ca/client.pem");
    const QString clientKey = stateDir() + QStringLiteral("/ca/client.key");
    const struct
    {
        const char* name;
        QString ca;
        bool withClientCertificate;
        bool x509Account;
        bool opens;
    } cases[] = {
        {"no CA: unencrypted as before", {}, false, false, true},
        {"the stack's CA", stackCa, false, false, true},
        {"another CA", otherCa(), false, false, false},
        {"a CA file that is missing", m_dir.filePath(QStringLiteral("none.pem")), false, false, false},
        {"certificate account with a client certificate", stackCa, true, true, true},
        {"certificate account without one", stackCa, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s = demoSettings();
        s.dbCaFile = c.ca;
        if (c.withClientCertificate) {
            s.dbCertFile = clientCert;
            s.dbKeyFile = clientKey;
        }
        if (c.x509Account) {
            s.dbUser = QStringLiteral("talma_x509");
            s.dbPassword = QStringLiteral("x509");
            s.dbName.clear();
        }
        Connection connection;
        connection.configure(s);
        ASSERT_EQ(connection.open(), c.opens) << connection.lastError().toStdString();
        if (!c.opens)
            continue;
        QSqlQuery q(connection.database());
        ASSERT_TRUE(q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")) && q.next());
        EXPECT_EQ(q.value(1).toString().isEmpty(), c.ca.isEmpty()) << q.value(1).toString().toStdString();
    }
}

} // namespace
} // namespace talma::test
