#pragma once

#include <QString>
#include <QWidget>

namespace talma::ui {

// Gives a control the name code and tests know it by, and the name a screen reader speaks.
template <typename W>
W* named(W* widget, const QString& objectName, const QString& accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
    return widget;
}

// Opens maximised also where no window manager maximises (a bare X server): the window then
// starts with the screen's available size.
void startMaximised(QWidget* window);

// Shows a window and paints it before the caller blocks on its next step.
void showPaintedNow(QWidget* window);

} // namespace talma::ui
