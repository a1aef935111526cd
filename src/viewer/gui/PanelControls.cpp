/*
 * Small widget factories and styling shared by the viewer's panels.
 */
#include "viewer/gui/PanelControls.h"

#include "ui/DataLabel.h"
#include "ui/Palette.h"
#include "ui/Widgets.h"

#include <QPushButton>

namespace talma::viewer {

ui::DataLabel* dataLabel(QWidget* parent, const QString& name, const QString& caption)
{
    auto* label = new ui::DataLabel(caption, parent);
    label->setObjectName(name);
    return label;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption)
{
    return ui::named(new QPushButton(caption, parent), name, caption);
}

void markRedBold(QWidget* w)
{
    // Bold is set on a copy of the current font, keeping its family and size, before the alert
    // marking.
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
    ui::markAlert(w);
}

} // namespace talma::viewer
