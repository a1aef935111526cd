#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace talma {

class Query;
class LocalTable;

// Copies every row of an open server result into a local table. Columns are matched by name
// without regard to letter case; source columns the table lacks are skipped. Values are written
// in fixed, locale-free forms: dates "MM/dd/yyyy", times "HH:mm:ss", decimal point ".", Booleans
// "True"/"False" in text columns. The copy stops at the first value it cannot store; the rows
// before it stay in the table.
class RowCopy : public QObject
{
    Q_OBJECT
public:
    explicit RowCopy(QObject* parent = nullptr);

    void setSource(Query* source) { m_source = source; }
    void setTarget(LocalTable* target) { m_target = target; }
    Query* source() const { return m_source; }
    LocalTable* target() const { return m_target; }

    // Called after every row with the rows done and the rows in the source.
    using Progress = std::function<void(int done, int total)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }

    // The words shown while the copy runs.
    static QString statusText() { return QStringLiteral("Importing..."); }

    bool execute();
    // Rows written for good: those before a stop, none when the commit was refused.
    int rowsCopied() const { return m_copied; }
    QString lastError() const { return m_lastError; }

    // The form a value takes in a column of the given declared type; false with *why when it
    // has none. Exposed for the CD tables, which are filled the same way.
    static bool convert(const QVariant& value, const QString& declaredType, QVariant* out, QString* why);

signals:
    void progress(int done, int total);

private:
    Query* m_source = nullptr;
    LocalTable* m_target = nullptr;
    Progress m_progress;
    int m_copied = 0;
    QString m_lastError;
};

} // namespace talma
