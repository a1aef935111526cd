/*
 * Window helpers: maximising from a screen-sized start, a one-time restore mark kept as a dynamic
 * property, and showing a window painted before blocking work.
 */
#include "ui/Widgets.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace talma::ui {

void startMaximised(QWidget* window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->setGeometry(screen->availableGeometry());
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

namespace {
const char* const kRestoring = "talmaRestoring";
}

void markRestoring(QWidget* window)
{
    window->setProperty(kRestoring, true);
}

bool takeRestoring(QWidget* window)
{
    const bool restoring = isRestoring(window);
    // An invalid QVariant removes the dynamic property, so a second call returns false.
    window->setProperty(kRestoring, QVariant());
    return restoring;
}

bool isRestoring(const QWidget* window)
{
    return window->property(kRestoring).toBool();
}

void showPaintedNow(QWidget* window)
{
    window->show();
    window->raise();
    window->repaint();
    // Runs pending paint events while user input stays queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace talma::ui
