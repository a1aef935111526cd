#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <vector>

namespace talma {

// The whole result of a select, fetched at once, and a cursor on it: navigation and row counts are
// exact and item models can read any row. Fields are looked up by column name without regard to
// letter case. Moving past the last row sets eof and leaves the cursor on that row, so its values
// stay readable, as the statement slots' users expect.
class ResultSet
{
public:
    bool isOpen() const { return m_open; }

    // --- navigation
    void first();
    void next();
    void prior();
    void last();
    // False when there is no such row.
    bool moveTo(int row);
    bool eof() const { return !m_open || m_eof; }
    bool bof() const { return m_bof; }
    int recordCount() const { return int(m_rows.size()); }
    int recNo() const { return m_row; } // -1 when empty or closed

    // --- fields of the current row
    QStringList fieldNames() const { return m_fields; }
    int fieldIndex(const QString& field) const;
    bool hasField(const QString& field) const { return fieldIndex(field) >= 0; }
    QVariant value(const QString& field) const;
    QVariant valueAt(int row, int column) const;
    // A null value reads as an empty text; a date as yyyy-MM-dd.
    QString text(const QString& field) const;
    // A null value reads as 0 and counts as read; text around the digits is not.
    qint64 integer(const QString& field, bool* ok = nullptr) const;
    double number(const QString& field, bool* ok = nullptr) const;
    QDate date(const QString& field) const;
    QByteArray blob(const QString& field) const;
    bool isNull(const QString& field) const { return value(field).isNull(); }

protected:
    // Opens on these rows, positioned on the first.
    void setResult(QStringList fields, std::vector<QVector<QVariant>> rows);
    void clearResult();
    // For rows written back in place: a new last row, made current, and a changed value.
    void appendRow(QVector<QVariant> row);
    void setValueAt(int row, int column, const QVariant& value);

private:
    bool m_open = false;
    QStringList m_fields;
    std::vector<QVector<QVariant>> m_rows;
    int m_row = -1;
    bool m_eof = true;
    bool m_bof = true;
};

} // namespace talma
