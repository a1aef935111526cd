#pragma once

#include <QAccessible>

#include <functional>

class QObject;

namespace talma::ui {

// Tells assistive technology that what `object` shows has changed (a label's new words). The
// notice goes to the platform's accessibility bridge, which takes notices only while a reader is
// running; a watcher set here sees every notice whether or not one is, so what is announced can
// be checked on any platform.
void announce(QObject* object, QAccessible::Event type);

using AnnounceWatcher = std::function<void(QAccessibleEvent& event)>;
// Replaces the watcher (empty: none); returns the one it replaces.
AnnounceWatcher setAnnounceWatcher(AnnounceWatcher watcher);

} // namespace talma::ui
