/*
 * Lists the studies done in a date range, with their costs, as a read-only table model over a
 * data-module query, and runs that query for the bill. DoneStudiesBill points the model at the
 * per-user query, or at the all-radiologists query for an administrator, binds the range and opens
 * it. The model copies no rows: it reads them from the query on demand and resets only when the
 * query's open state flips. total() sums the Cost column over the rows shown.
 */
#include "report/core/DoneStudies.h"

#include "data/DataModule.h"
#include "data/Query.h"
#include "data/Session.h"

#include <QLocale>

namespace talma::report {

namespace {

// Each entry gives the result column's name as the query spells it and its header caption. The
// entries are indexed by the model's column numbers, and the assertion checks only their count.
constexpr DoneStudiesColumn kColumns[] = {
    {"dates", "DOS", 94},  {"patientid", "Patient ID", 110},           {"patientname", "Patient Name", 228},
    {"exam", "Exam", 135}, {"doctorname", "Referring Physician", 112}, {"RadilogistName", "Radiologist", 183},
    {"cost", "Cost", 75},
};
static_assert(std::size(kColumns) == DoneStudiesModel::ColumnCount);

QDate dateOf(const QVariant& v)
{
    // The date column may arrive as a date-time or as a date; either way only the date part is
    // kept.
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

} // namespace

DoneStudiesModel::DoneStudiesModel(QObject* parent) : QAbstractTableModel(parent) {}

std::span<const DoneStudiesColumn> DoneStudiesModel::columns()
{
    return kColumns;
}

void DoneStudiesModel::setSource(Query* source)
{
    if (source == m_source)
        return;
    beginResetModel();
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    // The open state is remembered so that follow() can tell a reopen apart from a mere cursor
    // move.
    m_open = m_source && m_source->isOpen();
    if (m_source)
        connect(m_source, &Query::changed, this, &DoneStudiesModel::follow);
    endResetModel();
}

void DoneStudiesModel::follow()
{
    // A reopened slot always passes through "closed", so a flip of the open state is exactly a
    // new set of rows; moves of the slot's cursor change nothing here.
    if (m_source->isOpen() == m_open)
        return;
    beginResetModel();
    m_open = m_source->isOpen();
    endResetModel();
}

int DoneStudiesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_open ? 0 : m_source->recordCount();
}

int DoneStudiesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DoneStudiesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    // The field is looked up by name on each call; a name that the result lacks gives a null value
    // rather than an error.
    const int field = m_source->fieldIndex(QString::fromLatin1(kColumns[index.column()].field));
    const QVariant v = field >= 0 ? m_source->valueAt(index.row(), field) : QVariant();
    switch (role) {
    case Qt::EditRole:
        if (v.isNull())
            return index.column() == Cost ? QVariant(0.0) : QVariant();
        if (index.column() == Dos)
            return dateOf(v);
        if (index.column() == Cost)
            return v.toDouble();
        return v.toString();
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Cost is formatted before the null check, so a null cost shows as the locale's currency
        // text for zero.
        if (index.column() == Cost)
            return money(v.toDouble());
        if (v.isNull())
            return QString();
        if (index.column() == Dos)
            return QLocale().toString(dateOf(v), QLocale::ShortFormat);
        return v.toString();
    case Qt::TextAlignmentRole:
        if (index.column() == Cost)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant DoneStudiesModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || section < 0 || section >= ColumnCount ||
        (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return QAbstractTableModel::headerData(section, o, role);
    return QString::fromLatin1(kColumns[section].caption);
}

Qt::ItemFlags DoneStudiesModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

double DoneStudiesModel::total() const
{
    double sum = 0;
    for (int r = 0; r < rowCount(); ++r)
        sum += data(index(r, Cost), Qt::EditRole).toDouble();
    return sum;
}

QString DoneStudiesModel::totalText() const
{
    return money(total());
}

QString DoneStudiesModel::money(double amount)
{
    return QLocale().toCurrencyString(amount);
}

DoneStudiesBill::DoneStudiesBill(TDataModule1& dm, const Session& session) : m_dm(dm), m_session(session)
{
    m_model.setSource(&m_dm.DoneStudiesQuery);
}

void DoneStudiesBill::activate()
{
    // Closing the query empties the model through follow(), because the open state flips to
    // closed.
    m_dm.DoneStudiesQuery.close();
}

DoneStudiesOutcome DoneStudiesBill::run(const QDate& from, const QDate& to)
{
    DoneStudiesOutcome out;
    // The model is set back to the per-user query on each run; an administrator's run then points
    // it at the all-radiologists query.
    m_model.setSource(&m_dm.DoneStudiesQuery);
    const bool admin = m_session.isAdministrator();
    Query& q = admin ? m_dm.DoneStudiesQueryAdmin : m_dm.DoneStudiesQuery;
    if (admin)
        m_model.setSource(&q);
    q.close();
    q.bindDate(QStringLiteral(":1"), from);
    q.bindDate(QStringLiteral(":2"), to);
    if (!admin) {
        bool ok = false;
        // Only the per-user query binds a third parameter. An account id that is not a whole
        // number, such as "abc", stops the run before the query opens.
        const int id = m_session.id.toInt(&ok);
        if (!ok) {
            out.kind = DoneStudiesOutcome::Kind::AccountIdInvalid;
            out.accountId = m_session.id;
            return out;
        }
        q.bindInt(QStringLiteral(":3"), id);
    }
    if (!q.open()) {
        out.kind = DoneStudiesOutcome::Kind::DatabaseError;
        out.error = q.lastError();
        return out;
    }
    out.allRadiologists = admin;
    out.count = q.recordCount();
    // The radiologist's name is taken from the first row only; with no rows it stays empty.
    if (!admin && out.count > 0) {
        q.first();
        out.radiologist = q.text(QStringLiteral("RadilogistName"));
    }
    out.kind = DoneStudiesOutcome::Kind::Listed;
    return out;
}

} // namespace talma::report
