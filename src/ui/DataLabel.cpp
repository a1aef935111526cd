#include "ui/DataLabel.h"

namespace talma::ui {

DataLabel::DataLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

} // namespace talma::ui
