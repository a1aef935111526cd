#include "data/Query.h"

#include "data/Connection.h"
#include "data/Log.h"

#include <QSqlError>
#include <QSqlRecord>

namespace talma {

namespace {

// Turns ":N" markers outside quotes and comments into "?" and lists the names in order, so that
// values are always sent apart from the text and may be bound in any order.
QString toPositional(const QString& sql, QStringList* order, QList<qsizetype>* markers = nullptr)
{
    QString out;
    out.reserve(sql.size());
    const int n = int(sql.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            out += c;
            for (++i; i < n; ++i) {
                out += sql[i];
                if (sql[i] == QLatin1Char('\\') && c != QLatin1Char('`') && i + 1 < n) {
                    out += sql[++i];
                } else if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) // doubled quote inside the literal
                        out += sql[++i];
                    else
                        break;
                }
            }
        } else if (c == QLatin1Char('-') && i + 2 < n && sql[i + 1] == QLatin1Char('-') &&
                   sql[i + 2].isSpace()) {
            for (; i < n && sql[i] != QLatin1Char('\n'); ++i)
                out += sql[i];
            if (i < n)
                out += sql[i];
        } else if (c == QLatin1Char('#')) {
            for (; i < n && sql[i] != QLatin1Char('\n'); ++i)
                out += sql[i];
            if (i < n)
                out += sql[i];
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const int end = int(sql.indexOf(QLatin1String("*/"), i + 2));
            const int stop = end < 0 ? n : end + 2;
            out += QStringView(sql).mid(i, stop - i);
            i = stop - 1;
        } else if (c == QLatin1Char(':') && i + 1 < n && sql[i + 1].isDigit() &&
                   (i == 0 || (!sql[i - 1].isLetterOrNumber() && sql[i - 1] != QLatin1Char('_') &&
                               sql[i - 1] != QLatin1Char(':')))) {
            int j = i + 1;
            while (j < n && sql[j].isDigit())
                ++j;
            order->append(sql.mid(i + 1, j - i - 1));
            if (markers)
                markers->append(out.size());
            out += QLatin1Char('?');
            i = j - 1;
        } else {
            out += c;
        }
    }
    return out;
}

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

void Query::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_rows.clear();
    m_fields.clear();
    m_row = -1;
    m_eof = m_bof = true;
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

void Query::setLines(const QStringList& lines)
{
    m_lines = lines;
    m_params.clear();
}

QString Query::paramKey(const QString& param)
{
    return param.startsWith(QLatin1Char(':')) ? param.mid(1) : param;
}

void Query::bindText(const QString& p, const QString& v)
{
    m_params.insert(paramKey(p), v.isNull() ? QStringLiteral("") : v);
}
void Query::bindInt(const QString& p, qint64 v)
{
    m_params.insert(paramKey(p), v);
}
void Query::bindDouble(const QString& p, double v)
{
    m_params.insert(paramKey(p), v);
}
void Query::bindDate(const QString& p, const QDate& v)
{
    m_params.insert(paramKey(p), v);
}
void Query::bindBlob(const QString& p, const QByteArray& v)
{
    m_params.insert(paramKey(p), v);
}
void Query::bindValue(const QString& p, const QVariant& v)
{
    m_params.insert(paramKey(p), v);
}
void Query::bindNull(const QString& p)
{
    m_params.insert(paramKey(p), QVariant());
}

QVariant Query::boundValue(const QString& p) const
{
    return m_params.value(paramKey(p));
}

QStringList Query::parameterOrder() const
{
    QStringList order;
    toPositional(text(), &order);
    return order;
}

void Query::setError(const QString& t, int code)
{
    m_lastError = t;
    m_lastErrorCode = code;
}

bool Query::fail(const QSqlError& e)
{
    const int code = e.nativeErrorCode().toInt();
    QString t = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    if (t.isEmpty())
        t = tr("Unknown database error");
    setError(t, code);
    qCWarning(lcData) << objectName() << "failed, error" << code;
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
        const QString positional = toPositional(sql, &order, &markers);
        QString bound;
        bound.reserve(positional.size() + 16 * markers.size());
        qsizetype from = 0;
        for (int i = 0; i < order.size(); ++i) {
            const auto it = m_params.constFind(order[i]);
            if (it == m_params.constEnd()) {
                setError(tr("Parameter ':%1' has no value").arg(order[i]));
                return false;
            }
            const QString value = m_conn.literal(*it);
            if (value.isEmpty()) {
                setError(tr("Parameter ':%1' could not be sent").arg(order[i]));
                return false;
            }
            bound += QStringView(positional).mid(from, markers[i] - from);
            bound += value;
            from = markers[i] + 1;
        }
        bound += QStringView(positional).mid(from);
        direct = std::make_unique<QSqlQuery>(m_conn.database());
        direct->setForwardOnly(true);
        run = direct.get();
        if (!run->exec(bound))
            return fail(run->lastError());
    } else {
        if (!m_prepared || m_preparedText != sql || m_preparedGeneration != m_conn.generation()) {
            m_prepared.reset();
            m_preparedOrder.clear();
            QSqlError e;
            Connection::Prepared p = m_conn.prepared(toPositional(sql, &m_preparedOrder), &e);
            if (!p)
                return fail(e);
            m_prepared = std::move(p);
            m_preparedText = sql;
            m_preparedGeneration = m_conn.generation();
        }
        run = m_prepared.get();
        for (int i = 0; i < m_preparedOrder.size(); ++i) {
            const auto it = m_params.constFind(m_preparedOrder[i]);
            if (it == m_params.constEnd()) {
                setError(tr("Parameter ':%1' has no value").arg(m_preparedOrder[i]));
                return false;
            }
            run->bindValue(i, *it);
        }
        if (!run->exec())
            return fail(run->lastError());
    }
    QSqlQuery& q = *run;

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
    for (const auto& c : m_constants)
        fields.append(c.first);
    const int width = rec.count();

    std::vector<QVector<QVariant>> rows;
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
        if (!Connection::isConnectionLost(m_lastErrorCode))
            setError(tr("The result of %1 could not be read (%2); a parameter in the select list needs "
                        "CAST(:n AS CHAR(width))")
                         .arg(objectName(), m_lastError),
                     m_lastErrorCode);
        return false;
    }
    q.finish();

    for (const QString& declared : m_declared) {
        if (!fields.contains(declared, Qt::CaseInsensitive)) {
            setError(tr("The result of %1 lacks the declared column %2").arg(objectName(), declared));
            qCWarning(lcData) << objectName() << "result lacks the declared column" << declared;
            return false;
        }
    }

    m_fields = fields;
    m_rows = std::move(rows);
    m_open = true;
    m_row = m_rows.empty() ? -1 : 0;
    m_eof = m_rows.empty();
    m_bof = true;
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

void Query::first()
{
    moveTo(0);
    m_bof = true;
}

void Query::last()
{
    moveTo(int(m_rows.size()) - 1);
}

void Query::next()
{
    if (m_rows.empty()) {
        m_eof = true;
        return;
    }
    if (m_row + 1 >= int(m_rows.size())) {
        m_eof = true;
        return;
    }
    moveTo(m_row + 1);
}

void Query::prior()
{
    if (m_row <= 0) {
        m_bof = true;
        return;
    }
    moveTo(m_row - 1);
}

bool Query::eof() const
{
    return !m_open || m_eof;
}

bool Query::moveTo(int row)
{
    if (!m_open || row < 0 || row >= int(m_rows.size())) {
        if (m_open && m_rows.empty())
            m_eof = m_bof = true;
        return false;
    }
    m_eof = false;
    m_bof = row == 0 && m_bof;
    const bool moved = row != m_row;
    m_row = row;
    if (moved)
        emit changed();
    return true;
}

int Query::fieldIndex(const QString& field) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant Query::valueAt(int row, int column) const
{
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= m_fields.size())
        return {};
    return m_rows[size_t(row)][column];
}

QVariant Query::value(const QString& field) const
{
    return valueAt(m_row, fieldIndex(field));
}

QString Query::text(const QString& field) const
{
    const QVariant v = value(field);
    if (v.isNull())
        return QStringLiteral("");
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return v.toString();
}

qint64 Query::integer(const QString& field, bool* ok) const
{
    const QVariant v = value(field);
    if (v.isNull()) {
        if (ok)
            *ok = true;
        return 0;
    }
    return v.toString().trimmed().toLongLong(ok);
}

double Query::number(const QString& field, bool* ok) const
{
    const QVariant v = value(field);
    if (v.isNull()) {
        if (ok)
            *ok = true;
        return 0;
    }
    return v.toString().trimmed().toDouble(ok);
}

QDate Query::date(const QString& field) const
{
    const QVariant v = value(field);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return v.toDate();
}

QByteArray Query::blob(const QString& field) const
{
    return value(field).toByteArray();
}

bool Query::isNull(const QString& field) const
{
    return value(field).isNull();
}

void Query::addConstantField(const QString& field, const QVariant& v)
{
    m_constants.append({field, v});
}

void Query::edit()
{
    if (m_open && m_row >= 0) {
        m_editMode = EditMode::Edit;
        m_pending.clear();
    }
}

void Query::insert()
{
    if (m_open) {
        m_editMode = EditMode::Insert;
        m_pending.clear();
    }
}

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
    const int keyAt = fieldIndex(keyColumn);
    if (keyAt < 0) {
        setError(tr("The result lacks the key column %1").arg(keyColumn));
        return false;
    }
    QSqlQuery q(m_conn.database());
    QStringList cols;
    for (const auto& p : m_pending)
        cols.append(quoteIdent(p.first));

    if (m_editMode == EditMode::Insert) {
        QStringList marks;
        for (int i = 0; i < cols.size(); ++i)
            marks.append(QStringLiteral("?"));
        if (!q.prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                           .arg(quoteIdent(table), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))))
            return fail(q.lastError());
        for (int i = 0; i < m_pending.size(); ++i)
            q.bindValue(i, m_pending[i].second);
        if (!q.exec())
            return fail(q.lastError());
        QVector<QVariant> row(m_fields.size());
        row[keyAt] = q.lastInsertId();
        for (const auto& p : m_pending) {
            const int at = fieldIndex(p.first);
            if (at >= 0)
                row[at] = p.second;
        }
        m_rows.push_back(row);
        m_row = int(m_rows.size()) - 1;
        m_eof = false;
    } else {
        QStringList sets;
        for (const QString& c : cols)
            sets.append(c + QStringLiteral("=?"));
        if (!q.prepare(QStringLiteral("update %1 set %2 where %3=?")
                           .arg(quoteIdent(table), sets.join(QLatin1Char(',')), quoteIdent(m_fields[keyAt]))))
            return fail(q.lastError());
        int i = 0;
        for (const auto& p : m_pending)
            q.bindValue(i++, p.second);
        q.bindValue(i, m_rows[size_t(m_row)][keyAt]);
        if (!q.exec())
            return fail(q.lastError());
        for (const auto& p : m_pending) {
            const int at = fieldIndex(p.first);
            if (at >= 0)
                m_rows[size_t(m_row)][at] = p.second;
        }
    }
    m_editMode = EditMode::None;
    m_pending.clear();
    emit changed();
    return true;
}

} // namespace talma
