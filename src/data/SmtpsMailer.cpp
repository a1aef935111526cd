/*
 * Sends one reminder mail through libcurl's SMTP client over implicit TLS. send() first rejects a
 * recipient or subject that holds control characters. It then builds the wire text with compose(),
 * feeds it to curl through readPayload() from an Upload buffer, and turns curl's result into a
 * MailResult, logging either outcome. Host, port, account, sender and CA file are read from the
 * Settings the mailer refers to, so that object must outlive the mailer.
 */
#include "data/SmtpsMailer.h"

#include "data/Clock.h"
#include "data/Curl.h"
#include "data/Log.h"
#include "data/Settings.h"

#include <QDateTime>
#include <QUrl>

#include <curl/curl.h>

#include <cstring>

namespace talma {

namespace {

// Header values come from what a user typed; a line break there would start a header of its own.
bool hasLineBreakOrControl(const QString& s)
{
    // Any C0 control, tab included, and DEL count; characters above 0x7f pass.
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

struct Upload
{
    QByteArray data;
    qsizetype pos = 0;
};

// libcurl calls this repeatedly with room for size*count bytes; `pos` advances through `data`, and
// returning 0 once everything has been handed over ends the upload.
size_t readPayload(char* buffer, size_t size, size_t count, void* userdata)
{
    auto* up = static_cast<Upload*>(userdata);
    const qsizetype room = qsizetype(size * count);
    const qsizetype n = std::min(room, up->data.size() - up->pos);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, up->data.constData() + up->pos, size_t(n));
    up->pos += n;
    return size_t(n);
}

QByteArray rfc2822Date()
{
    return currentDateTime().toString(Qt::RFC2822Date).toLatin1();
}

} // namespace

SmtpsMailer::SmtpsMailer(const Settings& settings) : m_settings(settings) {}

QString SmtpsMailer::url() const
{
    QUrl u;
    u.setScheme(QStringLiteral("smtps"));
    u.setHost(m_settings.mailHost);
    u.setPort(m_settings.mailPort);
    // Only scheme, host and port are set, so the URL names the server and nothing else.
    return u.toString(QUrl::FullyEncoded);
}

QByteArray SmtpsMailer::compose(const MailMessage& m)
{
    // No From header: the account's sender goes into the envelope only.
    QByteArray out;
    out += "Date: " + rfc2822Date() + "\r\n";
    // Header values go out as Latin-1, like the body, to match the charset declared below.
    out += "To: " + m.to.toLatin1() + "\r\n";
    out += "Subject: " + m.subject.toLatin1() + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=iso-8859-1\r\n";
    out += "Content-Transfer-Encoding: 8bit\r\n";
    out += "\r\n";
    QByteArray body = m.body.toLatin1();
    // Line ends are normalised to CRLF in three passes: "a\r\nb\rc\n" becomes "a\nb\nc\n" and then
    // "a\r\nb\r\nc\r\n". Doing LF to CRLF last keeps an existing CRLF from turning into CR CR LF.
    body.replace("\r\n", "\n");
    body.replace('\r', '\n');
    body.replace("\n", "\r\n");
    out += body;
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}

MailResult SmtpsMailer::send(const MailMessage& message) const
{
    MailResult r;
    // These checks run before any network work; the To value also goes into the envelope below.
    if (message.to.isEmpty() || hasLineBreakOrControl(message.to) || hasLineBreakOrControl(message.subject)) {
        r.error = QStringLiteral("The e-mail address is not valid.");
        return r;
    }

    curlGlobalInit();
    CURL* curl = curl_easy_init();
    if (!curl) {
        r.error = QStringLiteral("The mail client could not be started.");
        return r;
    }

    // upload, errorBuffer and recipients are handed to curl by pointer and must stay alive until
    // curl_easy_perform returns, which they do as locals of this call.
    Upload upload{compose(message)};
    const QByteArray urlText = url().toUtf8();
    const QByteArray user = m_settings.mailUser.toUtf8();
    const QByteArray password = m_settings.mailPassword.toUtf8();
    const QByteArray from = "<" + m_settings.mailSender.toUtf8() + ">";
    const QByteArray to = "<" + message.to.toUtf8() + ">";
    const QByteArray caFile = m_settings.mailCaFile.toUtf8();
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_slist* recipients = curl_slist_append(nullptr, to.constData());

    curl_easy_setopt(curl, CURLOPT_URL, urlText.constData());
    // CURLUSESSL_ALL fails the transfer unless TLS is in use; the two verify options require a
    // trusted certificate whose name matches mailHost.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    // Plain login inside the TLS tunnel; no challenge-response schemes.
    curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.data.size()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(m_connectTimeout));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(m_totalTimeout));
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode rc = curl_easy_perform(curl);
    // The list and the handle are freed before the result is examined, on success and failure
    // alike.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);

    if (rc != CURLE_OK) {
        // The error buffer holds curl's specific message when it wrote one; otherwise only the
        // generic curl_easy_strerror text is shown.
        QString detail = QString::fromUtf8(errorBuffer).trimmed();
        r.error = QStringLiteral("The mail could not be sent: ") + QString::fromUtf8(curl_easy_strerror(rc));
        if (!detail.isEmpty())
            r.error += QStringLiteral(" (") + detail + QLatin1Char(')');
        qCWarning(lcMail) << "reminder mail to" << message.to << "failed:" << r.error;
        return r;
    }
    r.ok = true;
    qCInfo(lcMail) << "reminder mail handed to" << url() << "for" << message.to;
    return r;
}

} // namespace talma
