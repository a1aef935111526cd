#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <utility>

class QNetworkAccessManager;

namespace talma {

// What came back from the study web server. Callers always learn the status and the network
// error, even where they go on regardless.
struct WebResult
{
    int status = 0; // HTTP status, 0 when no answer came
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    QByteArray body;
    bool aborted = false;
    bool ok() const { return error == QNetworkReply::NoError && status >= 200 && status < 300; }
};

// Handle of a running request; dropping it does not cancel, abort() does.
class WebRequest
{
public:
    WebRequest() = default;
    explicit WebRequest(QNetworkReply* reply) : m_reply(reply) {}
    void abort();
    bool running() const { return m_reply && m_reply->isRunning(); }

private:
    QPointer<QNetworkReply> m_reply;
};

// HTTP client of the study web server, relative to one base URL. Requests run on the event
// loop: several at once on kept-alive connections. The blocking forms wait in a local event loop,
// so the window keeps repainting and handling input meanwhile.
class WebClient : public QObject
{
    Q_OBJECT
public:
    explicit WebClient(const QUrl& base, QObject* parent = nullptr);
    ~WebClient() override;

    QUrl base() const { return m_base; }
    void setBase(const QUrl& base) { m_base = base; }
    // base + path; the path's own query (e.g. "dailyreport.cfm?docname=17") is kept as given.
    QUrl url(const QString& path) const;
    // base + a file's path taken whole: "?", "#", "%" and the like are part of the name and go
    // percent-encoded; "/" separates folders.
    QUrl fileUrl(const QString& path) const;

    using Callback = std::function<void(const WebResult&)>;
    // maxBody > 0 bounds this answer tighter than the client's own limit.
    WebRequest get(const QString& path, Callback done, qint64 maxBody = 0);

    WebResult fetch(const QString& path);
    // Streams into the file (created anew; left empty on failure).
    WebResult fetchToFile(const QString& path, const QString& filePath);
    WebResult postForm(const QString& path, const QList<std::pair<QString, QString>>& fields);
    WebResult postFile(const QString& path, const QString& partName, const QString& fileName,
                       const QByteArray& data,
                       const QString& contentType = QStringLiteral("application/pdf"));

    // Seconds before a request without progress is given up (default 30).
    void setTimeout(int seconds) { m_timeoutSec = seconds; }
    // The largest answer body taken, and the seconds a whole transfer may take; an answer over
    // either fails. Defaults: 256 MB, 300 s.
    void setLimits(qint64 maxBody, int deadlineSeconds)
    {
        m_maxBody = maxBody;
        m_deadlineSec = deadlineSeconds;
    }
    int deadlineSeconds() const { return m_deadlineSec; }

    QNetworkAccessManager* manager() const { return m_nam; }

private:
    WebResult wait(QNetworkReply* reply);
    void supervise(QNetworkReply* reply, qint64 maxBody = 0) const;

    QUrl m_base;
    QNetworkAccessManager* m_nam;
    int m_timeoutSec = 30;
    qint64 m_maxBody = qint64(256) * 1024 * 1024;
    int m_deadlineSec = 300;
};

} // namespace talma
