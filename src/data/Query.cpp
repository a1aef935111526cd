/*
 * Runs statements on the server connection and reads the whole result into the inherited result
 * set, with an edit buffer that writes one row back as an insert or an update. When the connection
 * binds on the client side, run writes the escaped values into the text. Otherwise it keeps a
 * prepared statement and reuses it while the text and the connection's generation stay the same.
 * Cursor moves, close and a successful post emit changed, so watchers can refresh. Values given to
 * setField wait in m_pending until post, which needs the table and a key column that is present in
 * the result.
 */
#include "data/Query.h"

#include "data/Connection.h"
#include "data/Log.h"

#include <QSqlError>
#include <QSqlRecord>

namespace talma {

namespace {

// Doubles each embedded backtick and wraps the name in backticks, so a`b becomes `a``b`.
QString quoteIdent(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + n + QLatin1Char('`');
}

} // namespace

Query::Query(Connection& connection, const QString& name, QObject* parent)
    : QObject(parent), m_conn(connection)
{
    setObjectName(name);
}

Query::~Query() = default;

// An already closed query returns without emitting changed. finish releases the pending rows of
// the prepared statement but keeps the statement itself for reuse.
void Query::close()
{
    if (!isOpen())
        return;
    clearResult();
    m_editMode = EditMode::None;
    m_pending.clear();
    if (m_prepared)
        m_prepared->finish();
    emit changed();
}

void Query::clear()
{
    m_lines.clear();
    m_params.clear();
}

void Query::addLine(const QString& line)
{
    m_lines.append(line);
}

// Replacing the text drops the bound values; addLine keeps them.
void Query::setLines(const QStringList& lines)
{
    m_lines = lines;
    m_params.clear();
}

// Names in marker order, repeats included, exactly as run will look them up.
QStringList Query::parameterOrder() const
{
    QStringList order;
    ParamBinder::toPositional(text(), &order);
    return order;
}

void Query::setError(const QString& t, int code)
{
    m_lastError = t;
    m_lastErrorCode = code;
}

// Always returns false, so callers can write return fail(...). The database's own text is
// preferred over the driver's, and a fixed text is used when both are empty.
bool Query::fail(const QSqlError& e)
{
    const int code = e.nativeErrorCode().toInt();
    QString t = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    if (t.isEmpty())
        t = tr("Unknown database error");
    setError(t, code);
    qCWarning(lcData) << objectName() << "failed, error" << code;
    // When handleError returns true, the cached statement is dropped and the next run prepares
    // again.
    if (m_conn.handleError(code))
        m_prepared.reset(); // belongs to the dead session
    return false;
}

bool Query::run(bool select)
{
    close();
    m_lastError.clear();
    m_lastErrorCode = 0;
    m_rowsAffected = 0;
    m_lastInsertId.clear();

    // Connects on demand; if that fails the connection's own message is kept with code 2006.
    if (!m_conn.connected() && !m_conn.open()) {
        setError(m_conn.lastError(), 2006);
        return false;
    }

    const QString sql = text();
    // Round trips decide over a network: the driver resets a prepared statement on the server
    // before every execute, so even a statement prepared before costs two of them. The text
    // form with the values escaped by the connection costs one.
    QSqlQuery* run = nullptr;
    std::unique_ptr<QSqlQuery> direct;
    if (m_conn.clientSideBinding()) {
        QStringList order;
        QList<qsizetype> markers;
        const QString positional = ParamBinder::toPositional(sql, &order, &markers);
        QList<QVariant> values;
        QString missing;
        if (!m_params.valuesFor(order, &values, &missing)) {
            setError(missing);
            return false;
        }
        QString bound;
        // Leaves room for about 16 characters per value on top of the positional text.
        bound.reserve(positional.size() + 16 * markers.size());
        qsizetype from = 0;
        // Splices each literal in place of its "?". For "a=? and b=?" with markers [2,10] the
        // result is "a=" + first literal + " and b=" + second literal, and from moves past each
        // "?".
        for (int i = 0; i < order.size(); ++i) {
            QString why;
            const QString value = m_conn.literal(values[i], &why);
            // An empty literal means the value could not be written as text; why holds the reason.
            if (value.isEmpty()) {
                setError(tr("Parameter ':%1' could not be sent: %2").arg(order[i], why));
                return false;
            }
            bound += QStringView(positional).mid(from, markers[i] - from);
            bound += value;
            from = markers[i] + 1;
        }
        bound += QStringView(positional).mid(from);
        direct = std::make_unique<QSqlQuery>(m_conn.database());
        // A single pass over the rows is all that is needed, so the driver need not keep them for
        // going back.
        direct->setForwardOnly(true);
        run = direct.get();
        if (!run->exec(bound))
            return fail(run->lastError());
    } else {
        // Prepares again when no statement is held, when the text changed, or when the
        // connection's generation is no longer the one recorded.
        if (!m_prepared || m_preparedText != sql || m_preparedGeneration != m_conn.generation()) {
            m_prepared.reset();
            m_preparedOrder.clear();
            QSqlError e;
            Connection::Prepared p = m_conn.prepared(ParamBinder::toPositional(sql, &m_preparedOrder), &e);
            if (!p)
                return fail(e);
            m_prepared = std::move(p);
            m_preparedText = sql;
            m_preparedGeneration = m_conn.generation();
        }
        run = m_prepared.get();
        QList<QVariant> values;
        QString missing;
        if (!m_params.valuesFor(m_preparedOrder, &values, &missing)) {
            setError(missing);
            return false;
        }
        // Binds by position in m_preparedOrder order, which matches the "?" markers one to one.
        for (int i = 0; i < values.size(); ++i)
            run->bindValue(i, values[i]);
        if (!run->exec())
            return fail(run->lastError());
    }
    QSqlQuery& q = *run;

    // exec(), or a statement with no result set, records the affected rows and the insert id and
    // returns without touching the result.
    if (!select || !q.isSelect()) {
        m_rowsAffected = q.numRowsAffected();
        m_lastInsertId = q.lastInsertId();
        q.finish();
        return true;
    }

    const QSqlRecord rec = q.record();
    QStringList fields;
    fields.reserve(rec.count() + m_constants.size());
    for (int i = 0; i < rec.count(); ++i)
        fields.append(rec.fieldName(i));
    // Constant fields follow the database columns and carry the same value in every row: with 3
    // columns and one constant, the constant sits at index 3.
    for (const auto& c : m_constants)
        fields.append(c.first);
    const int width = rec.count();

    std::vector<QVector<QVariant>> rows;
    // size() is -1 when the driver cannot tell the row count, so the reserve is skipped then.
    if (q.size() > 0)
        rows.reserve(size_t(q.size()));
    while (q.next()) {
        QVector<QVariant> row(fields.size());
        for (int i = 0; i < width; ++i)
            row[i] = q.value(i);
        for (int i = 0; i < m_constants.size(); ++i)
            row[width + i] = m_constants[i].second;
        rows.push_back(std::move(row));
    }
    // The driver can report success on exec and fail only while fetching; the usual cause is
    // a bare parameter in the select list, whose result column the server sizes as empty.
    if (q.lastError().isValid()) {
        const QSqlError e = q.lastError();
        fail(e);
        // A lost connection keeps the raw message; any other fetch error is replaced by the hint,
        // with the error code unchanged.
        if (!Connection::isConnectionLost(m_lastErrorCode))
            setError(tr("The result of %1 could not be read (%2); a parameter in the select list needs "
                        "CAST(:n AS CHAR(width))")
                         .arg(objectName(), m_lastError),
                     m_lastErrorCode);
        return false;
    }
    q.finish();

    // Each declared column must appear in the result, with letter case ignored. A missing one
    // fails after the rows were read, and nothing is stored.
    for (const QString& declared : m_declared) {
        if (!fields.contains(declared, Qt::CaseInsensitive)) {
            setError(tr("The result of %1 lacks the declared column %2").arg(objectName(), declared));
            qCWarning(lcData) << objectName() << "result lacks the declared column" << declared;
            return false;
        }
    }

    setResult(std::move(fields), std::move(rows));
    emit changed();
    return true;
}

bool Query::open()
{
    return run(true);
}

bool Query::exec()
{
    return run(false);
}

// Emits only when the record actually moved, so a step past either end stays silent.
void Query::afterMove(int before)
{
    if (recNo() != before)
        emit changed();
}

void Query::first()
{
    const int before = recNo();
    ResultSet::first();
    afterMove(before);
}

void Query::next()
{
    const int before = recNo();
    ResultSet::next();
    afterMove(before);
}

void Query::prior()
{
    const int before = recNo();
    ResultSet::prior();
    afterMove(before);
}

void Query::last()
{
    const int before = recNo();
    ResultSet::last();
    afterMove(before);
}

bool Query::moveTo(int row)
{
    const int before = recNo();
    const bool ok = ResultSet::moveTo(row);
    afterMove(before);
    return ok;
}

void Query::addConstantField(const QString& field, const QVariant& v)
{
    m_constants.append({field, v});
}

// Works only on a result that is positioned on a row; otherwise the mode stays as it was.
void Query::edit()
{
    if (isOpen() && recNo() >= 0) {
        m_editMode = EditMode::Edit;
        m_pending.clear();
    }
}

void Query::insert()
{
    if (isOpen()) {
        m_editMode = EditMode::Insert;
        m_pending.clear();
    }
}

// Setting a field again replaces its value, with letter case ignored. The order of first setting
// decides the column order in post.
void Query::setField(const QString& field, const QVariant& v)
{
    for (auto& p : m_pending) {
        if (p.first.compare(field, Qt::CaseInsensitive) == 0) {
            p.second = v;
            return;
        }
    }
    m_pending.append({field, v});
}

void Query::cancel()
{
    m_editMode = EditMode::None;
    m_pending.clear();
}

bool Query::post(const QString& table, const QString& keyColumn)
{
    if (m_editMode == EditMode::None)
        return true;
    // An edit that changed no field has nothing to write; "set" with no column is no statement.
    if (m_editMode == EditMode::Edit && m_pending.isEmpty()) {
        m_editMode = EditMode::None;
        return true;
    }
    // The key column must be in the result for inserts too, because the new id is stored in it.
    const int keyAt = fieldIndex(keyColumn);
    if (keyAt < 0) {
        setError(tr("The result lacks the key column %1").arg(keyColumn));
        return false;
    }
    // A new statement on the same database for each post; the cached prepared statement is not
    // used.
    QSqlQuery q(m_conn.database());
    QStringList cols;
    for (const auto& p : m_pending)
        cols.append(quoteIdent(p.first));

    if (m_editMode == EditMode::Insert) {
        QStringList marks;
        for (int i = 0; i < cols.size(); ++i)
            marks.append(QStringLiteral("?"));
        if (!q.prepare(
                QStringLiteral("insert into %1 (%2) values (%3)")
                    .arg(quoteIdent(table), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))))
            return fail(q.lastError());
        for (int i = 0; i < m_pending.size(); ++i)
            q.bindValue(i, m_pending[i].second);
        if (!q.exec())
            return fail(q.lastError());
        QVector<QVariant> row(fieldNames().size());
        // The local row takes its key from lastInsertId and its pending values where the result
        // has those columns; every other field stays null until the query is run again.
        row[keyAt] = q.lastInsertId();
        for (const auto& p : m_pending) {
            const int at = fieldIndex(p.first);
            if (at >= 0)
                row[at] = p.second;
        }
        appendRow(std::move(row));
    } else {
        QStringList sets;
        for (const QString& c : cols)
            sets.append(c + QStringLiteral("=?"));
        if (!q.prepare(
                QStringLiteral("update %1 set %2 where %3=?")
                    .arg(quoteIdent(table), sets.join(QLatin1Char(',')), quoteIdent(fieldNames()[keyAt]))))
            return fail(q.lastError());
        int i = 0;
        for (const auto& p : m_pending)
            q.bindValue(i++, p.second);
        // The current row's key value is the last parameter, after one value per changed column.
        q.bindValue(i, valueAt(recNo(), keyAt));
        if (!q.exec())
            return fail(q.lastError());
        // Writes the same values into the buffered row, so the result matches the database without
        // running the select again.
        for (const auto& p : m_pending) {
            const int at = fieldIndex(p.first);
            setValueAt(recNo(), at, p.second);
        }
    }
    m_editMode = EditMode::None;
    m_pending.clear();
    emit changed();
    return true;
}

} // namespace talma
