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

void showPaintedNow(QWidget* window)
{
    window->show();
    window->raise();
    window->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace talma::ui
