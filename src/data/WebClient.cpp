#include "data/WebClient.h"

#include "data/ImageNames.h"
#include "data/Log.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>

#include <memory>

namespace talma {

namespace {

// Set on a reply that was given up for lack of progress, so its end reads as a time-out and not
// as a cancel by the caller.
const char* const kTimedOut = "talmaTimedOut";
// Set on a reply that ran past its deadline, or whose body grew past its bound.
const char* const kDeadline = "talmaDeadline";
const char* const kTooLarge = "talmaTooLarge";
// Set on a reply whose redirect was refused.
const char* const kRedirectRefused = "talmaRedirectRefused";
constexpr int kMaxRedirects = 5;

QNetworkRequest makeRequest(const QUrl& url)
{
    QNetworkRequest req(url);
    // Plain HTTP/1.1 with kept-alive connections is all the study server speaks.
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    req.setMaximumRedirectsAllowed(kMaxRedirects);
    return req;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    auto port = [](const QUrl& u) {
        return u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) ? 80 : 443);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

// A redirect is followed only on the request's own origin, and never for a POST: another server
// could be anyone's, and a 307/308 would hand it the form or the file that was posted.
void guardRedirects(QNetworkReply* reply)
{
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        const QUrl origin = reply->request().url();
        if (reply->operation() == QNetworkAccessManager::GetOperation && sameOrigin(origin, target)) {
            emit reply->redirectAllowed();
            return;
        }
        qCWarning(lcWeb) << "redirect not followed:" << origin.path() << "to"
                         << target.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString();
        reply->setProperty(kRedirectRefused, true);
        reply->abort();
    });
}

// Gives up on a reply when neither bytes nor headers arrived for `seconds`.
void armNoProgressTimeout(QNetworkReply* reply, int seconds)
{
    if (seconds <= 0)
        return;
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(seconds * 1000);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        reply->setProperty(kTimedOut, true);
        reply->abort();
    });
    auto restart = [timer] { timer->start(); };
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, restart);
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start();
}

// A server that never ends its answer, or sends it a byte at a time, must not hold the window
// (or the memory) for ever.
void bound(QNetworkReply* reply, qint64 maxBody, int deadlineSeconds)
{
    if (deadlineSeconds > 0) {
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [reply] {
            reply->setProperty(kDeadline, true);
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
        deadline->start(deadlineSeconds * 1000);
    }
    if (maxBody > 0) {
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, maxBody](qint64 received, qint64 total) {
                             if (received <= maxBody && total <= maxBody)
                                 return;
                             reply->setProperty(kTooLarge, true);
                             if (reply->isRunning())
                                 reply->abort();
                         });
    }
}

// Status, error and the check that the body is complete. `received` is how many body bytes the
// caller took in; a body shorter than the announced length is a failure even where the network
// layer saw a clean end.
WebResult resultOf(QNetworkReply* reply, qint64 received)
{
    WebResult r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.error = reply->error();
    // Also when the whole answer was in before its size was looked at.
    if (reply->property(kTooLarge).toBool()) {
        r.error = QNetworkReply::UnknownContentError;
        r.errorText = QObject::tr("The answer from %1 is too large").arg(reply->url().toString());
        return r;
    }
    if (r.error != QNetworkReply::NoError) {
        r.errorText = reply->errorString();
        if (reply->property(kTimedOut).toBool()) {
            r.error = QNetworkReply::TimeoutError;
            r.errorText = QObject::tr("No answer from %1 in time").arg(reply->url().toString());
        } else if (reply->property(kDeadline).toBool()) {
            r.error = QNetworkReply::TimeoutError;
            r.errorText = QObject::tr("The answer from %1 took too long").arg(reply->url().toString());
        } else if (reply->property(kRedirectRefused).toBool()) {
            r.error = QNetworkReply::InsecureRedirectError;
            r.errorText =
                QObject::tr("%1 sent the request on to another server").arg(reply->url().toString());
        } else if (r.error == QNetworkReply::OperationCanceledError) {
            r.aborted = true;
        }
        return r;
    }
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool decoded = !reply->rawHeader("Content-Encoding").isEmpty();
    if (announced.isValid() && !decoded && received < announced.toLongLong()) {
        r.error = QNetworkReply::RemoteHostClosedError;
        r.errorText = QObject::tr("Incomplete answer from %1: %2 of %3 bytes")
                          .arg(reply->url().toString())
                          .arg(received)
                          .arg(announced.toLongLong());
        return r;
    }
    if (r.status < 200 || r.status >= 300) {
        // Only reached for statuses the network layer does not map to an error itself.
        r.error = QNetworkReply::UnknownServerError;
        r.errorText = QObject::tr("Server answered %1 for %2").arg(r.status).arg(reply->url().toString());
    }
    return r;
}

void logFailure(const WebResult& r, const QUrl& url)
{
    if (!r.ok() && !r.aborted)
        qCWarning(lcWeb) << "request failed:" << url.path() << "status" << r.status << "error" << r.error;
}

QByteArray quotedHeaderValue(const QString& s)
{
    // Quotes and line breaks would end the header value early.
    QByteArray v = s.toUtf8();
    v.replace('\\', "\\\\");
    v.replace('"', "\\\"");
    v.replace('\r', ' ');
    v.replace('\n', ' ');
    return v;
}

} // namespace

void WebRequest::abort()
{
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

WebClient::WebClient(const QUrl& base, QObject* parent)
    : QObject(parent), m_base(base), m_nam(new QNetworkAccessManager(this))
{
    m_nam->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

WebClient::~WebClient() = default;

QUrl WebClient::url(const QString& path) const
{
    // The path is a file name (spaces, '#', '%' are part of it); only a '?' starts a query,
    // and that query is passed on as the caller wrote it.
    const qsizetype q = path.indexOf(QLatin1Char('?'));
    const QString filePart = q < 0 ? path : path.left(q);
    QUrl u = m_base;
    QString basePath = u.path();
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    u.setPath(basePath + filePart, QUrl::DecodedMode);
    u.setFragment(QString());
    if (q >= 0)
        u.setQuery(path.mid(q + 1), QUrl::TolerantMode);
    else
        u.setQuery(QString());
    return u;
}

QUrl WebClient::fileUrl(const QString& path) const
{
    QByteArray base = m_base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toEncoded();
    if (!base.endsWith('/'))
        base += '/';
    return QUrl::fromEncoded(base + images::encodedFilePath(path), QUrl::StrictMode);
}

void WebClient::supervise(QNetworkReply* reply, qint64 maxBody) const
{
    guardRedirects(reply);
    armNoProgressTimeout(reply, m_timeoutSec);
    bound(reply, maxBody > 0 ? qMin(maxBody, m_maxBody) : m_maxBody, m_deadlineSec);
}

WebRequest WebClient::get(const QString& path, Callback done, qint64 maxBody)
{
    QNetworkReply* reply = m_nam->get(makeRequest(url(path)));
    supervise(reply, maxBody);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
        WebResult r = resultOf(reply, body.size());
        if (r.ok())
            r.body = body;
        logFailure(r, reply->url());
        reply->deleteLater();
        if (done)
            done(r);
    });
    return WebRequest(reply);
}

WebResult WebClient::wait(QNetworkReply* reply)
{
    supervise(reply);
    QByteArray body;
    connect(reply, &QNetworkReply::readyRead, reply, [reply, &body] { body += reply->readAll(); });
    if (reply->isRunning()) {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (reply->isOpen())
        body += reply->readAll();
    WebResult r = resultOf(reply, body.size());
    if (r.ok())
        r.body = std::move(body);
    logFailure(r, reply->url());
    reply->disconnect();
    reply->deleteLater();
    return r;
}

WebResult WebClient::fetch(const QString& path)
{
    return wait(m_nam->get(makeRequest(url(path))));
}

WebResult WebClient::fetchToFile(const QString& path, const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        WebResult r;
        r.error = QNetworkReply::UnknownContentError;
        r.errorText = tr("Cannot create %1: %2").arg(filePath, file.errorString());
        return r;
    }
    QNetworkReply* reply = m_nam->get(makeRequest(url(path)));
    supervise(reply);
    qint64 written = 0;
    bool writeFailed = false;
    auto drain = [&] {
        const QByteArray chunk = reply->isOpen() ? reply->readAll() : QByteArray();
        if (chunk.isEmpty() || writeFailed)
            return;
        // Error pages are not written: a failed fetch must leave the file empty.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300)
            return;
        if (file.write(chunk) != chunk.size())
            writeFailed = true;
        written += chunk.size();
    };
    connect(reply, &QNetworkReply::readyRead, reply, drain);
    if (reply->isRunning()) {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    drain();
    WebResult r = resultOf(reply, written);
    if (r.ok() && writeFailed) {
        r.error = QNetworkReply::UnknownContentError;
        r.errorText = tr("Cannot write %1: %2").arg(filePath, file.errorString());
    }
    if (!r.ok())
        file.resize(0);
    file.close();
    logFailure(r, reply->url());
    reply->disconnect();
    reply->deleteLater();
    return r;
}

WebResult WebClient::postForm(const QString& path, const QList<std::pair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& f : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(f.first) + '=' + QUrl::toPercentEncoding(f.second);
    }
    QNetworkRequest req = makeRequest(url(path));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    return wait(m_nam->post(req, body));
}

WebResult WebClient::postFile(const QString& path, const QString& partName, const QString& fileName,
                              const QByteArray& data, const QString& contentType)
{
    // A boundary that occurs inside the data would cut the part short.
    QByteArray boundary;
    do {
        boundary = "talma-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                   QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    } while (data.contains(boundary));

    QByteArray body;
    body.reserve(data.size() + 512);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + quotedHeaderValue(partName) + "\"; filename=\"" +
            quotedHeaderValue(fileName) + "\"\r\n";
    body += "Content-Type: " + quotedHeaderValue(contentType) + "\r\n\r\n";
    body += data;
    body += "\r\n--" + boundary + "--\r\n";

    QNetworkRequest req = makeRequest(url(path));
    req.setHeader(QNetworkRequest::ContentTypeHeader,
                  QByteArray("multipart/form-data; boundary=" + boundary));
    return wait(m_nam->post(req, body));
}

} // namespace talma
