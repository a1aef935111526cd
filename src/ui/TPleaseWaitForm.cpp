/*
 * Builds a small non-modal dialog holding a centred busy animation; showNow shows and paints it at
 * once, before the caller blocks.
 */
#include "ui/TPleaseWaitForm.h"

#include "ui/BusyIndicator.h"
#include "ui/Widgets.h"

#include <QVBoxLayout>

namespace talma::ui {

TPleaseWaitForm::TPleaseWaitForm(QWidget* parent) : QWidget(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("TPleaseWaitForm"));
    setWindowTitle(QStringLiteral("Please wait . The program is downloading data ..."));
    setWindowModality(Qt::NonModal);
    auto* layout = new QVBoxLayout(this);
    // The window title doubles as the animation's accessible name, so a screen reader speaks the
    // wait message.
    m_animation = named(new BusyIndicator(this), QStringLiteral("Animate1"), windowTitle());
    m_animation->setMinimumSize(96, 96);
    layout->addWidget(m_animation, 0, Qt::AlignCenter);
    resize(360, 160);
}

void TPleaseWaitForm::showNow()
{
    showPaintedNow(this);
}

} // namespace talma::ui
