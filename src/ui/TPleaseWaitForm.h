#pragma once

#include <QWidget>

namespace talma::ui {

class BusyIndicator;

// Covers a worklist fill: shown non-modal and painted at once, closed when the fill ends.
class TPleaseWaitForm : public QWidget
{
    Q_OBJECT
public:
    explicit TPleaseWaitForm(QWidget* parent = nullptr);

    void showNow();

private:
    BusyIndicator* m_animation;
};

} // namespace talma::ui
