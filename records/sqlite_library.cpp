/*
 * Reaches the SQLite library that is already loaded in the process, and the raw connection handle
 * inside a Qt database. sqliteCalls() looks the functions up once and hands every caller the same
 * table; sqliteConnection() unwraps the handle those functions take. Either may be null, so a
 * caller needs both before calling through them.
 */
#include "records/sqlite_library.h"

#include <QSqlDriver>
#include <QVariant>
#include <optional>

#ifdef __unix__
#include <dlfcn.h>
#endif

namespace kaldra {

namespace {

#ifdef __unix__
template <typename Call>
bool find(void* library, const char* name, Call& call) {
    // The cast takes its signature from the member passed in, so the declarations in SqliteCalls
    // must agree with SQLite's own: neither the compiler nor dlsym() compares them.
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

bool findAll(void* library, SqliteCalls& calls) {
    return find(library, "sqlite3_prepare_v2", calls.prepare) &&
           find(library, "sqlite3_bind_parameter_index", calls.bindParameterIndex) &&
           find(library, "sqlite3_bind_int64", calls.bindInt64) &&
           find(library, "sqlite3_bind_text", calls.bindText) &&
           find(library, "sqlite3_step", calls.step) &&
           find(library, "sqlite3_column_type", calls.columnType) &&
           find(library, "sqlite3_column_int64", calls.columnInt64) &&
           find(library, "sqlite3_column_text", calls.columnText) &&
           find(library, "sqlite3_column_blob", calls.columnBlob) &&
           find(library, "sqlite3_column_bytes", calls.columnBytes) &&
           find(library, "sqlite3_finalize", calls.finalize) &&
           find(library, "sqlite3_errmsg", calls.errorMessage);
}
#endif

}  // namespace

const SqliteCalls* sqliteCalls() {
#ifdef __unix__
    // Worked out once, failure included. RTLD_NOLOAD finds only a library that is already loaded,
    // so a first call made before the driver has loaded SQLite would leave the answer null for the
    // rest of the run.
    static const std::optional<SqliteCalls> calls = []() -> std::optional<SqliteCalls> {
        // Kept open: the driver's connections use the library for as long as
        // the program runs.
        void* library = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
        SqliteCalls found;
        if (!library || !findAll(library, found)) return std::nullopt;
        return found;
    }();
    return calls ? &*calls : nullptr;
#else
    return nullptr;
#endif
}

SqliteCalls::Connection* sqliteConnection(const QSqlDatabase& db) {
    if (!db.isValid() || !db.driver()) return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    // The variant holds the pointer itself, so constData() points to that pointer and one
    // dereference gives the handle.
    return *static_cast<void* const*>(handle.constData());
}

}  // namespace kaldra
