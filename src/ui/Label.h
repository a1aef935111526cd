#pragma once

#include <QLabel>
#include <QString>

class QAbstractItemView;
class QModelIndex;

namespace talma::ui {

// Every label of a window. Its text is shown as written: a label in Qt's automatic format renders
// whatever looks like HTML and loads the pictures it names, and captions share their labels with
// values from data (a name, a progress line with a name in it). Values that change and should be
// heard use DataLabel, which keeps the same rule.
class Label : public QLabel
{
    Q_OBJECT
public:
    explicit Label(const QString& text = {}, QWidget* parent = nullptr);
    explicit Label(QWidget* parent) : Label(QString(), parent) {}
};

// A tooltip that shows `text` as written: Qt renders a tooltip that looks like markup as such.
QString plainToolTip(const QString& text);

// The tooltip of a cell whose text the view cuts: its whole text, as written; empty for a cell
// shown whole.
QString cutCellToolTip(const QAbstractItemView* view, const QModelIndex& index);

// Gives every cut cell of the view its whole text as a tooltip. A tooltip the model gives itself
// is left to the view.
void showCutCellsInToolTips(QAbstractItemView* view);

} // namespace talma::ui
