#include "records/records_store.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "records/outcome_journal.h"
#include "records/records_chain.h"
#include "records/records_schema.h"
#include "records/sql_images_checksum.h"
#include "records/sqlite_query.h"
#include "records/statement_bound.h"
#include "records/stored_time.h"

namespace kaldra {

namespace {

// Long enough for another station's write to finish, short enough that an
// operator is not left waiting on a store that is stuck.
constexpr qint64 BUSY_TIMEOUT_MS = 10000;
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

template <std::size_t N>
QByteArray blobOf(const std::array<std::uint8_t, N>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(N));
}

QByteArray blobOf(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A null of the column's type, so PostgreSQL gets a typed parameter.
QVariant nullBlob() {
    return QVariant(QMetaType::fromType<QByteArray>());
}
QVariant nullInteger() {
    return QVariant(QMetaType::fromType<qlonglong>());
}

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

// What a listing shows of a record, at these places in every row read; the
// outcome and its time are those of the record's first outcome row.
QString listedColumns(const QString& outcome, const QString& outcomeTime) {
    return QStringLiteral(
               "r.id, r.kind, r.recorded_at, r.station, r.program, r.laboratory, r.device_type, "
               "r.serial_number, r.sensor_id, r.restored_from, %1, %2, "
               "r.customer, r.order_number, r.operator_name, r.reference_overdue, r.conditions")
        .arg(outcome, outcomeTime);
}
constexpr int LISTED_COLUMN_COUNT = 17;

QString firstOutcome(const char* column) {
    return QStringLiteral(
               "(SELECT o.%1 FROM write_outcomes o WHERE o.record_id = r.id ORDER BY o.id LIMIT 1)")
        .arg(QLatin1String(column));
}

// The listed columns, each outcome column looked up on its own: for reading a
// record or a few.
const QString LISTED_COLUMNS = listedColumns(firstOutcome("outcome"), firstOutcome("recorded_at"));

// SQLite looks up the two outcome columns of a listing's every row faster as
// one joined row: the record's first outcome is found in the index of
// outcomes by record alone, and read once.
const QString JOINED_OUTCOME_COLUMNS = listedColumns("o.outcome", "o.recorded_at");
constexpr const char* FIRST_OUTCOME_JOIN =
    "LEFT JOIN write_outcomes o ON o.id = "
    "(SELECT MIN(f.id) FROM write_outcomes f WHERE f.record_id = r.id) ";

// A whole record: the listed columns, then the images, identities and table.
const QString RECORD_COLUMNS =
    LISTED_COLUMNS +
    ", r.found_identity, r.found_image, r.sent_identity, r.sent_image, r.table_text, "
    "r.images_sha256, r.captured_rows, r.accepted_table_doubts";

// The lock that lets one program at a time extend the chain of a shared
// server's rows; any number no other program of the server takes.
constexpr qlonglong CHAIN_LOCK_KEY = 0x4B616C647261 + 1;

QString chainedColumnList(const QList<ChainedColumn>& columns) {
    QStringList names;
    for (const ChainedColumn& column : columns) names << QString::fromLatin1(column.name);
    return names.join(", ");
}

QVariant nullText() {
    return QVariant(QMetaType::fromType<QString>());
}

QVariant textOrNull(const std::string& utf8, bool present) {
    return present ? QVariant(QString::fromStdString(utf8)) : nullText();
}

// The details a write keeps; a read or a restore keeps none, nor does a
// write made without any (such a row is hashed as older programs hashed it).
QList<QVariant> detailValues(const CalibrationRecord& record) {
    const bool write = record.kind == RecordKind::Write && record.details != CalibrationDetails{};
    const CalibrationDetails& details = record.details;
    return {
        textOrNull(details.customer, write),
        textOrNull(details.order, write),
        textOrNull(details.operatorName, write),
        write ? QVariant(qlonglong(details.referenceOverdue ? 1 : 0)) : nullInteger(),
        write && details.conditions
            ? QVariant(QString::fromUtf8(conditionsJson(*details.conditions)))
            : nullText(),
        write && !details.capturedRows.empty()
            ? QVariant(QString::fromUtf8(capturedRowsJson(details.capturedRows)))
            : nullText(),
        textOrNull(details.acceptedTableDoubts, write && !details.acceptedTableDoubts.empty()),
    };
}

// Certificate numbers are checked by their code over the telephone: letters
// that are easily confused (I, L, O, U) are left out.
constexpr char CODE_ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int CODE_LENGTH = 12;

QString verificationCodeOf(const QString& number, const QString& recordHash,
                           const QString& issuedAt) {
    const QByteArray digest = QCryptographicHash::hash(
        (number + '\n' + recordHash + '\n' + issuedAt).toUtf8(), QCryptographicHash::Sha256);
    QString code;
    for (int i = 0; i < CODE_LENGTH; ++i) {
        if (i > 0 && i % 4 == 0) code += '-';
        code += QChar::fromLatin1(CODE_ALPHABET[static_cast<unsigned char>(digest[i]) % 32]);
    }
    return code;
}

// "7kq2 m9xd-4hta" as the code is printed: "7KQ2-M9XD-4HTA".
QString normalisedCode(const QString& typed) {
    QString plain;
    for (const QChar c : typed.toUpper())
        if (c.isLetterOrNumber()) plain += c;
    QString code;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (i > 0 && i % 4 == 0) code += '-';
        code += plain[i];
    }
    return code;
}

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool sqliteFileExists(const RecordsLocation& location) {
    return location.engine == RecordsLocation::Engine::SQLite && QFile::exists(location.sqliteFile);
}

}  // namespace

// A write in progress: on SQLite it holds the database's write lock, on a
// server the chain's lock, so rows are chained one program at a time.
// Rolled back unless committed.
class RecordsStore::Transaction {
public:
    explicit Transaction(const RecordsStore& store) : store_(store) {
        if (store_.inTransaction_) return;  // joins the one open
        QSqlQuery query(store_.database());
        const bool sqlite = store_.location_.engine == RecordsLocation::Engine::SQLite;
        if (!query.exec(sqlite ? "BEGIN IMMEDIATE" : "BEGIN"))
            store_.fail("cannot be written", query.lastError().text());
        open_ = true;
        store_.inTransaction_ = true;
        if (sqlite) return;
        query.prepare("SELECT pg_advisory_xact_lock(:key)");
        query.bindValue(":key", CHAIN_LOCK_KEY);
        if (!query.exec()) store_.fail("cannot be written", query.lastError().text());
    }
    ~Transaction() {
        if (!open_) return;
        QSqlQuery(store_.database()).exec("ROLLBACK");
        store_.inTransaction_ = false;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit() {
        if (!open_) return;
        QSqlQuery query(store_.database());
        if (!query.exec("COMMIT")) store_.fail("cannot be written", query.lastError().text());
        open_ = false;
        store_.inTransaction_ = false;
    }

private:
    const RecordsStore& store_;
    bool open_ = false;
};

RecordsStore::RecordsStore(const RecordsLocation& location, const QString& program,
                           const RecordsAccess& access)
    : location_(location),
      program_(program),
      station_(QSysInfo::machineHostName()),
      access_(access) {
    if (location_.engine == RecordsLocation::Engine::SQLite) {
        const QString why = whyNotAStoreFile(location_.sqliteFile);
        if (!why.isEmpty()) fail("cannot be opened", why);
        if (!sqliteFileExists(location_)) refuseToMakeUnlessAsked();
    } else {
        watch_ = std::make_unique<StatementWatch>(access_.statementBound);
    }
    if (access_.mode == RecordsAccess::Mode::ReadOnly) takeInJournalWhenWritable();
    open();
    prepareSchema();
    if (access_.mode == RecordsAccess::Mode::ReadOnly) return;
    checkFile();
    takeInJournal();
}

RecordsStore::~RecordsStore() {
    close();
}

// Opening a SQLite file that is not there makes it. Only a program that is
// about to add records may do so; a mistyped name given to one that only
// looks at them would otherwise leave an empty store behind and show nothing.
void RecordsStore::refuseToMakeUnlessAsked() const {
    if (access_.mode == RecordsAccess::Mode::ReadWrite && access_.makeWhenMissing) return;
    throw NoRecordsStoreError(
        QStringLiteral("no records store at %1").arg(displayName()).toStdString());
}

void RecordsStore::open() {
    connectionName_ = newConnectionName();
    const bool sqlite = location_.engine == RecordsLocation::Engine::SQLite;
    const bool readOnly = access_.mode == RecordsAccess::Mode::ReadOnly;
    const QString driver = sqlite ? "QSQLITE" : "QPSQL";
    if (!QSqlDatabase::isDriverAvailable(driver))
        fail("cannot be opened",
             QStringLiteral("the Qt SQL driver %1 is not installed").arg(driver));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName_);
    if (sqlite) {
        db.setDatabaseName(location_.sqliteFile);
        const qint64 busyTimeoutMs =
            std::min<qint64>(BUSY_TIMEOUT_MS, access_.statementBound.count());
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs);
        if (readOnly) options += ";QSQLITE_OPEN_READONLY";
        db.setConnectOptions(options);
    } else {
        db.setHostName(location_.host);
        db.setPort(location_.port);
        db.setDatabaseName(location_.databaseName);
        if (!location_.user.isEmpty()) db.setUserName(location_.user);
        // Keepalives and a user timeout end the wait on a server whose
        // computer or network path went away.
        const int boundS = std::max<int>(1, int(access_.statementBound.count() / 1000));
        db.setConnectOptions(QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=%2;"
                                            "keepalives_interval=2;keepalives_count=3;"
                                            "tcp_user_timeout=%3")
                                 .arg(std::min(CONNECT_TIMEOUT_S, std::max(1, boundS / 2)))
                                 .arg(std::max(1, boundS / 2))
                                 .arg(access_.statementBound.count()));
    }
    if (!db.open()) fail("cannot be opened", db.lastError().text());
    if (sqlite && readOnly && !readableInPlace(db)) openImmutable(db);
    sqliteChecksum_ = sqlite && addImagesChecksumFunction(database());
    QString error;
    if (sqlite)
        error = readOnly ? QString() : useWriteAheadLog(db);
    else
        error = keepServerNoticesQuiet(db, int(access_.statementBound.count()));
    if (!error.isEmpty()) fail("cannot be opened", error);
}

// A reader of a store in the write-ahead log mode needs the log's index file
// beside it; in a folder the reader may not write, where the last writer
// has taken the log away, there is none to use.
bool RecordsStore::readableInPlace(QSqlDatabase& db) const {
    QSqlQuery query(db);
    return query.exec("SELECT COUNT(*) FROM sqlite_master") && query.next();
}

// With no log beside it, the file holds every record, and no writer is at work
// (a writer would have made the log): read as it lies.
void RecordsStore::openImmutable(QSqlDatabase& db) const {
    if (QFile::exists(location_.sqliteFile + "-wal")) return;
    db.close();
    db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(location_.sqliteFile).absoluteFilePath())
                           .toString(QUrl::FullyEncoded) +
                       "?immutable=1");
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    if (!db.open()) fail("cannot be opened", db.lastError().text());
}

void RecordsStore::close() {
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

void RecordsStore::reconnect() {
    close();
    open();
}

QSqlDatabase RecordsStore::database() const {
    return QSqlDatabase::database(connectionName_, false);
}

void RecordsStore::fail(const QString& what, const QString& reason) const {
    QString why = reason.trimmed();
    if (why.isEmpty()) why = "unknown reason";
    throw RecordsError(
        QStringLiteral("Records store %1 %2: %3").arg(displayName(), what, why).toStdString());
}

QString RecordsStore::journalKey() const {
    if (location_.engine == RecordsLocation::Engine::SQLite)
        return QFileInfo(location_.sqliteFile).absoluteFilePath();
    return displayName();
}

// A store whose schema is current is only read: a reader needs no right to
// create tables or take the upgrade lock. An older one is upgraded first,
// which needs write access.
void RecordsStore::prepareSchema() {
    const BoundedStatements bound(watch_.get(), database());
    QSqlDatabase db = database();
    if (storedSchemaVersion(db) == RECORDS_SCHEMA_VERSION) {
        if (access_.mode == RecordsAccess::Mode::ReadWrite) addListingIndexes();
        return;
    }
    if (access_.mode == RecordsAccess::Mode::ReadOnly) {
        const std::optional<int> version = storedSchemaVersion(db);
        if (!version) {
            // No tables yet (a database made for the records, not used so
            // far): made as a writer makes them, when this account may.
            const QString readError = db.lastError().text();
            try {
                close();
                access_.mode = RecordsAccess::Mode::ReadWrite;
                open();
            } catch (const RecordsError&) {
                fail("cannot be read", readError);
            }
            QSqlDatabase writable = database();
            if (const QString error = upgradeSchema(writable, location_.engine); !error.isEmpty())
                fail("cannot be read", readError);
            return;
        }
        if (*version > RECORDS_SCHEMA_VERSION) {
            // upgradeSchema would say so; reading such a store needs no write access either.
            fail("cannot be read",
                 QStringLiteral("it was made by a newer Kaldra (schema version %1; this program "
                                "knows versions up to %2)")
                     .arg(*version)
                     .arg(RECORDS_SCHEMA_VERSION));
        }
        close();
        access_.mode = RecordsAccess::Mode::ReadWrite;
        open();
    }
    QSqlDatabase writable = database();
    const QString error = upgradeSchema(writable, location_.engine);
    if (!error.isEmpty()) fail("cannot be prepared", error);
}

// A writer of a current store that lacks the listings' indexes (made by a
// program that did not know them) adds them. A station whose role may only
// add and read rows cannot: its listings work all the same, only slower,
// until `kaldra-cli records-init` is run as the tables' owner.
void RecordsStore::addListingIndexes() {
    QSqlDatabase db = database();
    if (hasListingIndexes(db, location_.engine)) return;
    upgradeSchema(db, location_.engine);
}

// A quick check of the file's pages at every open for writing: a damaged
// store is still read, but nothing more is added to it.
void RecordsStore::checkFile() {
    if (location_.engine != RecordsLocation::Engine::SQLite) return;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec("PRAGMA quick_check")) {
        damage_ = query.lastError().text();
        return;
    }
    QStringList problems;
    while (query.next()) problems << query.value(0).toString();
    if (query.lastError().isValid()) problems << query.lastError().text();
    if (problems != QStringList{"ok"}) damage_ = problems.mid(0, 3).join("; ");
}

void RecordsStore::refuseWhenDamaged() const {
    if (!damage_.isEmpty())
        fail("is damaged, so nothing more is added to it",
             damage_ + " (keep the file for the administrator; restore it from a backup)");
}

// Outcomes this station could not store when their writes ended go in now,
// with the times they were kept with.
void RecordsStore::takeInJournal() {
    if (access_.outcomeJournal.isEmpty() || !damage_.isEmpty()) return;
    const OutcomeJournal journal(access_.outcomeJournal);
    std::vector<std::int64_t> stored;
    try {
        for (const JournalledOutcome& entry : journal.entriesFor(journalKey())) {
            if (!record(entry.recordId)) continue;
            if (!hasOutcome(entry.recordId))
                appendOutcome(entry.recordId, entry.outcome, entry.time);
            stored.push_back(entry.recordId);
        }
    } catch (const RecordsError&) {
        // What could not go in waits for the next open.
    }
    if (!stored.empty()) journal.remove(journalKey(), stored);
}

// A reader who may also write (the station's own operator running history)
// takes the journal's outcomes in on the way; for one who may not, they stay
// pending.
void RecordsStore::takeInJournalWhenWritable() const {
    if (access_.outcomeJournal.isEmpty() ||
        OutcomeJournal(access_.outcomeJournal).entriesFor(journalKey()).empty())
        return;
    RecordsAccess writer = access_;
    writer.mode = RecordsAccess::Mode::ReadWrite;
    try {
        RecordsStore(location_, program_, writer);
    } catch (const RecordsError&) {
    }
}

namespace {

// The journal's outcome for a write or restore that has none stored yet.
void markPendingFrom(const std::vector<JournalledOutcome>& pending, CalibrationRecord& record) {
    if (record.kind == RecordKind::Read || record.outcome) return;
    for (const JournalledOutcome& entry : pending)
        if (entry.recordId == record.id) {
            record.outcome = entry.outcome;
            record.outcomeTime = entry.time;
            record.outcomePending = true;
        }
}

}  // namespace

std::vector<JournalledOutcome> RecordsStore::pendingOutcomes() const {
    if (access_.outcomeJournal.isEmpty()) return {};
    return OutcomeJournal(access_.outcomeJournal).entriesFor(journalKey());
}

void RecordsStore::markPending(std::vector<CalibrationRecord>& records) const {
    const std::vector<JournalledOutcome> pending = pendingOutcomes();
    if (pending.empty()) return;
    for (CalibrationRecord& record : records) markPendingFrom(pending, record);
}

int RecordsStore::schemaVersion() const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlDatabase db = database();
    const std::optional<int> version = storedSchemaVersion(db);
    if (!version) fail("cannot be read", db.lastError().text());
    return *version;
}

bool RecordsStore::reachable() const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    return query.exec("SELECT 1") && query.next();
}

QString RecordsStore::lastHash(const QString& table) const {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT row_hash FROM %1 ORDER BY id DESC LIMIT 1").arg(table)))
        fail("cannot be written", query.lastError().text());
    const QString hash = query.next() ? query.value(0).toString() : QString();
    if (query.lastError().isValid()) fail("cannot be written", query.lastError().text());
    return hash;
}

std::int64_t RecordsStore::append(const CalibrationRecord& record) {
    refuseWhenDamaged();
    const BoundedStatements bound(watch_.get(), database());
    const QVariant foundImage = optionalBlob(record.foundImage);
    const QVariant sentImage = optionalBlob(record.sentImage);
    const QList<QVariant> values = {
        QString::fromStdString(recordKindName(record.kind)),
        utcNowText(),
        station_,
        program_,
        record.laboratory ? QVariant(qlonglong(*record.laboratory)) : nullInteger(),
        qlonglong(record.deviceType),
        qlonglong(record.serialNumber),
        blobOf(record.sensorId),
        blobOf(record.foundIdentity.bytes()),
        foundImage,
        optionalBlob(record.sentIdentity),
        sentImage,
        blobOf(record.tableText),
        record.restoredFrom ? QVariant(qlonglong(*record.restoredFrom)) : nullInteger(),
        imagesChecksum(foundImage, sentImage),
    };
    Transaction transaction(*this);
    const std::int64_t id =
        insertChained("calibration_records", recordChainColumns(), values + detailValues(record));
    transaction.commit();
    return id;
}

// Within a transaction, so that no other program chains a row in between.
std::int64_t RecordsStore::insertChained(const QString& table, const QList<ChainedColumn>& columns,
                                         const QList<QVariant>& values) {
    const QString hash = chainedHash(lastHash(table), canonicalContent(columns, values));
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("INSERT INTO %1 (%2, row_hash) VALUES (%3?) RETURNING id")
            .arg(table, chainedColumnList(columns), QString("?, ").repeated(columns.size())));
    for (const QVariant& value : values) query.addBindValue(value);
    query.addBindValue(hash);
    if (!query.exec() || !query.next()) fail("cannot be written", query.lastError().text());
    const std::int64_t id = query.value(0).toLongLong();
    // SQLite ends the statement, and with it the write, only once it is reset.
    query.finish();
    return id;
}

void RecordsStore::appendOutcome(std::int64_t recordId, WriteOutcome outcome,
                                 const QDateTime& time) {
    refuseWhenDamaged();
    const BoundedStatements bound(watch_.get(), database());
    const QList<QVariant> values = {
        qlonglong(recordId),
        time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : utcNowText(),
        QString::fromStdString(writeOutcomeName(outcome)),
    };
    Transaction transaction(*this);
    insertChained("write_outcomes", outcomeChainColumns(), values);
    transaction.commit();
}

void RecordsStore::appendTogether(const std::function<void()>& appends) {
    refuseWhenDamaged();
    const BoundedStatements bound(watch_.get(), database());
    Transaction transaction(*this);
    appends();
    transaction.commit();
}

bool RecordsStore::hasOutcome(std::int64_t recordId) const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare("SELECT 1 FROM write_outcomes WHERE record_id = :id LIMIT 1");
    query.bindValue(":id", qlonglong(recordId));
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    const bool found = query.next();
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    return found;
}

void RecordsStore::appendLoginAttempt(std::uint16_t laboratory, bool accepted) {
    const BoundedStatements bound(watch_.get(), database());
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

// What the row read before held, as stored and as read, for the next row
// that holds the same: the records of a store come from a few stations and
// programs, and the writes of a laboratory run under the same profile
// (their conditions) for long stretches.
struct RowBefore {
    std::string station, program, conditionsText;
    QString stationRead, programRead;
    std::optional<CalibrationConditions> conditions;
};

namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// `text` as read: the one read before when the bytes are the same.
const QString& textOf(std::string_view text, std::string& bytesBefore, QString& readBefore) {
    if (text != bytesBefore || readBefore.isNull()) {
        bytesBefore.assign(text);
        readBefore = fromUtf8(text);
    }
    return readBefore;
}

std::optional<CalibrationConditions> conditionsOf(std::string_view text, RowBefore& before) {
    if (text != before.conditionsText || !before.conditions) {
        before.conditionsText.assign(text);
        before.conditions = conditionsFromJson(QByteArray(text.data(), qsizetype(text.size())));
    }
    return before.conditions;
}

// A QSqlQuery's row as listedFromRow reads it (as it reads a SqliteQuery's):
// texts as UTF-8 bytes and blobs, which stay valid as long as this view.
class QtRow {
public:
    explicit QtRow(const QSqlQuery& query) : query_(query) {}
    bool isNull(int column) const { return query_.value(column).isNull(); }
    std::int64_t integer(int column) const { return query_.value(column).toLongLong(); }
    std::string_view text(int column) const {
        return held(column, query_.value(column).toString().toUtf8());
    }
    std::string_view blob(int column) const {
        return held(column, query_.value(column).toByteArray());
    }

private:
    std::string_view held(int column, const QByteArray& bytes) const {
        QByteArray& kept = held_.at(std::size_t(column));
        kept = bytes;
        return std::string_view(kept.constData(), std::size_t(kept.size()));
    }

    const QSqlQuery& query_;
    // More than the columns of any row the store reads.
    mutable std::array<QByteArray, 32> held_;
};

}  // namespace

// A kind or an outcome the program does not know is damage, never a read.
template <typename Row>
void RecordsStore::listedFromRow(const Row& row, CalibrationRecord& record,
                                 RowBefore& before) const {
    record.id = row.integer(0);
    const std::string kind(row.text(1));
    const std::optional<RecordKind> knownKind = recordKindFromName(kind);
    if (!knownKind)
        fail("is damaged", QStringLiteral("record %1 has the unknown kind \"%2\"")
                               .arg(record.id)
                               .arg(QString::fromStdString(kind)));
    record.kind = *knownKind;
    record.time = timeFromText(row.text(2));
    record.station = textOf(row.text(3), before.station, before.stationRead);
    record.program = textOf(row.text(4), before.program, before.programRead);
    record.laboratory.reset();
    if (!row.isNull(5)) record.laboratory = static_cast<std::uint16_t>(row.integer(5));
    record.deviceType = static_cast<std::uint16_t>(row.integer(6));
    record.serialNumber = static_cast<std::int32_t>(row.integer(7));
    record.sensorId.assign(row.blob(8));
    record.restoredFrom.reset();
    if (!row.isNull(9)) record.restoredFrom = row.integer(9);
    record.outcome.reset();
    record.outcomePending = false;
    if (!row.isNull(10)) {
        const std::string outcome(row.text(10));
        record.outcome = writeOutcomeFromName(outcome);
        if (!record.outcome)
            fail("is damaged", QStringLiteral("the outcome of record %1 is the unknown \"%2\"")
                                   .arg(record.id)
                                   .arg(QString::fromStdString(outcome)));
    }
    record.outcomeTime = row.isNull(11) ? QDateTime() : timeFromText(row.text(11));
    CalibrationDetails& details = record.details;
    details.customer.assign(row.text(12));
    details.order.assign(row.text(13));
    details.operatorName.assign(row.text(14));
    details.referenceOverdue = row.integer(15) != 0;
    details.conditions.reset();
    details.capturedRows.clear();
    if (!row.isNull(16)) {
        details.conditions = conditionsOf(row.text(16), before);
        if (!details.conditions)
            fail("is damaged",
                 QStringLiteral("the calibration conditions of record %1 cannot be read")
                     .arg(record.id));
    }
}

CalibrationRecord RecordsStore::recordFromRow(const QSqlQuery& row, RowBefore& before) const {
    CalibrationRecord record;
    listedFromRow(QtRow(row), record, before);
    constexpr int at = LISTED_COLUMN_COUNT;
    record.foundIdentity = layoutOf<IdentityRecord>(row.value(at)).value_or(IdentityRecord());
    record.foundImage = layoutOf<CalibrationImage>(row.value(at + 1));
    record.sentIdentity = layoutOf<IdentityRecord>(row.value(at + 2));
    record.sentImage = layoutOf<CalibrationImage>(row.value(at + 3));
    record.tableText = bytesOf(row.value(at + 4));
    record.imagesIntact =
        row.value(at + 5).toString() == imagesChecksum(row.value(at + 1), row.value(at + 3));
    if (!row.value(at + 6).isNull()) {
        const std::optional<std::vector<CapturedRow>> captured =
            capturedRowsFromJson(row.value(at + 6).toString().toUtf8());
        if (!captured)
            fail("is damaged",
                 QStringLiteral("the captured rows of record %1 cannot be read").arg(record.id));
        record.details.capturedRows = *captured;
    }
    record.details.acceptedTableDoubts = row.value(at + 7).toString().toStdString();
    return record;
}

// Every row, or an error: a read that stops early is never taken for the end.
std::vector<CalibrationRecord> RecordsStore::records(QSqlQuery& query) const {
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    std::vector<CalibrationRecord> found;
    RowBefore before;
    while (query.next()) found.push_back(recordFromRow(query, before));
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    markPending(found);
    return found;
}

std::vector<CalibrationRecord> RecordsStore::history(
    std::optional<std::int32_t> serialNumber) const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    const QString select =
        QStringLiteral("SELECT %1 FROM calibration_records r ").arg(RECORD_COLUMNS);
    if (serialNumber) {
        query.prepare(select + "WHERE r.serial_number = :serial ORDER BY r.id DESC");
        query.bindValue(":serial", qlonglong(*serialNumber));
    } else {
        query.prepare(select + "ORDER BY r.id DESC");
    }
    return records(query);
}

std::optional<CalibrationRecord> RecordsStore::record(std::int64_t id) const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM calibration_records r WHERE r.id = :id")
                      .arg(RECORD_COLUMNS));
    query.bindValue(":id", qlonglong(id));
    std::vector<CalibrationRecord> found = records(query);
    if (found.empty()) return std::nullopt;
    return found.front();
}

// recorded_at is UTC text of one fixed width, so text order is time order.
QString RecordsStore::listingSql(const HistoryFilter& filter) const {
    const QString intact = imagesIntactSql(location_.engine, sqliteChecksum_);
    // Without the engine's check the program checks the images itself.
    const QString checked =
        intact.isEmpty() ? "r.images_sha256, r.found_image, r.sent_image" : intact;
    QStringList conditions;
    if (filter.serialNumber) conditions << "r.serial_number = :serial";
    if (filter.kind) conditions << "r.kind = :kind";
    if (filter.from.isValid()) conditions << "r.recorded_at >= :from";
    if (filter.until.isValid()) conditions << "r.recorded_at < :until";
    if (filter.olderThan) conditions << "r.id < :older";
    const bool sqlite = location_.engine == RecordsLocation::Engine::SQLite;
    QString sql = QStringLiteral(
                      "SELECT %1, CASE WHEN r.found_image IS NULL THEN 0 ELSE 1 END, "
                      "CASE WHEN r.sent_image IS NULL THEN 0 ELSE 1 END, "
                      "CASE WHEN COALESCE(LENGTH(r.table_text), 0) > 0 THEN 1 ELSE 0 END, %2 "
                      "FROM calibration_records r %3")
                      .arg(sqlite ? JOINED_OUTCOME_COLUMNS : LISTED_COLUMNS, checked,
                           sqlite ? FIRST_OUTCOME_JOIN : "");
    if (!conditions.isEmpty()) sql += "WHERE " + conditions.join(" AND ") + ' ';
    sql += "ORDER BY r.id DESC";
    if (filter.limit) sql += " LIMIT :limit";
    return sql;
}

namespace {

// The filter's values, by their names in listingSql().
std::vector<std::pair<const char*, QVariant>> filterValues(const HistoryFilter& filter) {
    std::vector<std::pair<const char*, QVariant>> values;
    if (filter.serialNumber) values.emplace_back(":serial", qlonglong(*filter.serialNumber));
    if (filter.kind)
        values.emplace_back(":kind", QString::fromStdString(recordKindName(*filter.kind)));
    if (filter.from.isValid())
        values.emplace_back(":from", filter.from.toUTC().toString(Qt::ISODateWithMs));
    if (filter.until.isValid())
        values.emplace_back(":until", filter.until.toUTC().toString(Qt::ISODateWithMs));
    if (filter.olderThan) values.emplace_back(":older", qlonglong(*filter.olderThan));
    if (filter.limit)
        values.emplace_back(":limit", qlonglong(std::max<std::int64_t>(0, *filter.limit)));
    return values;
}

}  // namespace

// The columns of a listing's row that follow the listed ones (listingSql()).
template <typename Row>
void RecordsStore::listedRow(const Row& row, ListedRecord& listed, RowBefore& before,
                             bool checkedByEngine) const {
    listedFromRow(row, listed.record, before);
    constexpr int at = LISTED_COLUMN_COUNT;
    listed.holdsFoundImage = row.integer(at) != 0;
    listed.holdsSentImage = row.integer(at + 1) != 0;
    listed.holdsTableText = row.integer(at + 2) != 0;
    if (checkedByEngine) {
        listed.record.imagesIntact = row.integer(at + 3) != 0;
        return;
    }
    const auto image = [&](int column) -> StoredImage {
        if (row.isNull(column)) return std::nullopt;
        return row.blob(column);
    };
    listed.record.imagesIntact =
        imagesMatchChecksum(row.text(at + 3), image(at + 4), image(at + 5));
}

// SQLite's own interface reads a listing's many rows without the Qt driver's
// QVariant for each value: false when it cannot be reached.
template <typename Visit>
bool RecordsStore::listThroughSqlite(const HistoryFilter& filter, Visit visit) const {
    if (location_.engine != RecordsLocation::Engine::SQLite) return false;
    SqliteQuery query(database());
    if (!query.usable()) return false;
    if (!query.prepare(listingSql(filter))) fail("cannot be read", query.error());
    for (const auto& [name, value] : filterValues(filter)) {
        const bool taken = value.typeId() == QMetaType::QString
                               ? query.bind(name, value.toString())
                               : query.bind(name, value.toLongLong());
        if (!taken) fail("cannot be read", query.error());
    }
    while (query.next()) visit(query);
    if (!query.error().isEmpty()) fail("cannot be read", query.error());
    return true;
}

template <typename Visit>
void RecordsStore::listThroughQt(const HistoryFilter& filter, Visit visit) const {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(listingSql(filter));
    for (const auto& [name, value] : filterValues(filter)) query.bindValue(name, value);
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    while (query.next()) visit(QtRow(query));
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
}

void RecordsStore::listHistory(const HistoryFilter& filter,
                               const std::function<void(const ListedRecord&)>& each) const {
    const std::vector<JournalledOutcome> pending = pendingOutcomes();
    const BoundedStatements bound(watch_.get(), database());
    const bool checkedByEngine = !imagesIntactSql(location_.engine, sqliteChecksum_).isEmpty();
    ListedRecord listed;
    RowBefore before;
    const auto visit = [&](const auto& row) {
        listedRow(row, listed, before, checkedByEngine);
        markPendingFrom(pending, listed.record);
        each(listed);
    };
    if (!listThroughSqlite(filter, visit)) listThroughQt(filter, visit);
}

std::vector<RecordedLoginAttempt> RecordsStore::loginAttempts() const {
    const BoundedStatements bound(watch_.get(), database());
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
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    return attempts;
}

int RecordsStore::refusedLoginsSince(std::uint16_t laboratory, const QDateTime& since) const {
    const BoundedStatements bound(watch_.get(), database());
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

namespace kaldra {

namespace {

constexpr const char* CERTIFICATE_COLUMNS = "record_id, number, issued_at, verification_code";

CertificateNumber certificateFromRow(const QSqlQuery& row) {
    return {row.value(0).toLongLong(), row.value(1).toString(),
            timeFromText(row.value(2).toString()), row.value(3).toString()};
}

}  // namespace

std::optional<CertificateNumber> RecordsStore::certificateWhere(const QString& condition,
                                                                const QVariant& value) const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM certificate_numbers WHERE %2 = :value")
                      .arg(CERTIFICATE_COLUMNS, condition));
    query.bindValue(":value", value);
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    std::optional<CertificateNumber> found;
    if (query.next()) found = certificateFromRow(query);
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    return found;
}

std::optional<CertificateNumber> RecordsStore::certificateNumberOf(std::int64_t recordId) const {
    return certificateWhere("record_id", qlonglong(recordId));
}

std::optional<CertificateNumber> RecordsStore::certificateWithCode(const QString& code) const {
    return certificateWhere("verification_code", normalisedCode(code));
}

CertificateNumber RecordsStore::certificateNumber(std::int64_t recordId, const QString& prefix) {
    refuseWhenDamaged();
    const BoundedStatements bound(watch_.get(), database());
    Transaction transaction(*this);
    // Asked again under the lock: another program may have given it meanwhile.
    if (std::optional<CertificateNumber> given = certificateNumberOf(recordId)) return *given;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(
        "SELECT COALESCE(MAX(sequence), 0) + 1, "
        "(SELECT row_hash FROM calibration_records WHERE id = :id) FROM certificate_numbers");
    query.bindValue(":id", qlonglong(recordId));
    if (!query.exec() || !query.next()) fail("cannot be read", query.lastError().text());
    const qlonglong sequence = query.value(0).toLongLong();
    const QString recordHash = query.value(1).toString();
    query.finish();
    const QString issuedAt = utcNowText();
    const QString number = QStringLiteral("%1-%2-%3")
                               .arg(prefix)
                               .arg(QDate::currentDate().year())
                               .arg(sequence, 6, 10, QChar('0'));
    const QString code = verificationCodeOf(number, recordHash, issuedAt);
    insertChained("certificate_numbers", certificateChainColumns(),
                  {qlonglong(recordId), sequence, number, code, issuedAt});
    transaction.commit();
    return {recordId, number, timeFromText(issuedAt), code};
}

void RecordsStore::keepIssuedFile(std::int64_t recordId, const std::optional<QString>& number,
                                  const QByteArray& fileBytes) {
    refuseWhenDamaged();
    const BoundedStatements bound(watch_.get(), database());
    Transaction transaction(*this);
    insertChained("issued_files", issuedFileChainColumns(),
                  {qlonglong(recordId), number ? QVariant(*number) : nullText(),
                   sha256Hex(fileBytes), utcNowText(), station_, program_});
    transaction.commit();
}

std::optional<IssuedFile> RecordsStore::issuedFile(const QByteArray& fileBytes) const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(
        "SELECT record_id, number, made_at, station FROM issued_files "
        "WHERE sha256 = :sha256 ORDER BY id LIMIT 1");
    query.bindValue(":sha256", sha256Hex(fileBytes));
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    std::optional<IssuedFile> found;
    if (query.next()) {
        found = IssuedFile{query.value(0).toLongLong(), std::nullopt,
                           timeFromText(query.value(2).toString()), query.value(3).toString()};
        if (!query.value(1).isNull()) found->number = query.value(1).toString();
    }
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    return found;
}

std::vector<CalibrationRecord> RecordsStore::lastVerifiedWrites() const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT %1 FROM calibration_records r WHERE r.id IN ("
                       " SELECT MAX(v.id) FROM calibration_records v"
                       " WHERE v.kind = 'write' AND (SELECT o.outcome FROM write_outcomes o"
                       "  WHERE o.record_id = v.id ORDER BY o.id LIMIT 1) = 'verified'"
                       " GROUP BY v.device_type, v.serial_number) "
                       "ORDER BY r.id DESC")
            .arg(RECORD_COLUMNS));
    return records(query);
}

}  // namespace kaldra
