#pragma once

#include <QString>
#include <QVariant>

// The key functions are only declared for builds with the cipher codec.
#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

// What the local database's classes share around the engine's C interface; not for use outside
// src/data.
namespace talma::sqlite {

// The engine's last error on `db`, or that the database is not open.
QString errorOf(sqlite3* db);

// Binds a value with the engine type that fits it: NULL, blob, integer (Booleans as 0 and 1),
// real, or else its text.
bool bindValue(sqlite3_stmt* st, int index, const QVariant& value);

QVariant columnValue(sqlite3_stmt* st, int column);

// A prepared statement that is finalized on every path out of the function that holds it.
struct StatementHandle
{
    sqlite3_stmt* st = nullptr;
    StatementHandle() = default;
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    ~StatementHandle() { sqlite3_finalize(st); }
};

} // namespace talma::sqlite
