#pragma once
// The store's tables and their versions. A store made by an older program is
// upgraded step by step; one made by a newer program is left alone.

#include <QString>
#include <chrono>
#include <optional>

#include "records/records_location.h"

class QSqlDatabase;

namespace kaldra {

// The schema version this program creates and upgrades to.
inline constexpr int RECORDS_SCHEMA_VERSION = 9;

// Write-ahead log and foreign keys for a SQLite connection: readers never
// block the writer, and writers of several programs wait for each other
// instead of failing. While other programs hold the file's lock, waits for
// them up to `busyWait`. An error text, empty on success.
QString useWriteAheadLog(QSqlDatabase& db, std::chrono::milliseconds busyWait);

// Only warnings and errors from a PostgreSQL connection (the server's notices
// would be printed on standard error with every command), and statements the
// server ends after `statementTimeoutMs`. An error text, empty on success.
QString keepServerNoticesQuiet(QSqlDatabase& db, int statementTimeoutMs);

// The station that creates or upgrades a store: when it makes the table of
// trusted station keys, its own key is the first in it (none when empty).
struct StoreCreator {
    QString publicKey;
    QString station;
};

// Creates or upgrades the tables to RECORDS_SCHEMA_VERSION, and makes the
// indexes the listings use, one program at a time. An error text, empty on success.
QString upgradeSchema(QSqlDatabase& db, RecordsLocation::Engine engine,
                      const StoreCreator& creator = {});

// Whether the indexes the listings use are all there. upgradeSchema makes
// those that are missing, at any version.
bool hasListingIndexes(QSqlDatabase& db, RecordsLocation::Engine engine);

// Nothing when it cannot be read.
std::optional<int> storedSchemaVersion(QSqlDatabase& db);

}  // namespace kaldra
