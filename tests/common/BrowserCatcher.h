#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace talma::test {

// Takes the http pages the program hands to the browser while it lives, so a failed assertion
// never leaves the handler pointing at a destroyed catcher.
class BrowserCatcher : public QObject
{
    Q_OBJECT
public:
    BrowserCatcher();
    ~BrowserCatcher() override;

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace talma::test
