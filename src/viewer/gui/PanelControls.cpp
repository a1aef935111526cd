#include "viewer/gui/PanelControls.h"

#include "ui/DataLabel.h"
#include "ui/Widgets.h"

#include <QKeySequence>
#include <QPushButton>

namespace talma::viewer {

QString withShortcut(const QString& hint, const QKeySequence& keys)
{
    return QStringLiteral("%1 (%2)").arg(hint, keys.toString(QKeySequence::NativeText));
}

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
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
    QPalette p = w->palette();
    p.setColor(QPalette::Text, Qt::red);
    p.setColor(QPalette::WindowText, Qt::red);
    w->setPalette(p);
}

} // namespace talma::viewer
