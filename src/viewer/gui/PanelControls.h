#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace talma::ui {
class DataLabel;
}

namespace talma::viewer {

// A label that shows a value of the current record; `caption` is what a screen reader speaks.
ui::DataLabel* dataLabel(QWidget* parent, const QString& name, const QString& caption);

QPushButton* button(QWidget* parent, const QString& name, const QString& caption);

// Red bold, as the viewer marks what the radiologist must not miss.
void markRedBold(QWidget* w);

} // namespace talma::viewer
