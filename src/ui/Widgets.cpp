#include "ui/Widgets.h"

#include <QCoreApplication>

namespace talma::ui {

void showPaintedNow(QWidget* window)
{
    window->show();
    window->raise();
    window->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace talma::ui
