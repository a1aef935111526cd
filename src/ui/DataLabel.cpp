#include "ui/DataLabel.h"

#include "ui/Announce.h"

namespace talma::ui {

DataLabel::DataLabel(const QString& caption, QWidget* parent) : QLabel(parent), m_caption(caption)
{
    setTextFormat(Qt::PlainText);
    updateAccessibleName();
}

void DataLabel::setText(const QString& text)
{
    const bool changed = text != QLabel::text();
    QLabel::setText(text);
    updateAccessibleName();
    // A reader announces new words on a label only when told: status lines, progress and totals
    // change while the user looks elsewhere.
    if (changed)
        announce(this, QAccessible::NameChanged);
}

void DataLabel::updateAccessibleName()
{
    const QString shown = text();
    if (shown.isEmpty())
        setAccessibleName(m_caption);
    else if (m_caption.isEmpty() || shown.startsWith(m_caption, Qt::CaseInsensitive))
        setAccessibleName(shown);
    else
        setAccessibleName(m_caption + QStringLiteral(": ") + shown);
}

} // namespace talma::ui
