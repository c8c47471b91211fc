/*
 * Runs one SQL statement and reads its rows straight from SQLite's buffers. The order is usable(),
 * prepare(), the binds, then next() before each row's columns are read; apart from the destructor,
 * the methods use the call table unchecked, so usable() must have been true. The object owns the
 * statement but only borrows the connection, which has to stay open until the statement is
 * finalized.
 */
#include "records/sqlite_query.h"

namespace kaldra {

SqliteQuery::SqliteQuery(const QSqlDatabase& db)
    : calls_(sqliteCalls()), connection_(sqliteConnection(db)) {}

SqliteQuery::~SqliteQuery() {
    // Only prepare() sets statement_, and it needs calls_ to do so, so calls_ is not null here.
    if (statement_) calls_->finalize(statement_);
}

// Must run before any other call on the connection, since SQLite's message describes the latest
// one. error_ is never left empty, which lets a caller of next() tell a failure from the end of
// the rows.
bool SqliteQuery::failed() {
    error_ = QString::fromUtf8(calls_->errorMessage(connection_));
    if (error_.isEmpty()) error_ = QStringLiteral("unknown reason");
    return false;
}

bool SqliteQuery::prepare(const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    if (calls_->prepare(connection_, utf8.constData(), int(utf8.size()), &statement_, nullptr) !=
        sqlite::OK)
        return failed();
    return true;
}

bool SqliteQuery::bound(const char* name, int result) {
    if (result == sqlite::OK) return true;
    failed();
    error_ = QStringLiteral("%1 cannot be bound: %2").arg(QLatin1String(name), error_);
    return false;
}

bool SqliteQuery::bind(const char* name, std::int64_t value) {
    // A name the statement does not have gives index 0, which SQLite refuses as out of range, so a
    // misspelt name comes back as a failed bind. The name includes its prefix, as in ":id".
    return bound(
        name, calls_->bindInt64(statement_, calls_->bindParameterIndex(statement_, name), value));
}

bool SqliteQuery::bind(const char* name, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // TRANSIENT makes SQLite copy the bytes at once; utf8 is gone when this returns, before next()
    // runs the statement.
    return bound(name, calls_->bindText(statement_, calls_->bindParameterIndex(statement_, name),
                                        utf8.constData(), int(utf8.size()), sqlite::TRANSIENT));
}

bool SqliteQuery::next() {
    switch (calls_->step(statement_)) {
        case sqlite::ROW:
            return true;
        case sqlite::DONE:
            return false;
        default:
            return failed();
    }
}

bool SqliteQuery::isNull(int column) const {
    return calls_->columnType(statement_, column) == sqlite::NULL_VALUE;
}

std::int64_t SqliteQuery::integer(int column) const {
    return calls_->columnInt64(statement_, column);
}

namespace {

// The bytes first, then their count: asking for the count first may convert the value.
std::string_view bytesOf(const void* bytes, int count) {
    // SQLite gives a null pointer for a blob of no bytes as well as for a null, so only isNull()
    // tells the two apart.
    if (!bytes) return {};
    return std::string_view(static_cast<const char*>(bytes), std::size_t(count));
}

}  // namespace

std::string_view SqliteQuery::text(int column) const {
    // A statement of its own, because the arguments of one call may be evaluated in either order.
    const unsigned char* bytes = calls_->columnText(statement_, column);
    return bytesOf(bytes, calls_->columnBytes(statement_, column));
}

std::string_view SqliteQuery::blob(int column) const {
    const void* bytes = calls_->columnBlob(statement_, column);
    return bytesOf(bytes, calls_->columnBytes(statement_, column));
}

}  // namespace kaldra
