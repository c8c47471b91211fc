/*
 * Works out whether a record's two images still match the checksum stored with them, inside the
 * database engine. For SQLite, a C callback is registered on the connection and the SQL expression
 * calls it by name; for the other engine, the same comparison is spelled out in SQL. The SQLite
 * expression can only run on a connection where addImagesChecksumFunction() has succeeded, which
 * is what the sqliteFunction argument tells.
 */
#include "records/sql_images_checksum.h"

#include <string_view>

#include "records/records_chain.h"
#include "records/sqlite_library.h"

namespace kaldra {

namespace {

// The value's bytes as SQLite holds them: no copy. Valid until the function returns.
StoredImage blobArgument(const SqliteCalls& calls, void* value) {
    // A missing image stays apart from an empty one: the checksum's text has "N;" for the first
    // and "V0:;" for the second.
    if (calls.valueType(value) == sqlite::NULL_VALUE) return std::nullopt;
    // The blob first, then its size: asking for the size first may convert the value.
    const auto* bytes = static_cast<const char*>(calls.valueBlob(value));
    return std::string_view(bytes, std::size_t(calls.valueBytes(value)));
}

std::string_view textArgument(const SqliteCalls& calls, void* value) {
    if (calls.valueType(value) == sqlite::NULL_VALUE) return {};
    const auto* text = reinterpret_cast<const char*>(calls.valueText(value));
    return std::string_view(text, std::size_t(calls.valueBytes(value)));
}

// kaldra_images_intact(images_sha256, found_image, sent_image): 1 or 0.
void imagesIntact(void* context, int, void** arguments) {
    // Not checked for null: this callback is registered only after sqliteCalls() gave a table, and
    // that table stays for the life of the program.
    const SqliteCalls& calls = *sqliteCalls();
    const bool intact =
        imagesMatchChecksum(textArgument(calls, arguments[0]), blobArgument(calls, arguments[1]),
                            blobArgument(calls, arguments[2]));
    calls.resultInt(context, intact ? 1 : 0);
}

}  // namespace

bool addImagesChecksumFunction(const QSqlDatabase& db) {
    const SqliteCalls* calls = sqliteCalls();
    SqliteCalls::Connection* connection = sqliteConnection(db);
    if (!calls || !connection) return false;
    // The count of 3 makes SQLite refuse calls with any other number of arguments, so
    // imagesIntact() may read arguments[0] to arguments[2] without looking at its count.
    return calls->createFunction(connection, "kaldra_images_intact", 3,
                                 sqlite::UTF8 | sqlite::DETERMINISTIC, nullptr, imagesIntact,
                                 nullptr, nullptr, nullptr) == sqlite::OK;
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
    // A found image "abc" and a null sent image hash as "V3:abc;N;". A null images_sha256 makes
    // the comparison null, which falls to ELSE and gives 0.
    return QStringLiteral(
               "CASE WHEN r.images_sha256 = encode(sha256(%1 || %2), 'hex') "
               "THEN 1 ELSE 0 END")
        .arg(image.arg("found_image"), image.arg("sent_image"));
}

}  // namespace kaldra
