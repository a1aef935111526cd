#pragma once

#include <QString>
#include <QWidget>

namespace talma::ui {

// Gives a control the name code and tests know it by, and the name a screen reader speaks.
template <typename W> W* named(W* widget, const QString& objectName, const QString& accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
    return widget;
}

// Opens maximised also where no window manager maximises (a bare X server): the window then
// starts with the screen's available size.
void startMaximised(QWidget* window);

// A window shown again by the user from the notification area is not opened anew by the program:
// the restore marks it until the window is next activated, and the window skips what it does
// when the program brings it up.
void markRestoring(QWidget* window);
// True (once) when this activation ends a restore; clears the mark.
bool takeRestoring(QWidget* window);
bool isRestoring(const QWidget* window);

// Shows a window and paints it before the caller blocks on its next step.
void showPaintedNow(QWidget* window);

} // namespace talma::ui
