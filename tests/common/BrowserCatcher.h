#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace talma::test {

// Takes the http pages (or the addresses of another scheme, such as files handed to the desktop's
// open action) that the program gives away while it lives, so a failed assertion never leaves the
// handler pointing at a destroyed catcher.
class BrowserCatcher : public QObject
{
    Q_OBJECT
public:
    explicit BrowserCatcher(const QString& scheme = QStringLiteral("http"));
    ~BrowserCatcher() override;

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }

private:
    QString m_scheme;
};

} // namespace talma::test
