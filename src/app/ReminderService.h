#pragma once

#include <QString>

#include <functional>

namespace talma {
class Settings;
class TDataModule1;
} // namespace talma

namespace talma::app {

struct ReminderResult
{
    enum class Outcome {
        MissingEmail,  // the box was empty: nothing was asked of the database
        NoAccount,     // no account has that address
        DatabaseError, // the lookup failed; `error` has the server's text
        MailFailed,    // the mail exchange failed; `error` says why
        Sent,
    };
    Outcome outcome = Outcome::MissingEmail;
    QString error;
};

// Mails an account's stored password to the account's own address, and only to it: an address
// that the lookup's collation matches but that differs from the stored one in any character
// (letter case, blanks, accents) counts as no account.
class ReminderService
{
public:
    ReminderService(TDataModule1& dm, const Settings& settings) : m_dm(dm), m_settings(settings) {}

    static QString subject() { return QStringLiteral("Passowrd reminder on TALMA"); }
    static QString body(const QString& password)
    {
        return QStringLiteral("Hello, your password on TALMA Viewer is : ") + password;
    }

    // `sending` runs once the account is found, just before the mail exchange starts (the window
    // shows its busy cursor from there).
    ReminderResult send(const QString& email, const std::function<void()>& sending = {});

    // Seconds for the mail peer to accept the connection and to finish the exchange.
    void setMailTimeouts(int connectSeconds, int totalSeconds)
    {
        m_connectTimeout = connectSeconds;
        m_totalTimeout = totalSeconds;
    }

private:
    TDataModule1& m_dm;
    const Settings& m_settings;
    int m_connectTimeout = 10;
    int m_totalTimeout = 30;
};

} // namespace talma::app
