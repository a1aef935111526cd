/*
 * While the catcher lives, every address opened with its scheme goes to open() instead of the
 * desktop.
 */
#include "common/BrowserCatcher.h"

#include <QDesktopServices>

namespace talma::test {

BrowserCatcher::BrowserCatcher(const QString& scheme) : m_scheme(scheme)
{
    QDesktopServices::setUrlHandler(m_scheme, this, "open");
}

BrowserCatcher::~BrowserCatcher()
{
    QDesktopServices::unsetUrlHandler(m_scheme);
}

} // namespace talma::test
