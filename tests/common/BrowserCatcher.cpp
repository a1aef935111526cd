#include "common/BrowserCatcher.h"

#include <QDesktopServices>

namespace talma::test {

BrowserCatcher::BrowserCatcher()
{
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
}

BrowserCatcher::~BrowserCatcher()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

} // namespace talma::test
