#pragma once

#include <QTimer>
#include <QWidget>

namespace talma::ui {

// The animated wait picture: a ring of dots chasing round while work runs.
class BusyIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace talma::ui
