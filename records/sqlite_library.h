#pragma once
// SQLite's C interface, asked of the libsqlite3 that the Qt driver has
// already loaded (the program does not link it), for what the driver does
// not offer: reading many rows without a QVariant for every value.

#include <QSqlDatabase>

namespace kaldra {

struct SqliteCalls {
    using Connection = void;
    using Statement = void;
    using Destructor = void (*)(void*);

    int (*prepare)(Connection*, const char* sql, int bytes, Statement** statement,
                   const char** rest) = nullptr;
    int (*bindParameterIndex)(Statement*, const char* name) = nullptr;
    int (*bindInt64)(Statement*, int index, long long value) = nullptr;
    int (*bindText)(Statement*, int index, const char* text, int bytes, Destructor) = nullptr;
    int (*step)(Statement*) = nullptr;
    int (*columnType)(Statement*, int column) = nullptr;
    long long (*columnInt64)(Statement*, int column) = nullptr;
    const unsigned char* (*columnText)(Statement*, int column) = nullptr;
    const void* (*columnBlob)(Statement*, int column) = nullptr;
    int (*columnBytes)(Statement*, int column) = nullptr;
    int (*finalize)(Statement*) = nullptr;
    const char* (*errorMessage)(Connection*) = nullptr;
};

// Codes and flags of sqlite3.h.
namespace sqlite {
inline constexpr int OK = 0;
inline constexpr int ROW = 100;
inline constexpr int DONE = 101;
inline constexpr int NULL_VALUE = 5;
// The bytes bound are copied by SQLite.
inline const SqliteCalls::Destructor TRANSIENT = reinterpret_cast<SqliteCalls::Destructor>(-1);
}  // namespace sqlite

// Every call, or nothing when the library cannot be reached (a driver built
// with its own copy of SQLite) or lacks one of them.
const SqliteCalls* sqliteCalls();

// The sqlite3 handle of a connection of the Qt driver QSQLITE; nothing for
// any other.
SqliteCalls::Connection* sqliteConnection(const QSqlDatabase& db);

}  // namespace kaldra
