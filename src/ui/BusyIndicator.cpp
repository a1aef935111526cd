/*
 * Draws twelve dots on a ring, scaled from a 48-unit square. While the widget is shown, a timer
 * moves the brightest dot on every 80 ms.
 */
#include "ui/BusyIndicator.h"

#include <QPainter>

namespace talma::ui {

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent)
{
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
    setAccessibleName(tr("Working"));
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(side / 48.0, side / 48.0);
    const QColor base = palette().color(QPalette::Highlight);
    for (int i = 0; i < 12; ++i) {
        QColor c = base;
        // Alpha runs from 0.15 at dot m_step up to 1.0 at the dot just before it, giving the
        // trailing fade.
        c.setAlphaF(0.15 + 0.85 * (((i - m_step + 12) % 12) / 11.0));
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(0, -17), 3.5, 3.5);
        p.rotate(30);
    }
}

} // namespace talma::ui
