/*
 * Sends an accessibility event to the platform, then to a watcher held in a function-local static,
 * if one is set.
 */
#include "ui/Announce.h"

#include <utility>

namespace talma::ui {

namespace {
AnnounceWatcher& watcher()
{
    static AnnounceWatcher w;
    return w;
}
} // namespace

void announce(QObject* object, QAccessible::Event type)
{
    QAccessibleEvent event(object, type);
    QAccessible::updateAccessibility(&event);
    if (watcher())
        watcher()(event);
}

AnnounceWatcher setAnnounceWatcher(AnnounceWatcher w)
{
    return std::exchange(watcher(), std::move(w));
}

} // namespace talma::ui
