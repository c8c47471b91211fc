#include "records/sql_images_checksum.h"

#include <QSqlDriver>
#include <QVariant>
#include <string_view>

#include "records/records_chain.h"

#ifdef __unix__
#include <dlfcn.h>
#endif

namespace kaldra {

namespace {

#ifdef __unix__
// The few calls of SQLite's C interface the function needs, asked of the
// libsqlite3 the Qt driver has already loaded (the program does not link it).
struct SqliteCalls {
    using Context = void;
    using Value = void;
    int (*createFunction)(void* db, const char* name, int arguments, int textEncoding,
                          void* userData, void (*function)(Context*, int, Value**),
                          void (*step)(Context*, int, Value**), void (*final)(Context*),
                          void (*destroy)(void*)) = nullptr;
    int (*valueType)(Value*) = nullptr;
    const void* (*valueBlob)(Value*) = nullptr;
    const unsigned char* (*valueText)(Value*) = nullptr;
    int (*valueBytes)(Value*) = nullptr;
    void (*resultInt)(Context*, int) = nullptr;

    bool complete() const {
        return createFunction && valueType && valueBlob && valueText && valueBytes && resultInt;
    }
};

// From sqlite3.h.
constexpr int SQLITE_OK = 0;
constexpr int SQLITE_NULL = 5;
constexpr int SQLITE_UTF8 = 1;
constexpr int SQLITE_DETERMINISTIC = 0x800;

template <typename Call>
void find(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(dlsym(library, name));
}

const SqliteCalls& sqliteCalls() {
    static const SqliteCalls calls = [] {
        SqliteCalls found;
        // Kept open: the driver's connections use the library for as long as
        // the program runs.
        void* library = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!library) return found;
        find(library, "sqlite3_create_function_v2", found.createFunction);
        find(library, "sqlite3_value_type", found.valueType);
        find(library, "sqlite3_value_blob", found.valueBlob);
        find(library, "sqlite3_value_text", found.valueText);
        find(library, "sqlite3_value_bytes", found.valueBytes);
        find(library, "sqlite3_result_int", found.resultInt);
        return found;
    }();
    return calls;
}

// The value's bytes as SQLite holds them: no copy. Valid until the function returns.
StoredImage blobArgument(const SqliteCalls& calls, void* value) {
    if (calls.valueType(value) == SQLITE_NULL) return std::nullopt;
    // The blob first, then its size: asking for the size first may convert the value.
    const auto* bytes = static_cast<const char*>(calls.valueBlob(value));
    return std::string_view(bytes, std::size_t(calls.valueBytes(value)));
}

std::string_view textArgument(const SqliteCalls& calls, void* value) {
    if (calls.valueType(value) == SQLITE_NULL) return {};
    const auto* text = reinterpret_cast<const char*>(calls.valueText(value));
    return std::string_view(text, std::size_t(calls.valueBytes(value)));
}

// kaldra_images_intact(images_sha256, found_image, sent_image): 1 or 0.
void imagesIntact(void* context, int, void** arguments) {
    const SqliteCalls& calls = sqliteCalls();
    const bool intact = imagesMatchChecksum(textArgument(calls, arguments[0]),
                                            blobArgument(calls, arguments[1]),
                                            blobArgument(calls, arguments[2]));
    calls.resultInt(context, intact ? 1 : 0);
}
#endif

}  // namespace

bool addImagesChecksumFunction(const QSqlDatabase& db) {
#ifdef __unix__
    if (!db.isValid() || !db.driver()) return false;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
    void* connection = *static_cast<void* const*>(handle.constData());
    const SqliteCalls& calls = sqliteCalls();
    if (!connection || !calls.complete()) return false;
    return calls.createFunction(connection, "kaldra_images_intact", 3,
                                SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, imagesIntact, nullptr,
                                nullptr, nullptr) == SQLITE_OK;
#else
    (void)db;
    return false;
#endif
}

QString imagesIntactSql(RecordsLocation::Engine engine, bool sqliteFunction) {
    if (engine == RecordsLocation::Engine::SQLite) {
        if (!sqliteFunction) return {};
        return "kaldra_images_intact(r.images_sha256, r.found_image, r.sent_image)";
    }
    // imagesChecksum() spelled out: each image as "N;" or "V<length>:<bytes>;".
    const QString image =
        "CASE WHEN r.%1 IS NULL THEN 'N;'::bytea ELSE 'V'::bytea || "
        "convert_to(length(r.%1)::text, 'UTF8') || ':'::bytea || r.%1 || ';'::bytea END";
    return QStringLiteral(
               "CASE WHEN r.images_sha256 = encode(sha256(%1 || %2), 'hex') "
               "THEN 1 ELSE 0 END")
        .arg(image.arg("found_image"), image.arg("sent_image"));
}

}  // namespace kaldra
