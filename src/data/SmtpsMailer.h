#pragma once

#include <QByteArray>
#include <QString>

namespace talma {

class Settings;

struct MailMessage
{
    QString to; // the only recipient, in the envelope and the To header
    QString subject;
    QString body; // plain text, sent as ISO-8859-1
};

struct MailResult
{
    bool ok = false;
    QString error; // for the user: what failed, never a secret
};

// Sends one plain-text message over SMTP with implicit TLS ("smtps://host:port"), verifying the
// server's certificate against the configured CA file or the system's trust store, logged in
// with the configured account. The configured sender goes into the envelope only.
class SmtpsMailer
{
public:
    explicit SmtpsMailer(const Settings& settings);

    MailResult send(const MailMessage& message) const;

    // Seconds to wait for the connection, and for the whole exchange; a dead peer fails fast.
    void setTimeouts(int connectSeconds, int totalSeconds)
    {
        m_connectTimeout = connectSeconds;
        m_totalTimeout = totalSeconds;
    }

    // The message as it goes over the wire (headers, blank line, body; CRLF line ends).
    static QByteArray compose(const MailMessage& message);
    QString url() const;

private:
    const Settings& m_settings;
    int m_connectTimeout = 10;
    int m_totalTimeout = 30;
};

} // namespace talma
