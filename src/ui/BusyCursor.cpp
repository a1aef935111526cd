/*
 * Pushes and pops the application's wait override cursor; m_shown keeps each object to at most one
 * push outstanding.
 */
#include "ui/BusyCursor.h"

#include <QApplication>

namespace talma::ui {

BusyCursor::BusyCursor()
{
    show();
}

BusyCursor::~BusyCursor()
{
    restore();
}

void BusyCursor::restore()
{
    if (!m_shown)
        return;
    m_shown = false;
    QApplication::restoreOverrideCursor();
}

void BusyCursor::show()
{
    if (m_shown)
        return;
    m_shown = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

} // namespace talma::ui
