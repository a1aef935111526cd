#pragma once

#include <QSortFilterProxyModel>

namespace talma::worklist {

class WorklistList;

// The grid's own order over the list. Only "Voice" and "Transcription Status" sort on a header
// click; a fill puts the grid back on the hidden id column, descending. The list's own order,
// which the viewer walks, never changes here.
class WorklistGridModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit WorklistGridModel(WorklistList& list, QObject* parent = nullptr);

    WorklistList& list() const { return m_list; }

    static bool headerSortable(int column);
    // A header click: the same column again reverses the order, another one starts ascending.
    // nullopt-like false when the column does not sort.
    bool headerClicked(int column, Qt::SortOrder* order = nullptr);
    // Drops the user's header sort.
    void resetSort();
    bool userSorted() const;

    // Rows of the grid and of the list, either way (-1 when not shown).
    int listRow(int gridRow) const;
    int gridRow(int listRow) const;

private:
    WorklistList& m_list;
};

} // namespace talma::worklist
