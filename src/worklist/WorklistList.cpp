/*
 * A table model that always reports no rows and ColumnCount columns, gives no data or headers, and
 * marks any item enabled and selectable.
 */
#include "worklist/WorklistList.h"

namespace talma::worklist {

WorklistList::WorklistList(QObject* parent) : QAbstractTableModel(parent) {}
int WorklistList::rowCount(const QModelIndex&) const { return 0; }
int WorklistList::columnCount(const QModelIndex&) const { return ColumnCount; }
QVariant WorklistList::data(const QModelIndex&, int) const { return {}; }
QVariant WorklistList::headerData(int, Qt::Orientation, int) const { return {}; }
Qt::ItemFlags WorklistList::flags(const QModelIndex&) const { return Qt::ItemIsEnabled | Qt::ItemIsSelectable; }

} // namespace talma::worklist
