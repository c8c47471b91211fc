#pragma once
// A query of a SQLite connection read through SQLite's C interface
// (sqlite_library.h): a listing of many thousand rows without the Qt
// driver's QVariant for every value and UTF-16 copy of every text.

#include <QSqlDatabase>
#include <QString>
#include <cstdint>
#include <string_view>

#include "records/sqlite_library.h"

namespace kaldra {

class SqliteQuery {
public:
    explicit SqliteQuery(const QSqlDatabase& db);
    ~SqliteQuery();
    SqliteQuery(const SqliteQuery&) = delete;
    SqliteQuery& operator=(const SqliteQuery&) = delete;

    // False when the connection's SQLite cannot be reached: read through Qt then.
    bool usable() const { return calls_ && connection_; }

    // Each false with error() on failure.
    bool prepare(const QString& sql);
    bool bind(const char* name, std::int64_t value);
    bool bind(const char* name, const QString& text);
    // The next row; false at the end, or on an error, which error() then names.
    bool next();
    QString error() const { return error_; }

    // The row's columns, valid until next().
    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    // A text as UTF-8; empty for a null.
    std::string_view text(int column) const;
    // A blob's bytes; empty for a null.
    std::string_view blob(int column) const;

private:
    bool failed();
    bool bound(const char* name, int result);

    const SqliteCalls* calls_;
    SqliteCalls::Connection* connection_;
    SqliteCalls::Statement* statement_ = nullptr;
    QString error_;
};

}  // namespace kaldra
