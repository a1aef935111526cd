#include "data/Clock.h"

#include <atomic>
#include <limits>

namespace talma {

namespace {
constexpr qint64 kUnpinned = std::numeric_limits<qint64>::min();
// Milliseconds since the epoch; atomic, since any thread may read the clock.
std::atomic<qint64> g_pinned{kUnpinned};
} // namespace

QDateTime currentDateTime()
{
    const qint64 pinned = g_pinned.load();
    return pinned == kUnpinned ? QDateTime::currentDateTime() : QDateTime::fromMSecsSinceEpoch(pinned);
}

QDate currentDate()
{
    return currentDateTime().date();
}

PinnedClock::PinnedClock(const QDateTime& when) : m_previous(g_pinned.load())
{
    set(when);
}

PinnedClock::~PinnedClock()
{
    g_pinned.store(m_previous);
}

void PinnedClock::set(const QDateTime& when)
{
    g_pinned.store(when.toMSecsSinceEpoch());
}

} // namespace talma
