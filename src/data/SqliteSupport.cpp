/*
 * Bridges QVariant and the SQLite C interface. bindValue() chooses a storage class from the
 * variant's type, and columnValue() maps a column's storage class back, so a value read back
 * arrives as qint64, double, QString, QByteArray or an invalid variant.
 */
#include "data/SqliteSupport.h"

#include "data/VariantKinds.h"

#include <QByteArray>
#include <QObject>

namespace talma::sqlite {

QString errorOf(sqlite3* db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QObject::tr("The local database is not open");
}

// False when the engine rejects the bind, for example for an index out of range. SQLITE_TRANSIENT
// makes the engine copy b and t, which are gone at the end of their branch.
bool bindValue(sqlite3_stmt* st, int index, const QVariant& v)
{
    int rc;
    if (v.isNull()) {
        rc = sqlite3_bind_null(st, index);
    } else if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray b = v.toByteArray();
        rc = sqlite3_bind_blob64(st, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
    } else if (v.typeId() == QMetaType::Bool) {
        rc = sqlite3_bind_int64(st, index, v.toBool() ? 1 : 0);
    } else if (isIntegral(v)) {
        rc = sqlite3_bind_int64(st, index, v.toLongLong());
    } else if (isFloating(v)) {
        rc = sqlite3_bind_double(st, index, v.toDouble());
    } else {
        const QByteArray t = v.toString().toUtf8();
        rc = sqlite3_bind_text64(st, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
    return rc == SQLITE_OK;
}

QVariant columnValue(sqlite3_stmt* st, int i)
{
    // The storage class is read before any conversion. SQL NULL falls to the default and yields an
    // invalid QVariant, and a zero-length blob gives an empty QByteArray.
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                          sqlite3_column_bytes(st, i)));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(st, i);
        return QVariant(QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(st, i)));
    }
    default:
        return QVariant();
    }
}

} // namespace talma::sqlite
