/*
 * Stores parameter values under names without a leading colon, hands them back in the order a
 * statement needs, and rewrites ":N" markers into positional "?" for binding by position.
 * toPositional makes one pass over the text and copies quoted text and comments unchanged, so
 * markers inside them stay as they are.
 */
#include "data/ParamBinder.h"

#include <QObject>

namespace talma {

QString ParamBinder::key(const QString& param)
{
    // Strips a single leading colon, so ":1" and "1" both become "1".
    return param.startsWith(QLatin1Char(':')) ? param.mid(1) : param;
}

void ParamBinder::bindText(const QString& param, const QString& value)
{
    bindValue(param, value.isNull() ? QStringLiteral("") : value);
}

void ParamBinder::bindValue(const QString& param, const QVariant& value)
{
    // A later bind under the same name replaces the earlier value.
    m_values.insert(key(param), value);
}

// A name that repeats in order gets the same value each time: order ["2","1","2"] yields the
// values of 2, 1 and 2. On a missing name, values keeps what was appended before it.
bool ParamBinder::valuesFor(const QStringList& order, QList<QVariant>* values, QString* error) const
{
    values->clear();
    values->reserve(order.size());
    for (const QString& name : order) {
        const auto it = m_values.constFind(key(name));
        if (it == m_values.constEnd()) {
            *error = QObject::tr("Parameter ':%1' has no value").arg(key(name));
            return false;
        }
        values->append(*it);
    }
    return true;
}

// Quotes, comments and the marker rule follow the server's dialect (MySQL): backslash escapes and
// doubled quotes inside literals, "-- ", "#" and "/* */" comments; a colon right after a name
// character or another colon starts no marker.
QString ParamBinder::toPositional(const QString& sql, QStringList* order, QList<qsizetype>* markers)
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
                // A backslash copies the next character unread inside single and double quotes,
                // but not inside backtick identifiers.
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
            // "--" starts a comment only when whitespace follows it. The comment is copied up to
            // the newline, and the newline is copied as well.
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
            // Takes the whole run of digits, so ":12" names "12". The rule above leaves "x:1" and
            // the second colon of "a::1" as text.
            int j = i + 1;
            while (j < n && sql[j].isDigit())
                ++j;
            order->append(sql.mid(i + 1, j - i - 1));
            // Records where the "?" will stand in out, so a caller can splice a value in at that
            // position.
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

} // namespace talma
