/*
 * Holds the worklist rows as a table model with a lazily built view over them. m_rows keeps rows
 * in append order. m_view lists the indexes of visible rows, filtered by one exact field='value'
 * test and then stably sorted by id descending, and it is rebuilt only when m_viewDirty is set.
 * The current row is kept both as a view position and as a record index, so it follows its record
 * through rebuilds. Mutators mark the view stale through changed(); beginUpdate and endUpdate nest
 * and turn a run of changes into one model reset and one currentChanged.
 */
#include "worklist/core/WorklistList.h"

#include "data/Log.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace talma::worklist {

namespace {

struct FieldInfo
{
    const char* name;
    int width;
    const char* caption;
};

// Field order, widths of the list and captions of the grid.
constexpr FieldInfo kFields[WorklistList::ColumnCount] = {
    {"id", 0, "ID"},
    {"patientid", 50, "Patient ID"},
    {"patientname", 50, "Patient Name"},
    {"status", 20, "Status"},
    {"exam2", 250, ""},
    {"dos", 20, "Date of Service"},
    {"doctorname", 50, "Doctor name"},
    {"soundstatus", 20, "Voice"},
    {"transcriptionstatus", 40, "Transcription Status"},
};

// Rows of new studies stand out on this background (money green).
const QColor kNewStudyColour(192, 220, 192);

// Only text fields have a slot here; the id and any column outside the table give nullptr, which
// callers use to skip them.
QString* textField(WorklistRow& row, int column)
{
    switch (column) {
    case WorklistList::PatientId:
        return &row.patientid;
    case WorklistList::PatientName:
        return &row.patientname;
    case WorklistList::Status:
        return &row.status;
    case WorklistList::Exam2:
        return &row.exam2;
    case WorklistList::Dos:
        return &row.dos;
    case WorklistList::DoctorName:
        return &row.doctorname;
    case WorklistList::SoundStatus:
        return &row.soundstatus;
    case WorklistList::TranscriptionStatus:
        return &row.transcriptionstatus;
    default:
        return nullptr;
    }
}

const QString* textField(const WorklistRow& row, int column)
{
    return textField(const_cast<WorklistRow&>(row), column);
}

// "field='value'" with a doubled quote inside the value; blanks around the parts are allowed.
bool parseFilter(const QString& expr, QString* field, QString* value)
{
    // Example: "soundstatus = 'no sound'" gives the field soundstatus and the value no sound. eq
    // <= 0 rejects a text with no '=' and one that starts with it.
    const int eq = int(expr.indexOf(QLatin1Char('=')));
    if (eq <= 0)
        return false;
    *field = expr.left(eq).trimmed();
    const QString rest = expr.mid(eq + 1).trimmed();
    if (field->isEmpty() || rest.size() < 2 || !rest.startsWith(QLatin1Char('\'')) ||
        !rest.endsWith(QLatin1Char('\'')))
        return false;
    const QString inner = rest.mid(1, rest.size() - 2);
    value->clear();
    for (int i = 0; i < inner.size(); ++i) {
        // Inside the quotes a doubled quote is one quote and a single one fails: 'O''Brien' reads
        // as O'Brien, while 'O'Brien' is refused.
        if (inner[i] == QLatin1Char('\'')) {
            if (i + 1 < inner.size() && inner[i + 1] == QLatin1Char('\''))
                ++i;
            else
                return false;
        }
        value->append(inner[i]);
    }
    return true;
}

} // namespace

WorklistList::WorklistList(QObject* parent) : QAbstractTableModel(parent) {}

QString WorklistList::fieldName(int column)
{
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(kFields[column].name) : QString();
}

int WorklistList::fieldColumn(const QString& name)
{
    for (int c = 0; c < ColumnCount; ++c)
        if (name.compare(QLatin1String(kFields[c].name), Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

int WorklistList::fieldWidth(int column)
{
    return column >= 0 && column < ColumnCount ? kFields[column].width : 0;
}

QVariant WorklistList::fieldValue(const WorklistRow& row, int column)
{
    // The id comes back as its own value, text columns as strings, and anything else as an invalid
    // QVariant.
    if (column == Id)
        return row.id;
    const QString* t = textField(row, column);
    return t ? QVariant(*t) : QVariant();
}

QVariant WorklistList::field(const QString& name) const
{
    const WorklistRow* row = currentRow();
    return row ? fieldValue(*row, fieldColumn(name)) : QVariant();
}

void WorklistList::beginUpdate()
{
    // Only the outermost begin starts a reset: two nested beginUpdate calls need two endUpdate
    // calls before the views hear anything.
    if (m_updateDepth++ == 0)
        beginResetModel();
}

void WorklistList::endUpdate()
{
    // An endUpdate with no open update does nothing.
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth > 0)
        return;
    ensureView();
    endResetModel();
    // currentChanged goes out at the end of every update, even when the current row did not move.
    emit currentChanged(m_current);
}

void WorklistList::changed()
{
    // The view is marked stale at once; inside an update the reset waits for the last endUpdate.
    m_viewDirty = true;
    if (m_updateDepth > 0)
        return;
    beginResetModel();
    ensureView();
    endResetModel();
    emit currentChanged(m_current);
}

void WorklistList::ensureView() const
{
    if (!m_viewDirty)
        return;
    m_viewDirty = false;
    m_view.clear();
    m_view.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_filterOn) {
            // With the filter on but its expression unreadable, the column is -1 and every row is
            // hidden.
            if (m_filterColumn < 0)
                continue;
            // The comparison is exact and case-sensitive: a filter value NEW does not match a
            // status New.
            if (fieldValue(m_rows[i], m_filterColumn).toString() != m_filterValue)
                continue;
        }
        m_view.append(i);
    }
    if (m_sorted) {
        // stable_sort keeps rows with equal ids in append order.
        std::stable_sort(m_view.begin(), m_view.end(),
                         [this](int a, int b) { return m_rows[a].id > m_rows[b].id; });
    }
    // The current row stays on its record while the record stays visible.
    const int at = m_currentRecord < 0 ? -1 : int(m_view.indexOf(m_currentRecord));
    // Example: the current record sits at view position 2 and a filter hides it, so the first
    // visible row becomes current. With no rows left, both markers are -1.
    if (at >= 0) {
        m_current = at;
    } else if (!m_view.isEmpty()) {
        m_current = 0;
        m_currentRecord = m_view[0];
    } else {
        m_current = -1;
        m_currentRecord = -1;
    }
}

void WorklistList::clearRows()
{
    // A fill re-creates the list: no rows, no filter, no sort.
    m_rows.clear();
    m_filterOn = false;
    m_filterText.clear();
    m_filterField.clear();
    m_filterValue.clear();
    m_filterColumn = -1;
    m_sorted = false;
    m_currentRecord = -1;
    changed();
}

void WorklistList::append(WorklistRow row)
{
    for (int c = 0; c < ColumnCount; ++c) {
        QString* t = textField(row, c);
        // Text longer than its column width is cut: a 60-character patient name keeps 50. The id
        // has no text slot and is never cut.
        if (t && t->size() > kFields[c].width)
            t->truncate(kFields[c].width);
    }
    m_rows.append(std::move(row));
    // Outside an update each append resets the model on its own; the fill wraps its appends in one
    // update.
    changed();
}

void WorklistList::setFilter(const QString& expression)
{
    m_filterText = expression;
    QString fieldText, value;
    if (parseFilter(expression, &fieldText, &value) && fieldColumn(fieldText) >= 0) {
        m_filterField = fieldText;
        m_filterValue = value;
        m_filterColumn = fieldColumn(fieldText);
    } else {
        m_filterField.clear();
        m_filterValue.clear();
        m_filterColumn = -1;
        if (!expression.isEmpty())
            qCWarning(lcData) << "worklist filter cannot be read:" << expression;
    }
    // A new expression set while the filter is off takes effect only when setFiltered(true) marks
    // the view stale.
    if (m_filterOn)
        changed();
}

void WorklistList::setFiltered(bool on)
{
    // Setting the same state again changes nothing and sends no reset.
    if (m_filterOn == on)
        return;
    m_filterOn = on;
    changed();
}

void WorklistList::sortByIdDescending()
{
    // No call undoes the sort; only clearRows drops it.
    m_sorted = true;
    changed();
}

int WorklistList::count() const
{
    ensureView();
    return int(m_view.size());
}

const WorklistRow& WorklistList::at(int visibleIndex) const
{
    ensureView();
    Q_ASSERT(visibleIndex >= 0 && visibleIndex < m_view.size());
    return m_rows[m_view[visibleIndex]];
}

void WorklistList::setCurrent(int visibleIndex)
{
    ensureView();
    // Out-of-range positions and the current one are ignored. Inside an update the signal is left
    // to endUpdate.
    if (visibleIndex < 0 || visibleIndex >= m_view.size() || visibleIndex == m_current)
        return;
    m_current = visibleIndex;
    m_currentRecord = m_view[visibleIndex];
    if (m_updateDepth == 0)
        emit currentChanged(m_current);
}

void WorklistList::first()
{
    setCurrent(0);
}

bool WorklistList::prior()
{
    ensureView();
    // False at the first row and on an empty list, where m_current is -1.
    if (m_current <= 0)
        return false;
    setCurrent(m_current - 1);
    return true;
}

bool WorklistList::next()
{
    ensureView();
    if (m_current < 0 || m_current + 1 >= m_view.size())
        return false;
    setCurrent(m_current + 1);
    return true;
}

const WorklistRow* WorklistList::currentRow() const
{
    ensureView();
    return m_current >= 0 ? &m_rows[m_view[m_current]] : nullptr;
}

int WorklistList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

int WorklistList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant WorklistList::data(const QModelIndex& index, int role) const
{
    // Invalid indexes and indexes with a parent give no data, so at() only sees rows the view
    // holds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const WorklistRow& row = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return fieldValue(row, index.column());
    case Qt::TextAlignmentRole:
        return index.column() == PatientName ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        // "New" (a reset report) is green as well, though the "New" filter item compares with "NEW".
        if (row.status.toUpper() == QLatin1String("NEW"))
            return QBrush(kNewStudyColour);
        return {};
    case Qt::ForegroundRole:
        // Dark text on the light green, whatever the palette's text colour is.
        if (row.status.toUpper() == QLatin1String("NEW"))
            return QBrush(Qt::black);
        return {};
    default:
        return {};
    }
}

QVariant WorklistList::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, o, role);
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kFields[section].caption);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags WorklistList::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace talma::worklist
