#pragma once

#include "data/WebClient.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace talma::app {

// What the service's info file offers.
struct UpdateOffer
{
    int version = 0;
    QUrl url; // where the user can get it; only ever shown, never fetched by the program
};

// Looks in the background for a newer version of the program in "talmaviewer.inf" on the study
// web server:
//
//     [update]
//     version=43
//     url=https://example.org/talma-viewer-43.tar.gz
//
// A newer version is announced once per run; the program never downloads or runs anything
// itself. A failed check (no file, no server, unreadable file) is quiet.
class UpdateCheck : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCurrentVersion = 42;
    static QString infoFile() { return QStringLiteral("talmaviewer.inf"); }
    // A few lines are all an info file holds; a larger answer is no info file.
    static constexpr qint64 kMaxInfoFile = 1024 * 1024;

    explicit UpdateCheck(WebClient& web, int currentVersion = kCurrentVersion, QObject* parent = nullptr);
    ~UpdateCheck() override;

    // Starts a check unless one is running; false when one was already running.
    bool start();
    bool running() const { return m_pending; }

    // nullopt when the text is no usable info file.
    static std::optional<UpdateOffer> parse(const QByteArray& text);

signals:
    // A version newer than ours that was not yet announced in this run.
    void newerVersionOffered(int version, const QUrl& url);
    // Every check ends with this, whatever its outcome.
    void finished();

private:
    void onReply(const WebResult& result);

    WebClient& m_web;
    int m_current;
    WebRequest m_request;
    bool m_pending = false;
    QSet<int> m_announced;
};

} // namespace talma::app
