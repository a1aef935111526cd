/*
 * Keeps labels in plain-text format and lets item views show the whole text of a cut cell as a
 * tooltip. showCutCellsInToolTips installs a filter on the view's viewport that takes tooltip
 * events only for cells with no model tooltip, and it uses cutCellToolTip to decide whether the
 * cell is cut.
 */
#include "ui/Label.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>

namespace talma::ui {

Label::Label(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

QString plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Escapes markup and wraps the text so Qt shows it as written. An empty string is passed
    // through unchanged, because an empty tooltip shows nothing.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString cutCellToolTip(const QAbstractItemView* view, const QModelIndex& index)
{
    if (!index.isValid())
        return {};
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return {};
    // What the delegate needs to show the cell whole, against what the view gives it.
    if (view->sizeHintForIndex(index).width() <= view->visualRect(index).width())
        return {};
    return plainToolTip(text);
}

namespace {

class CutCellToolTips : public QObject
{
public:
    // Parented to the view, so the filter is deleted together with it.
    explicit CutCellToolTips(QAbstractItemView* view) : QObject(view), m_view(view) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || watched != m_view->viewport())
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = m_view->indexAt(help->pos());
        // A cell whose model gives it a ToolTipRole value is left to the view's own tooltip
        // handling.
        if (index.isValid() && index.data(Qt::ToolTipRole).isValid())
            return false;
        const QString tip = cutCellToolTip(m_view, index);
        if (tip.isEmpty())
            return false; // the view's own tooltip, if it has one
        // Passing the cell rectangle hides the tooltip once the pointer leaves that cell.
        QToolTip::showText(help->globalPos(), tip, m_view->viewport(), m_view->visualRect(index));
        return true;
    }

private:
    QAbstractItemView* m_view;
};

} // namespace

void showCutCellsInToolTips(QAbstractItemView* view)
{
    view->viewport()->installEventFilter(new CutCellToolTips(view));
}

} // namespace talma::ui
