#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace talma {

// The values of a statement's parameters, by name. Parameters are named by digits, ":1", ":2" ...,
// whose numbers need not follow their order in the text; "1" and ":1" name the same parameter.
// Values always travel apart from the statement text.
class ParamBinder
{
public:
    void clear() { m_values.clear(); }

    // A null string binds an empty text, not NULL.
    void bindText(const QString& param, const QString& value);
    void bindInt(const QString& param, qint64 value) { bindValue(param, value); }
    void bindDouble(const QString& param, double value) { bindValue(param, value); }
    void bindDate(const QString& param, const QDate& value) { bindValue(param, value); }
    void bindBlob(const QString& param, const QByteArray& value) { bindValue(param, value); }
    void bindNull(const QString& param) { bindValue(param, QVariant()); }
    // Any other value, sent with its own type.
    void bindValue(const QString& param, const QVariant& value);
    QVariant value(const QString& param) const { return m_values.value(key(param)); }

    // The values for the names in `order` (as they stand in a statement); false, with the error,
    // when one of them has none.
    bool valuesFor(const QStringList& order, QList<QVariant>* values, QString* error) const;

    // Turns the ":N" markers outside quotes and comments of a server statement into "?" and lists
    // their names in order (a name may repeat); `markers` gets each "?"'s place in the result.
    static QString toPositional(const QString& sql, QStringList* order, QList<qsizetype>* markers = nullptr);

private:
    static QString key(const QString& param);

    QHash<QString, QVariant> m_values;
};

} // namespace talma
