/*
 * Sets the Fusion style for the whole application when that style exists, then the classic or dark
 * look.
 */
#include "ui/Skin.h"

#include "ui/Palette.h"

#include <QApplication>
#include <QStyleFactory>

namespace talma::ui {

void applySkin(QApplication& app, bool dark)
{
    Q_UNUSED(app);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    applyLook(dark ? Look::Dark : Look::Classic);
}

} // namespace talma::ui
