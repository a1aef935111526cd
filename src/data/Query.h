#pragma once

#include <QDate>
#include <QObject>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

namespace talma {

class Connection;

// A named statement slot on the shared connection. Whoever uses it closes it, replaces its text
// line by line, binds ":1", ":2" ... by name, opens or executes it, and leaves the result open for
// later readers. The whole result is fetched on open, so navigation and row counts are exact and
// the slot can feed item models.
class Query : public QObject
{
    Q_OBJECT
public:
    Query(Connection& connection, const QString& name, QObject* parent = nullptr);
    ~Query() override;

    QString name() const { return objectName(); }

    // --- text
    void close();
    void clear();
    void addLine(const QString& line);
    void setLines(const QStringList& lines);
    QStringList lines() const { return m_lines; }
    QString text() const { return m_lines.join(QLatin1Char('\n')); }

    // --- parameters, named by digits; "1" and ":1" both name parameter 1
    void bindText(const QString& param, const QString& value);
    void bindInt(const QString& param, qint64 value);
    void bindDouble(const QString& param, double value);
    void bindDate(const QString& param, const QDate& value);
    void bindBlob(const QString& param, const QByteArray& value);
    void bindNull(const QString& param);
    // Any other value, sent with its own type.
    void bindValue(const QString& param, const QVariant& value);
    QVariant boundValue(const QString& param) const;
    // Parameter names in the order they stand in the text (a name may repeat).
    QStringList parameterOrder() const;

    // --- run
    bool open(); // a select; positioned on the first row
    bool exec(); // anything else
    bool isOpen() const { return m_open; }
    int rowsAffected() const { return m_rowsAffected; }
    QVariant lastInsertId() const { return m_lastInsertId; }
    QString lastError() const { return m_lastError; }
    int lastErrorCode() const { return m_lastErrorCode; }

    // --- navigation
    void first();
    void next();
    void prior();
    void last();
    bool eof() const;
    bool bof() const { return m_bof; }
    int recordCount() const { return int(m_rows.size()); }
    int recNo() const { return m_row; } // -1 when empty or closed
    bool moveTo(int row);

    // --- fields of the current row, looked up by name without regard to letter case
    QStringList fieldNames() const { return m_fields; }
    int fieldIndex(const QString& field) const;
    bool hasField(const QString& field) const { return fieldIndex(field) >= 0; }
    QVariant value(const QString& field) const;
    QVariant valueAt(int row, int column) const;
    QString text(const QString& field) const;
    qint64 integer(const QString& field, bool* ok = nullptr) const;
    double number(const QString& field, bool* ok = nullptr) const;
    QDate date(const QString& field) const;
    QByteArray blob(const QString& field) const;
    bool isNull(const QString& field) const;

    // A field computed for every fetched row, e.g. the study list's "selected" flag.
    void addConstantField(const QString& field, const QVariant& value);
    // Columns every result of this slot must offer (letter case ignored). A result without one
    // of them does not open: its readers would otherwise show blanks as if the value were empty.
    void setDeclaredFields(const QStringList& fields) { m_declared = fields; }
    QStringList declaredFields() const { return m_declared; }

    // --- editing in place (used on the fax queue slot)
    void edit();
    void insert();
    void setField(const QString& field, const QVariant& value);
    void setBlob(const QString& field, const QByteArray& data) { setField(field, data); }
    // Writes the pending row into `table`: an insert, or an update of the row whose `keyColumn`
    // (which the result must hold) has the current row's value. An inserted row takes the new key.
    bool post(const QString& table, const QString& keyColumn);
    void cancel();
    bool editing() const { return m_editMode != EditMode::None; }

signals:
    // Opened, closed or moved to another row: data-aware views refresh on it.
    void changed();

private:
    enum class EditMode { None, Edit, Insert };
    bool run(bool select);
    bool fail(const QSqlError& error);
    void setError(const QString& text, int code = 0);
    static QString paramKey(const QString& param);

    Connection& m_conn;
    QStringList m_lines;
    QHash<QString, QVariant> m_params;
    // The connection's statement for the text last run, while this slot uses it.
    std::shared_ptr<QSqlQuery> m_prepared;
    QString m_preparedText;
    QStringList m_preparedOrder;
    quint64 m_preparedGeneration = 0;

    bool m_open = false;
    QStringList m_fields;
    std::vector<QVector<QVariant>> m_rows;
    QList<std::pair<QString, QVariant>> m_constants;
    QStringList m_declared;
    int m_row = -1;
    bool m_eof = true;
    bool m_bof = true;
    int m_rowsAffected = 0;
    QVariant m_lastInsertId;
    QString m_lastError;
    int m_lastErrorCode = 0;

    EditMode m_editMode = EditMode::None;
    QList<std::pair<QString, QVariant>> m_pending;
};

} // namespace talma
