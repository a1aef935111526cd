#pragma once

namespace talma::ui {

// The hourglass while a piece of work runs, the normal cursor again however it ends (an early
// return, a box on the way). Override cursors stack: each object takes back exactly what it set.
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    // The normal cursor before the work ends, e.g. for a box the user must answer.
    void restore();
    // The hourglass again after restore().
    void show();
    bool shown() const { return m_shown; }

private:
    bool m_shown = false;
};

} // namespace talma::ui
