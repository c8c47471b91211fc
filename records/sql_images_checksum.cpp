#include "records/sql_images_checksum.h"

#include <QByteArray>
#include <QSqlDriver>
#include <QVariant>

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
    int (*valueBytes)(Value*) = nullptr;
    void (*resultText)(Context*, const char*, int, void (*)(void*)) = nullptr;

    bool complete() const {
        return createFunction && valueType && valueBlob && valueBytes && resultText;
    }
};

// From sqlite3.h.
constexpr int SQLITE_OK = 0;
constexpr int SQLITE_NULL = 5;
constexpr int SQLITE_UTF8 = 1;
constexpr int SQLITE_DETERMINISTIC = 0x800;
const auto SQLITE_TRANSIENT = reinterpret_cast<void (*)(void*)>(-1);

const SqliteCalls& sqliteCalls() {
    static const SqliteCalls calls = [] {
        SqliteCalls found;
        // Kept open: the driver's connections use the library for as long as
        // the program runs.
        void* library = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!library) return found;
        found.createFunction = reinterpret_cast<decltype(found.createFunction)>(
            dlsym(library, "sqlite3_create_function_v2"));
        found.valueType =
            reinterpret_cast<decltype(found.valueType)>(dlsym(library, "sqlite3_value_type"));
        found.valueBlob =
            reinterpret_cast<decltype(found.valueBlob)>(dlsym(library, "sqlite3_value_blob"));
        found.valueBytes =
            reinterpret_cast<decltype(found.valueBytes)>(dlsym(library, "sqlite3_value_bytes"));
        found.resultText =
            reinterpret_cast<decltype(found.resultText)>(dlsym(library, "sqlite3_result_text"));
        return found;
    }();
    return calls;
}

QVariant blobArgument(const SqliteCalls& calls, void* value) {
    if (calls.valueType(value) == SQLITE_NULL) return QVariant(QMetaType::fromType<QByteArray>());
    // The blob first, then its size: asking for the size first may convert the value.
    const auto* bytes = static_cast<const char*>(calls.valueBlob(value));
    return QByteArray(bytes, calls.valueBytes(value));
}

void imagesSha256(void* context, int, void** arguments) {
    const SqliteCalls& calls = sqliteCalls();
    const QByteArray hex =
        imagesChecksum(blobArgument(calls, arguments[0]), blobArgument(calls, arguments[1]))
            .toLatin1();
    calls.resultText(context, hex.constData(), int(hex.size()), SQLITE_TRANSIENT);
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
    return calls.createFunction(connection, "kaldra_images_sha256", 2,
                                SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, imagesSha256, nullptr,
                                nullptr, nullptr) == SQLITE_OK;
#else
    (void)db;
    return false;
#endif
}

QString imagesIntactSql(RecordsLocation::Engine engine, bool sqliteFunction) {
    if (engine == RecordsLocation::Engine::SQLite) {
        if (!sqliteFunction) return {};
        return "CASE WHEN r.images_sha256 = kaldra_images_sha256(r.found_image, r.sent_image) "
               "THEN 1 ELSE 0 END";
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
