#pragma once
// The calibration records store: a SQLite file (by default
// Kaldra-records.sqlite among the installation files, see platform/) or a PostgreSQL database
// that the stations of a laboratory share. The store creates and upgrades its
// own tables; it only ever appends. Several programs may write at once.
//
// Every failure (the store cannot be opened, created, upgraded, written or
// read) throws RecordsError, whose text names the store and the reason.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "records/calibration_record.h"

class QSqlDatabase;

namespace kaldra {

// The schema version this program creates and upgrades to.
inline constexpr int RECORDS_SCHEMA_VERSION = 1;

class RecordsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the records live, from the `Database=` setting or --records: a path of
// a SQLite file, or "postgresql://user@host:port/dbname" (the password comes
// from PostgreSQL's own environment, PGPASSWORD or the password file, never
// from the text; a text that holds one is refused).
struct RecordsLocation {
    enum class Engine { SQLite, PostgreSQL };
    Engine engine = Engine::SQLite;
    QString sqliteFile;
    QString user, host, databaseName;
    int port = 5432;

    // A SQLite path or a PostgreSQL address; throws RecordsError for an
    // address it cannot use.
    static RecordsLocation fromText(const QString& text);
    // The store as the operator names it in messages: the file's path, or
    // "postgresql://user@host:port/dbname".
    QString displayName() const;
};

class RecordsStore {
public:
    // Opens the store, creating its tables or upgrading them when needed.
    // program: "kaldra" or "kaldra-cli", kept with every record. The station
    // is this computer's host name.
    RecordsStore(const RecordsLocation& location, const QString& program);
    ~RecordsStore();
    RecordsStore(const RecordsStore&) = delete;
    RecordsStore& operator=(const RecordsStore&) = delete;

    const RecordsLocation& location() const { return location_; }
    QString displayName() const { return location_.displayName(); }
    int schemaVersion() const;
    // Whether the store still answers: false once the connection is lost (a
    // database server restarted); such a store is opened again.
    bool reachable() const;

    // Appends a read, write or restore record (its id, time, station and
    // program are the store's; its outcome is ignored) and returns its id.
    // A write or restore is appended before its first byte is sent.
    std::int64_t append(const CalibrationRecord& record);
    // Appends the outcome of write or restore `recordId`.
    void appendOutcome(std::int64_t recordId, WriteOutcome outcome);
    void appendLoginAttempt(std::uint16_t laboratory, bool accepted);

    // Newest first; only the transmitter with that serial number when given.
    std::vector<CalibrationRecord> history(std::optional<std::int32_t> serialNumber = {}) const;
    std::optional<CalibrationRecord> record(std::int64_t id) const;
    // Newest first.
    std::vector<RecordedLoginAttempt> loginAttempts() const;
    // How many attempts for the laboratory were refused at `since` or later.
    int refusedLoginsSince(std::uint16_t laboratory, const QDateTime& since) const;

private:
    QSqlDatabase database() const;
    [[noreturn]] void fail(const QString& what, const QString& reason) const;
    void prepareSchema();

    RecordsLocation location_;
    QString program_;
    QString station_;
    QString connectionName_;
};

}  // namespace kaldra
