#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace talma::app {

// One running copy per user and workstation. The first copy listens on a local socket in the
// user's runtime folder, named from the application title and the numeric user id; a later copy finds it
// answering, and can ask it to come to the front. A socket left behind by a killed copy answers nobody and is
// replaced.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // "TALMA Viewer" -> "TALMA_Viewer-1000": $USER may be unset, the uid never is.
    static QString keyFor(const QString& title);

    enum class Claim {
        First,  // this copy now holds the name
        Second, // another copy answered
        Failed, // the name could not be taken (errorString()); the program may go on unguarded
    };
    Claim claim();

    // From a second copy: tells the running copy to come to the front. False when it did not
    // take the message.
    bool askRunningToFront(int timeoutMs = 3000);

    QString key() const { return m_key; }
    // Where the socket and its lock live.
    static QString runtimeFolder();
    QString errorString() const { return m_error; }

signals:
    // In the first copy: a later copy asked it to come to the front.
    void frontRequested();

private:
    void onNewConnection();

    QString m_key;
    QString m_error;
    QLocalServer* m_server = nullptr;
};

} // namespace talma::app
