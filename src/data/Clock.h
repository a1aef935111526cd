#pragma once

#include <QDateTime>

namespace talma {

// The wall clock as the program reads it for what it writes down: report stamps, mail dates and
// the dates a window starts from. Tests pin it to show those texts exactly.
QDateTime currentDateTime();
QDate currentDate();

// While it lives, the clock reads `when` (in local time); the previous reading comes back after.
class PinnedClock
{
public:
    explicit PinnedClock(const QDateTime& when);
    ~PinnedClock();
    PinnedClock(const PinnedClock&) = delete;
    PinnedClock& operator=(const PinnedClock&) = delete;

    void set(const QDateTime& when);

private:
    qint64 m_previous;
};

} // namespace talma
