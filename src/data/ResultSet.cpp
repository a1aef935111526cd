/*
 * Keeps a fully fetched result in memory and walks a cursor over it. setResult and clearResult
 * open and close it. The moves first, last, next and prior go through moveTo, the only place the
 * current row changes; next and prior also raise eof or bof at the ends. Field readers resolve a
 * name through fieldIndex and read the current row through valueAt, so an unknown name or a cursor
 * at -1 yields a null value rather than failing.
 */
#include "data/ResultSet.h"

#include <QDateTime>

namespace talma {

void ResultSet::setResult(QStringList fields, std::vector<QVector<QVariant>> rows)
{
    m_fields = std::move(fields);
    m_rows = std::move(rows);
    m_open = true;
    // An empty result opens with no current row (-1) and with both eof and bof raised.
    m_row = m_rows.empty() ? -1 : 0;
    m_eof = m_rows.empty();
    m_bof = true;
}

void ResultSet::clearResult()
{
    m_open = false;
    m_rows.clear();
    m_fields.clear();
    m_row = -1;
    m_eof = m_bof = true;
}

void ResultSet::appendRow(QVector<QVariant> row)
{
    m_rows.push_back(std::move(row));
    m_row = int(m_rows.size()) - 1;
    m_eof = false;
}

void ResultSet::setValueAt(int row, int column, const QVariant& value)
{
    // Positions outside the rows or columns are ignored, so a stale index writes nothing.
    if (row >= 0 && row < int(m_rows.size()) && column >= 0 && column < m_fields.size())
        m_rows[size_t(row)][column] = value;
}

void ResultSet::first()
{
    moveTo(0);
    // moveTo keeps bof only if it was already set, so first raises it again after the cursor has
    // left row 0.
    m_bof = true;
}

void ResultSet::last()
{
    moveTo(int(m_rows.size()) - 1);
}

void ResultSet::next()
{
    // On the last row the cursor stays put and only eof is raised: with 3 rows, next at row 2
    // leaves recNo at 2.
    if (m_row + 1 >= int(m_rows.size())) {
        m_eof = true;
        return;
    }
    moveTo(m_row + 1);
}

void ResultSet::prior()
{
    if (m_row <= 0) {
        m_bof = true;
        return;
    }
    moveTo(m_row - 1);
}

bool ResultSet::moveTo(int row)
{
    if (!m_open || row < 0 || row >= int(m_rows.size())) {
        // A move on an open but empty result, such as last() asking for row -1, raises both eof
        // and bof.
        if (m_open && m_rows.empty())
            m_eof = m_bof = true;
        return false;
    }
    m_eof = false;
    m_bof = row == 0 && m_bof;
    m_row = row;
    return true;
}

int ResultSet::fieldIndex(const QString& field) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant ResultSet::valueAt(int row, int column) const
{
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= m_fields.size())
        return {};
    return m_rows[size_t(row)][column];
}

QVariant ResultSet::value(const QString& field) const
{
    return valueAt(m_row, fieldIndex(field));
}

QString ResultSet::text(const QString& field) const
{
    const QVariant v = value(field);
    if (v.isNull())
        return QStringLiteral("");
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return v.toString();
}

qint64 ResultSet::integer(const QString& field, bool* ok) const
{
    const QVariant v = value(field);
    if (v.isNull()) {
        if (ok)
            *ok = true;
        return 0;
    }
    // Reads through the text form, so " 42 " gives 42, while "42 kg" sets *ok false and returns 0.
    return v.toString().trimmed().toLongLong(ok);
}

double ResultSet::number(const QString& field, bool* ok) const
{
    const QVariant v = value(field);
    if (v.isNull()) {
        if (ok)
            *ok = true;
        return 0;
    }
    return v.toString().trimmed().toDouble(ok);
}

QDate ResultSet::date(const QString& field) const
{
    const QVariant v = value(field);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return v.toDate();
}

QByteArray ResultSet::blob(const QString& field) const
{
    return value(field).toByteArray();
}

} // namespace talma
