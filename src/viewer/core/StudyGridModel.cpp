/*
 * Shows the study query as a five-column table. The row count is the query's record count, and
 * only while the model has seen the query open. Each cell reads the query's row at its index by
 * the column's field name. The model resets only when the query's open state flips, so a cursor
 * move leaves the rows and the user's selection as they are.
 */
#include "viewer/core/StudyGridModel.h"

#include "data/Query.h"

#include <QBrush>
#include <QColor>

namespace talma::viewer {

StudyGridModel::StudyGridModel(Query& studies, QObject* parent)
    : QAbstractTableModel(parent), m_studies(studies)
{
    // Taken at construction, so a query that is already open shows its rows at once and follow()
    // has a state to compare with.
    m_open = m_studies.isOpen();
    connect(&m_studies, &Query::changed, this, &StudyGridModel::follow);
}

void StudyGridModel::follow()
{
    // The slot always passes through "closed" when it is reopened, so an open-state flip is
    // exactly a new set of rows.
    if (m_studies.isOpen() == m_open)
        return;
    // The flag changes between begin and end, so views drop their selection and ask rowCount()
    // again only after the flag holds the new state.
    beginResetModel();
    m_open = m_studies.isOpen();
    endResetModel();
}

int StudyGridModel::rowCount(const QModelIndex& parent) const
{
    // While the model holds the query closed it reports zero rows, whatever records the query
    // still reports.
    return parent.isValid() || !m_open ? 0 : m_studies.recordCount();
}

int StudyGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString StudyGridModel::fieldOf(int column)
{
    switch (column) {
    case Exam:
        return QStringLiteral("exam");
    case Status:
        return QStringLiteral("status");
    case Dos:
        return QStringLiteral("DOS");
    case Voice:
        return QStringLiteral("soundstatus");
    case Selected:
        return QStringLiteral("selected");
    default:
        // ColumnCount or any other number gives an empty name; data() treats a negative field
        // index as no value.
        return {};
    }
}

QVariant StudyGridModel::data(const QModelIndex& index, int role) const
{
    // A row at or past the query's record count gives nothing, so a stale index from a view reads
    // no row.
    if (!index.isValid() || !m_open || index.row() >= m_studies.recordCount())
        return {};
    const int field = m_studies.fieldIndex(fieldOf(index.column()));
    const QVariant v = field >= 0 ? m_studies.valueAt(index.row(), field) : QVariant();
    // Rows 1, 3 and 5 (the second, fourth and sixth) are silver; row 0 keeps the palette.
    const bool odd = index.row() % 2 == 1;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // The check column also shows text: true gives "Yes", and a null or false value gives
        // "No".
        if (index.column() == Selected)
            return v.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
        // A null field shows as an empty cell.
        return v.isNull() ? QString() : v.toString();
    case Qt::CheckStateRole:
        if (index.column() == Selected)
            return v.toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::BackgroundRole:
        if (odd)
            return QBrush(QColor(0xC0, 0xC0, 0xC0)); // silver
        return {};
    case Qt::ForegroundRole:
        if (odd)
            return QBrush(Qt::black); // readable on silver whatever the palette
        return {};
    default:
        return {};
    }
}

QVariant StudyGridModel::headerData(int section, Qt::Orientation o, int role) const
{
    // Vertical headers and roles other than the display and accessible text roles fall back to the
    // base class.
    if (o != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return QAbstractTableModel::headerData(section, o, role);
    switch (section) {
    case Exam:
        return QStringLiteral("Exam");
    case Status:
        return QStringLiteral("Status");
    case Dos:
        return QStringLiteral("DOS");
    case Voice:
        return QStringLiteral("Voice");
    case Selected:
        return QStringLiteral("Selected");
    default:
        return {};
    }
}

Qt::ItemFlags StudyGridModel::flags(const QModelIndex& index) const
{
    // No ItemIsUserCheckable or ItemIsEditable, so no cell can be edited.
    if (!index.isValid())
        return Qt::NoItemFlags;
    // "Selected" is computed for every row, so its box shows but does not take a click.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace talma::viewer
