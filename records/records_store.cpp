#include "records/records_store.h"

#include <QAtomicInteger>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QVariant>
#include <algorithm>
#include <filesystem>

#include "records/records_schema.h"

namespace kaldra {

namespace {

// Long enough for another station's write to finish, short enough that an
// operator is not left waiting on a store that is stuck.
constexpr int BUSY_TIMEOUT_MS = 10000;
constexpr int CONNECT_TIMEOUT_S = 10;

QString newConnectionName() {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("kaldra-records-%1").arg(counter.fetchAndAddRelaxed(1));
}

// SQLite would open a device or a pipe as its file and make a journal beside
// it (/dev/null-journal), so only a regular file, or a name not taken yet,
// is a store. Links are followed. Empty when the file may be a store.
QString whyNotAStoreFile(const QString& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(QFile::encodeName(path).toStdString(), error);
    switch (status.type()) {
        case fs::file_type::not_found:
        case fs::file_type::regular:
            return {};
        case fs::file_type::directory:
            return "it is a folder, not a database file";
        case fs::file_type::character:
            return "it is a character device, not a database file";
        case fs::file_type::block:
            return "it is a block device, not a database file";
        case fs::file_type::fifo:
            return "it is a pipe (FIFO), not a database file";
        case fs::file_type::socket:
            return "it is a socket, not a database file";
        default:
            return error ? QString::fromStdString(error.message())
                         : QString("it is not a regular file, so not a database file");
    }
}

QString utcNowText() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

QDateTime timeFromText(const QString& text) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    return time.toUTC();
}

template <std::size_t N>
QByteArray blobOf(const std::array<std::uint8_t, N>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(N));
}

QByteArray blobOf(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A null of the column's type, so PostgreSQL gets a typed parameter.
QVariant nullBlob() { return QVariant(QMetaType::fromType<QByteArray>()); }
QVariant nullInteger() { return QVariant(QMetaType::fromType<qlonglong>()); }

template <typename Layout>
QVariant optionalBlob(const std::optional<Layout>& layout) {
    return layout ? QVariant(blobOf(layout->bytes())) : nullBlob();
}

// Fixed-size bytes from a stored blob; nothing when the column is null or of
// another size.
template <typename Layout>
std::optional<Layout> layoutOf(const QVariant& value) {
    if (value.isNull()) return std::nullopt;
    const QByteArray blob = value.toByteArray();
    typename Layout::Bytes bytes{};
    if (static_cast<std::size_t>(blob.size()) != bytes.size()) return std::nullopt;
    std::copy(blob.begin(), blob.end(), bytes.begin());
    return Layout(bytes);
}

std::string bytesOf(const QVariant& value) {
    const QByteArray blob = value.toByteArray();
    return std::string(blob.constData(), static_cast<std::size_t>(blob.size()));
}

constexpr const char* RECORD_COLUMNS =
    "r.id, r.kind, r.recorded_at, r.station, r.program, r.laboratory, r.device_type, "
    "r.serial_number, r.sensor_id, r.found_identity, r.found_image, r.sent_identity, "
    "r.sent_image, r.table_text, r.restored_from, "
    "(SELECT o.outcome FROM write_outcomes o WHERE o.record_id = r.id ORDER BY o.id LIMIT 1), "
    "(SELECT o.recorded_at FROM write_outcomes o WHERE o.record_id = r.id ORDER BY o.id LIMIT 1)";

CalibrationRecord recordFromRow(const QSqlQuery& row) {
    CalibrationRecord record;
    record.id = row.value(0).toLongLong();
    record.kind = recordKindFromName(row.value(1).toString().toStdString()).value_or(RecordKind::Read);
    record.time = timeFromText(row.value(2).toString());
    record.station = row.value(3).toString();
    record.program = row.value(4).toString();
    if (!row.value(5).isNull())
        record.laboratory = static_cast<std::uint16_t>(row.value(5).toUInt());
    record.deviceType = static_cast<std::uint16_t>(row.value(6).toUInt());
    record.serialNumber = static_cast<std::int32_t>(row.value(7).toLongLong());
    record.sensorId = bytesOf(row.value(8));
    record.foundIdentity = layoutOf<IdentityRecord>(row.value(9)).value_or(IdentityRecord());
    record.foundImage = layoutOf<CalibrationImage>(row.value(10));
    record.sentIdentity = layoutOf<IdentityRecord>(row.value(11));
    record.sentImage = layoutOf<CalibrationImage>(row.value(12));
    record.tableText = bytesOf(row.value(13));
    if (!row.value(14).isNull()) record.restoredFrom = row.value(14).toLongLong();
    if (!row.value(15).isNull())
        record.outcome = writeOutcomeFromName(row.value(15).toString().toStdString());
    if (!row.value(16).isNull()) record.outcomeTime = timeFromText(row.value(16).toString());
    return record;
}

}  // namespace

RecordsStore::RecordsStore(const RecordsLocation& location, const QString& program)
    : location_(location),
      program_(program),
      station_(QSysInfo::machineHostName()),
      connectionName_(newConnectionName()) {
    const bool sqlite = location_.engine == RecordsLocation::Engine::SQLite;
    const QString driver = sqlite ? "QSQLITE" : "QPSQL";
    if (sqlite) {
        const QString why = whyNotAStoreFile(location_.sqliteFile);
        if (!why.isEmpty()) fail("cannot be opened", why);
    }
    if (!QSqlDatabase::isDriverAvailable(driver))
        fail("cannot be opened", QStringLiteral("the Qt SQL driver %1 is not installed").arg(driver));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName_);
    if (sqlite) {
        db.setDatabaseName(location_.sqliteFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BUSY_TIMEOUT_MS));
    } else {
        db.setHostName(location_.host);
        db.setPort(location_.port);
        db.setDatabaseName(location_.databaseName);
        if (!location_.user.isEmpty()) db.setUserName(location_.user);
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(CONNECT_TIMEOUT_S));
    }
    if (!db.open()) fail("cannot be opened", db.lastError().text());
    const QString error = sqlite ? useWriteAheadLog(db) : keepServerNoticesQuiet(db);
    if (!error.isEmpty()) fail("cannot be opened", error);
    prepareSchema();
}

RecordsStore::~RecordsStore() {
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

QSqlDatabase RecordsStore::database() const { return QSqlDatabase::database(connectionName_, false); }

void RecordsStore::fail(const QString& what, const QString& reason) const {
    QString why = reason.trimmed();
    if (why.isEmpty()) why = "unknown reason";
    throw RecordsError(
        QStringLiteral("Records store %1 %2: %3").arg(displayName(), what, why).toStdString());
}

void RecordsStore::prepareSchema() {
    QSqlDatabase db = database();
    const QString error = upgradeSchema(db, location_.engine);
    if (!error.isEmpty()) fail("cannot be prepared", error);
}

int RecordsStore::schemaVersion() const {
    QSqlDatabase db = database();
    const std::optional<int> version = storedSchemaVersion(db);
    if (!version) fail("cannot be read", db.lastError().text());
    return *version;
}

bool RecordsStore::reachable() const {
    QSqlQuery query(database());
    return query.exec("SELECT 1") && query.next();
}

std::int64_t RecordsStore::append(const CalibrationRecord& record) {
    QSqlQuery query(database());
    query.prepare(
        "INSERT INTO calibration_records (kind, recorded_at, station, program, laboratory, "
        "device_type, serial_number, sensor_id, found_identity, found_image, sent_identity, "
        "sent_image, table_text, restored_from) "
        "VALUES (:kind, :recorded_at, :station, :program, :laboratory, :device_type, "
        ":serial_number, :sensor_id, :found_identity, :found_image, :sent_identity, "
        ":sent_image, :table_text, :restored_from) RETURNING id");
    query.bindValue(":kind", QString::fromStdString(recordKindName(record.kind)));
    query.bindValue(":recorded_at", utcNowText());
    query.bindValue(":station", station_);
    query.bindValue(":program", program_);
    query.bindValue(":laboratory",
                    record.laboratory ? QVariant(qlonglong(*record.laboratory)) : nullInteger());
    query.bindValue(":device_type", qlonglong(record.deviceType));
    query.bindValue(":serial_number", qlonglong(record.serialNumber));
    query.bindValue(":sensor_id", blobOf(record.sensorId));
    query.bindValue(":found_identity", blobOf(record.foundIdentity.bytes()));
    query.bindValue(":found_image", optionalBlob(record.foundImage));
    query.bindValue(":sent_identity", optionalBlob(record.sentIdentity));
    query.bindValue(":sent_image", optionalBlob(record.sentImage));
    query.bindValue(":table_text", blobOf(record.tableText));
    query.bindValue(":restored_from",
                    record.restoredFrom ? QVariant(qlonglong(*record.restoredFrom)) : nullInteger());
    if (!query.exec() || !query.next()) fail("cannot be written", query.lastError().text());
    const std::int64_t id = query.value(0).toLongLong();
    // SQLite ends the statement, and with it the write, only once it is reset.
    query.finish();
    return id;
}

void RecordsStore::appendOutcome(std::int64_t recordId, WriteOutcome outcome) {
    QSqlQuery query(database());
    query.prepare(
        "INSERT INTO write_outcomes (record_id, recorded_at, outcome) "
        "VALUES (:record_id, :recorded_at, :outcome)");
    query.bindValue(":record_id", qlonglong(recordId));
    query.bindValue(":recorded_at", utcNowText());
    query.bindValue(":outcome", QString::fromStdString(writeOutcomeName(outcome)));
    if (!query.exec()) fail("cannot be written", query.lastError().text());
}

void RecordsStore::appendLoginAttempt(std::uint16_t laboratory, bool accepted) {
    QSqlQuery query(database());
    query.prepare(
        "INSERT INTO login_attempts (recorded_at, station, program, laboratory, accepted) "
        "VALUES (:recorded_at, :station, :program, :laboratory, :accepted)");
    query.bindValue(":recorded_at", utcNowText());
    query.bindValue(":station", station_);
    query.bindValue(":program", program_);
    query.bindValue(":laboratory", qlonglong(laboratory));
    query.bindValue(":accepted", qlonglong(accepted ? 1 : 0));
    if (!query.exec()) fail("cannot be written", query.lastError().text());
}

std::vector<CalibrationRecord> RecordsStore::history(std::optional<std::int32_t> serialNumber) const {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    const QString select = QStringLiteral("SELECT %1 FROM calibration_records r ").arg(RECORD_COLUMNS);
    if (serialNumber) {
        query.prepare(select + "WHERE r.serial_number = :serial ORDER BY r.id DESC");
        query.bindValue(":serial", qlonglong(*serialNumber));
    } else {
        query.prepare(select + "ORDER BY r.id DESC");
    }
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    std::vector<CalibrationRecord> records;
    while (query.next()) records.push_back(recordFromRow(query));
    return records;
}

std::optional<CalibrationRecord> RecordsStore::record(std::int64_t id) const {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM calibration_records r WHERE r.id = :id")
                      .arg(RECORD_COLUMNS));
    query.bindValue(":id", qlonglong(id));
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    if (!query.next()) return std::nullopt;
    return recordFromRow(query);
}

std::vector<RecordedLoginAttempt> RecordsStore::loginAttempts() const {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec("SELECT id, recorded_at, station, program, laboratory, accepted "
                    "FROM login_attempts ORDER BY id DESC"))
        fail("cannot be read", query.lastError().text());
    std::vector<RecordedLoginAttempt> attempts;
    while (query.next()) {
        RecordedLoginAttempt attempt;
        attempt.id = query.value(0).toLongLong();
        attempt.time = timeFromText(query.value(1).toString());
        attempt.station = query.value(2).toString();
        attempt.program = query.value(3).toString();
        attempt.laboratory = static_cast<std::uint16_t>(query.value(4).toUInt());
        attempt.accepted = query.value(5).toLongLong() != 0;
        attempts.push_back(attempt);
    }
    return attempts;
}

int RecordsStore::refusedLoginsSince(std::uint16_t laboratory, const QDateTime& since) const {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // recorded_at is UTC text of one fixed width, so text order is time order.
    query.prepare(
        "SELECT COUNT(*) FROM login_attempts "
        "WHERE laboratory = :laboratory AND accepted = 0 AND recorded_at >= :since");
    query.bindValue(":laboratory", qlonglong(laboratory));
    query.bindValue(":since", since.toUTC().toString(Qt::ISODateWithMs));
    if (!query.exec() || !query.next()) fail("cannot be read", query.lastError().text());
    return query.value(0).toInt();
}

}  // namespace kaldra
