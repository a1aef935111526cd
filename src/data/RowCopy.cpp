/*
 * Copies an open Query's rows into a LocalTable, turning each value into a fixed text or number
 * form chosen from the target column's declared type. execute matches columns once, then walks the
 * source rows in order. For each row it converts every mapped value through convert and appends
 * the row, reporting progress to both the callback and the signal. convert relies on kindOf to
 * sort a declared type into a kind, and on the parse helpers to read dates, times and numbers from
 * text. The rows run inside one transaction when BEGIN succeeds, and the first failed conversion
 * or append ends the loop.
 */
#include "data/RowCopy.h"

#include "data/LocalDatabase.h"
#include "data/LocalTable.h"
#include "data/Log.h"
#include "data/Query.h"
#include "data/VariantKinds.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

namespace talma {

namespace {

enum class Kind { Integer, Real, Numeric, Text, Blob, Date, Time, DateTime, Boolean };

// The engine's own affinity rules, with dates, times and Booleans told apart so that they get
// their fixed text forms.
Kind kindOf(const QString& declared)
{
    // Checks run in order and the first match wins, so "DATETIME" is tested before "DATE" and
    // "DATE" before "TIME". For example, "VARCHAR(20)" is Text, "BIGINT" Integer, "DECIMAL(10,2)"
    // Numeric, and an empty declared type Blob.
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("DATETIME")) || t.contains(QLatin1String("TIMESTAMP")))
        return Kind::DateTime;
    if (t.contains(QLatin1String("DATE")))
        return Kind::Date;
    if (t.contains(QLatin1String("TIME")))
        return Kind::Time;
    if (t.contains(QLatin1String("BOOL")))
        return Kind::Boolean;
    if (t.contains(QLatin1String("INT")))
        return Kind::Integer;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) ||
        t.contains(QLatin1String("TEXT")))
        return Kind::Text;
    if (t.isEmpty() || t.contains(QLatin1String("BLOB")))
        return Kind::Blob;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB")))
        return Kind::Real;
    return Kind::Numeric;
}

const QString kDateFormat = QStringLiteral("MM/dd/yyyy");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");
const QString kDateTimeFormat = QStringLiteral("MM/dd/yyyy HH:mm:ss");

QString numberText(double d)
{
    // Gives the shortest text that reads back as the same double, so 0.1 is written as "0.1"
    // rather than a long expansion.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

QDate parseDate(const QString& s)
{
    // Formats are tried in order and the first valid date wins; an ISO date-time then falls back
    // to its date part.
    for (const char* f : {"MM/dd/yyyy", "M/d/yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(s, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    const QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
    return dt.isValid() ? dt.date() : QDate();
}

QTime parseTime(const QString& s)
{
    for (const char* f : {"HH:mm:ss", "H:mm:ss", "HH:mm", "H:mm"}) {
        const QTime t = QTime::fromString(s, QLatin1String(f));
        if (t.isValid())
            return t;
    }
    return QTime();
}

QDateTime parseDateTime(const QString& s)
{
    for (const char* f : {"MM/dd/yyyy HH:mm:ss", "M/d/yyyy H:mm:ss", "yyyy-MM-dd HH:mm:ss"}) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
    // When no date-time form fits, a text holding only a date is accepted as midnight of that day.
    if (!dt.isValid()) {
        const QDate d = parseDate(s);
        if (d.isValid())
            dt = d.startOfDay();
    }
    return dt;
}

// Text as a number: decimal point ".", "," only as a thousands separator, whatever the
// workstation's regional settings say.
bool parseNumber(const QString& s, bool wantInteger, QVariant* out)
{
    const QString t = s.trimmed();
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    bool ok = false;
    // Whole numbers are tried first, so "12" comes back as an integer; convert turns it into a
    // double for real columns.
    const qlonglong n = c.toLongLong(t, &ok);
    if (ok) {
        *out = n;
        return true;
    }
    const double d = c.toDouble(t, &ok);
    if (!ok)
        return false;
    // For an integer column only a whole double passes: "12.0" becomes 12, while "12.5" is
    // refused.
    if (wantInteger) {
        if (d != double(qlonglong(d)))
            return false;
        *out = qlonglong(d);
    } else {
        *out = d;
    }
    return true;
}

QString shown(const QVariant& v)
{
    // Error messages show binary values by their size, and show text cut to 40 characters plus
    // "..." and in quotes.
    if (v.typeId() == QMetaType::QByteArray)
        return QObject::tr("%n byte(s) of binary data", nullptr, int(v.toByteArray().size()));
    QString s = v.toString();
    if (s.size() > 40)
        s = s.left(40) + QStringLiteral("...");
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace

RowCopy::RowCopy(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("SMImportFromDataSet1"));
}

bool RowCopy::convert(const QVariant& v, const QString& declaredType, QVariant* out, QString* why)
{
    // Builds *why from the shown value and the kind it could not become, then returns false.
    auto refuse = [&](const QString& as) {
        if (why)
            *why = tr("cannot store %1 as %2").arg(shown(v), as);
        return false;
    };
    // A null value is stored as null in a column of any type.
    if (v.isNull()) {
        *out = QVariant();
        return true;
    }
    const int type = v.typeId();
    switch (kindOf(declaredType)) {
    case Kind::Text:
        // Non-text values take fixed forms: Booleans become "True"/"False", dates, times and
        // date-times use the formats above, and doubles use the shortest form.
        if (type == QMetaType::Bool)
            *out = v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        else if (type == QMetaType::QDate)
            *out = v.toDate().toString(kDateFormat);
        else if (type == QMetaType::QTime)
            *out = v.toTime().toString(kTimeFormat);
        else if (type == QMetaType::QDateTime)
            *out = v.toDateTime().toString(kDateTimeFormat);
        else if (isFloating(v))
            *out = numberText(v.toDouble());
        else if (type == QMetaType::QByteArray) {
            const QByteArray b = v.toByteArray();
            const QString s = QString::fromUtf8(b);
            // Bytes become text only if they decode as UTF-8 and encode back to the same bytes;
            // anything else is refused.
            if (s.toUtf8() != b)
                return refuse(tr("text"));
            *out = s;
        } else
            *out = v.toString();
        return true;
    case Kind::Integer:
    case Kind::Real:
    case Kind::Numeric: {
        const Kind k = kindOf(declaredType);
        const QString as = k == Kind::Integer ? tr("a whole number") : tr("a number");
        // Booleans store as 1 or 0, and integers become doubles only for a Real column.
        if (type == QMetaType::Bool) {
            *out = qlonglong(v.toBool() ? 1 : 0);
        } else if (isIntegral(v)) {
            *out = k == Kind::Real ? QVariant(v.toDouble()) : QVariant(v.toLongLong());
        } else if (isFloating(v)) {
            const double d = v.toDouble();
            // A double goes into an integer column only when it is whole: 3.0 stores 3 and 3.5 is
            // refused.
            if (k == Kind::Integer) {
                if (d != double(qlonglong(d)))
                    return refuse(as);
                *out = qlonglong(d);
            } else {
                *out = d;
            }
        } else if (type == QMetaType::QString || type == QMetaType::QByteArray) {
            const QString s = v.toString();
            // Blank text stores null instead of being refused.
            if (s.trimmed().isEmpty()) {
                *out = QVariant();
                return true;
            }
            if (!parseNumber(s, k == Kind::Integer, out))
                return refuse(as);
            // A real column keeps the parsed value as a double even when parseNumber found an
            // integer: "12" stores 12.0.
            if (k == Kind::Real)
                *out = out->toDouble();
        } else {
            // Any other type, such as a date, cannot become a number.
            return refuse(as);
        }
        return true;
    }
    case Kind::Boolean:
        // Booleans are stored as the integers 1 and 0, and any non-zero integer counts as true.
        if (type == QMetaType::Bool || isIntegral(v)) {
            *out = qlonglong(v.toLongLong() != 0 ? 1 : 0);
            return true;
        }
        if (type == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            // Text accepts "True" or "False" in any letter case, or "1" or "0"; anything else,
            // such as "yes", is refused.
            if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1")) {
                *out = qlonglong(1);
                return true;
            }
            if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0")) {
                *out = qlonglong(0);
                return true;
            }
        }
        return refuse(tr("True or False"));
    case Kind::Date: {
        QDate d;
        if (type == QMetaType::QDate)
            d = v.toDate();
        else if (type == QMetaType::QDateTime)
            d = v.toDateTime().date();
        else if (type == QMetaType::QString) {
            // Blank text stores null. A type other than date, date-time or text leaves the date
            // invalid, so it is refused.
            if (v.toString().trimmed().isEmpty()) {
                *out = QVariant();
                return true;
            }
            d = parseDate(v.toString().trimmed());
        }
        if (!d.isValid())
            return refuse(tr("a date"));
        *out = d.toString(kDateFormat);
        return true;
    }
    case Kind::Time: {
        QTime t;
        if (type == QMetaType::QTime)
            t = v.toTime();
        else if (type == QMetaType::QDateTime)
            t = v.toDateTime().time();
        else if (type == QMetaType::QString)
            t = parseTime(v.toString().trimmed());
        // Blank text has no special case here: an empty text yields an invalid time and is
        // refused.
        if (!t.isValid())
            return refuse(tr("a time"));
        *out = t.toString(kTimeFormat);
        return true;
    }
    case Kind::DateTime: {
        QDateTime dt;
        if (type == QMetaType::QDateTime)
            dt = v.toDateTime();
        else if (type == QMetaType::QDate)
            dt = v.toDate().startOfDay();
        else if (type == QMetaType::QString)
            dt = parseDateTime(v.toString().trimmed());
        // A bare date counts from the start of its day before it is written in the date-time form.
        if (!dt.isValid())
            return refuse(tr("a date and time"));
        *out = dt.toString(kDateTimeFormat);
        return true;
    }
    case Kind::Blob:
        *out = type == QMetaType::QString ? QVariant(v.toString().toUtf8()) : v;
        return true;
    }
    return refuse(declaredType);
}

bool RowCopy::execute()
{
    // The counter and the error are reset first, so a refused call leaves rowsCopied at 0.
    m_copied = 0;
    m_lastError.clear();
    if (!m_source || !m_source->isOpen()) {
        m_lastError =
            tr("The rows to copy are not open (%1)").arg(m_source ? m_source->name() : QStringLiteral("-"));
        return false;
    }
    if (!m_target || !m_target->isOpen()) {
        m_lastError = tr("The table to fill is not open (%1)")
                          .arg(m_target ? m_target->tableName() : QStringLiteral("-"));
        return false;
    }

    // Which source column feeds which target column, decided once.
    struct Mapping
    {
        int source;
        QString target;
        QString type;
    };
    QList<Mapping> map;
    const QStringList names = m_source->fieldNames();
    for (int i = 0; i < names.size(); ++i) {
        // The target finds the column regardless of letter case; its own spelling and declared
        // type are kept for writing and converting.
        const int at = m_target->fieldIndex(names[i]);
        if (at >= 0)
            map.append({i, m_target->fieldNames().at(at), m_target->declaredType(at)});
    }

    LocalDatabase& db = m_target->database();
    const int total = m_source->recordCount();
    // One transaction for speed; what was copied before a stop is kept all the same.
    const bool inTransaction = db.execScript(QStringLiteral("BEGIN"));
    bool ok = true;
    for (int row = 0; row < total && ok; ++row) {
        QList<std::pair<QString, QVariant>> values;
        values.reserve(map.size());
        for (const Mapping& m : map) {
            QVariant converted;
            QString why;
            if (!RowCopy::convert(m_source->valueAt(row, m.source), m.type, &converted, &why)) {
                // Rows are numbered from 1 in messages, so a failure on the third row reads "Row
                // 3".
                m_lastError = tr("Row %1, column %2: %3").arg(row + 1).arg(names[m.source], why);
                ok = false;
                break;
            }
            values.append({m.target, converted});
        }
        if (!ok)
            break;
        if (!m_target->append(values)) {
            m_lastError = tr("Row %1: %2").arg(row + 1).arg(m_target->lastError());
            ok = false;
            break;
        }
        ++m_copied;
        if (m_progress)
            m_progress(m_copied, total);
        emit progress(m_copied, total);
    }
    if (inTransaction && !db.execScript(QStringLiteral("COMMIT"))) {
        // An earlier row error stays as the message; the commit's error is reported only when
        // every row went in.
        if (ok)
            m_lastError = db.lastError();
        ok = false;
        // The rollback discards every row of this run, so none of them counts as copied.
        m_copied = 0;
        // A refused commit keeps the transaction open, and every later write would vanish with it.
        db.execScript(QStringLiteral("ROLLBACK"));
    }
    if (!ok)
        qCWarning(lcData) << "row copy stopped after" << m_copied << "rows";
    return ok;
}

} // namespace talma
