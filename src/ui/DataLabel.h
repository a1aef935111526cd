#pragma once

#include <QLabel>

namespace talma::ui {

// A label that shows a value from the database or the session. The value is shown as it is:
// a tag or an entity in it is text, never markup, so it cannot make the label load a picture.
class DataLabel : public QLabel
{
    Q_OBJECT
public:
    explicit DataLabel(QWidget* parent = nullptr);
};

} // namespace talma::ui
