/*
 * Declares LocalQuery, which keeps its statement as a list of lines and its values in a
 * ParamBinder. Each bind call is passed straight to the binder under the given name. open and exec
 * share the private run, which differ only in whether the rows are kept.
 */
#pragma once

#include "data/ParamBinder.h"
#include "data/ResultSet.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace talma {

class LocalDatabase;

// A statement on the local database: ":1", ":2" ... bound by name in any order, the whole
// result read on open (see ResultSet).
class LocalQuery : public QObject, public ResultSet
{
    Q_OBJECT
public:
    LocalQuery(LocalDatabase& db, const QString& name, QObject* parent = nullptr);
    ~LocalQuery() override;

    void close();
    void clear();
    void addLine(const QString& line);
    void setSql(const QString& sql);
    // Lines are joined with '\n', so a "--" comment in one line ends at that line.
    QString text() const { return m_lines.join(QLatin1Char('\n')); }
    using ResultSet::text;

    void bindText(const QString& param, const QString& value) { m_params.bindText(param, value); }
    void bindInt(const QString& param, qint64 value) { m_params.bindInt(param, value); }
    void bindDouble(const QString& param, double value) { m_params.bindDouble(param, value); }
    void bindBlob(const QString& param, const QByteArray& value) { m_params.bindBlob(param, value); }
    void bindNull(const QString& param) { m_params.bindNull(param); }

    bool open();
    bool exec();
    int rowsAffected() const { return m_rowsAffected; }
    QString lastError() const { return m_lastError; }

private:
    bool run(bool select);

    // Held by reference, so the LocalDatabase must outlive this query.
    LocalDatabase& m_db;
    QStringList m_lines;
    ParamBinder m_params;
    int m_rowsAffected = 0;
    QString m_lastError;
};

} // namespace talma
