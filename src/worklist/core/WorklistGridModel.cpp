/*
 * A sort proxy over WorklistList that keeps its own row order for the grid and maps rows between
 * grid and list.
 */
#include "worklist/core/WorklistGridModel.h"

#include "worklist/core/WorklistList.h"

namespace talma::worklist {

WorklistGridModel::WorklistGridModel(WorklistList& list, QObject* parent)
    : QSortFilterProxyModel(parent), m_list(list)
{
    setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    // With dynamic sorting on, a change in the list re-sorts the grid under the current column and
    // order.
    setDynamicSortFilter(true);
    setSortCaseSensitivity(Qt::CaseSensitive);
    setSourceModel(&list);
    resetSort();
}

bool WorklistGridModel::headerSortable(int column)
{
    return column == WorklistList::SoundStatus || column == WorklistList::TranscriptionStatus;
}

bool WorklistGridModel::headerClicked(int column, Qt::SortOrder* order)
{
    if (!headerSortable(column))
        return false;
    Qt::SortOrder o = Qt::AscendingOrder;
    // Example: Voice sorted ascending and clicked again turns descending; a click on Transcription
    // Status then starts that column ascending.
    if (sortColumn() == column && sortOrder() == Qt::AscendingOrder)
        o = Qt::DescendingOrder;
    sort(column, o);
    if (order)
        *order = o;
    return true;
}

void WorklistGridModel::resetSort()
{
    sort(WorklistList::Id, Qt::DescendingOrder);
}

bool WorklistGridModel::userSorted() const
{
    return sortColumn() != WorklistList::Id;
}

int WorklistGridModel::listRow(int gridRow) const
{
    const QModelIndex src = mapToSource(index(gridRow, 0));
    // A row the proxy does not show maps to an invalid index, read as -1.
    return src.isValid() ? src.row() : -1;
}

int WorklistGridModel::gridRow(int listRow) const
{
    const QModelIndex p = mapFromSource(m_list.index(listRow, 0));
    return p.isValid() ? p.row() : -1;
}

} // namespace talma::worklist
