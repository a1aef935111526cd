#pragma once

#include "data/ParamBinder.h"
#include "data/ResultSet.h"

#include <QObject>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace talma {

class Connection;

// A named statement slot on the shared connection. Whoever uses it closes it, replaces its text
// line by line, binds ":1", ":2" ... by name, opens or executes it, and leaves the result open for
// later readers. The whole result is fetched on open (see ResultSet).
class Query : public QObject, private ResultSet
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
    void bindText(const QString& param, const QString& value) { m_params.bindText(param, value); }
    void bindInt(const QString& param, qint64 value) { m_params.bindInt(param, value); }
    void bindDouble(const QString& param, double value) { m_params.bindDouble(param, value); }
    void bindDate(const QString& param, const QDate& value) { m_params.bindDate(param, value); }
    void bindBlob(const QString& param, const QByteArray& value) { m_params.bindBlob(param, value); }
    void bindNull(const QString& param) { m_params.bindNull(param); }
    // Any other value, sent with its own type.
    void bindValue(const QString& param, const QVariant& value) { m_params.bindValue(param, value); }
    QVariant boundValue(const QString& param) const { return m_params.value(param); }
    // Parameter names in the order they stand in the text (a name may repeat).
    QStringList parameterOrder() const;

    // --- run
    bool open(); // a select; positioned on the first row
    bool exec(); // anything else
    using ResultSet::isOpen;
    int rowsAffected() const { return m_rowsAffected; }
    QVariant lastInsertId() const { return m_lastInsertId; }
    QString lastError() const { return m_lastError; }
    int lastErrorCode() const { return m_lastErrorCode; }

    // --- navigation; a move to another row signals changed()
    void first();
    void next();
    void prior();
    void last();
    bool moveTo(int row);
    using ResultSet::bof;
    using ResultSet::eof;
    using ResultSet::recNo;
    using ResultSet::recordCount;

    // --- fields of the current row, looked up by name without regard to letter case
    using ResultSet::blob;
    using ResultSet::date;
    using ResultSet::fieldIndex;
    using ResultSet::fieldNames;
    using ResultSet::hasField;
    using ResultSet::integer;
    using ResultSet::isNull;
    using ResultSet::number;
    using ResultSet::text;
    using ResultSet::value;
    using ResultSet::valueAt;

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
    // Signals when a move left the row it started on.
    void afterMove(int before);

    Connection& m_conn;
    QStringList m_lines;
    ParamBinder m_params;
    // The connection's statement for the text last run, while this slot uses it.
    std::shared_ptr<QSqlQuery> m_prepared;
    QString m_preparedText;
    QStringList m_preparedOrder;
    quint64 m_preparedGeneration = 0;

    QList<std::pair<QString, QVariant>> m_constants;
    QStringList m_declared;
    int m_rowsAffected = 0;
    QVariant m_lastInsertId;
    QString m_lastError;
    int m_lastErrorCode = 0;

    EditMode m_editMode = EditMode::None;
    QList<std::pair<QString, QVariant>> m_pending;
};

} // namespace talma
