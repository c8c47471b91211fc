// Opening and closing the store's connection, checking its file, preparing
// its tables, bounding its statements, and the transaction its writes run in.

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef __unix__
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "records/records_schema.h"
#include "records/records_store.h"
#include "records/records_store_internal.h"
#include "records/station_key.h"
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

// The lock that lets one program at a time extend the chain of a shared
// server's rows; any number no other program of the server takes.
constexpr qlonglong CHAIN_LOCK_KEY = 0x4B616C647261 + 1;

// SQLite would make the file itself with mode 0644 (less what the umask
// takes away), so the group could never write it; the log files it makes
// beside it later take the file's mode. The program makes the empty file
// first, with the mode the store is to have. Empty when done.
QString makeSqliteFile(const QString& path, RecordsAccess::NewFile sharing) {
#ifdef __unix__
    const bool group = sharing == RecordsAccess::NewFile::GroupWritable;
    const mode_t mode = group ? 0660 : 0664;
    const int file =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (file < 0) return errno == EEXIST ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    const bool modeSet = !group || ::fchmod(file, mode) == 0;
    const int error = errno;
    ::close(file);
    if (!modeSet) return QString::fromLocal8Bit(std::strerror(error));
#else
    (void)path;
    (void)sharing;
#endif
    return {};
}

bool sqliteFileExists(const RecordsLocation& location) {
    return location.engine == RecordsLocation::Engine::SQLite && QFile::exists(location.sqliteFile);
}

}  // namespace

RecordsStore::Transaction::Transaction(const RecordsStore& store) : store_(store) {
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

RecordsStore::Transaction::~Transaction() {
    if (!open_) return;
    QSqlQuery(store_.database()).exec("ROLLBACK");
    store_.inTransaction_ = false;
}

void RecordsStore::Transaction::commit() {
    if (!open_) return;
    QSqlQuery query(store_.database());
    if (!query.exec("COMMIT")) store_.fail("cannot be written", query.lastError().text());
    open_ = false;
    store_.inTransaction_ = false;
}

RecordsStore::RecordsStore(const RecordsLocation& location, const QString& program,
                           const RecordsAccess& access)
    : location_(location),
      program_(program),
      station_(QSysInfo::machineHostName()),
      access_(access) {
    if (location_.engine == RecordsLocation::Engine::SQLite) {
        const QString why = whyNotAStoreFile(location_.sqliteFile);
        if (!why.isEmpty()) fail("cannot be opened", why);
        if (!sqliteFileExists(location_)) {
            refuseToMakeUnlessAsked();
            if (const QString error = makeSqliteFile(location_.sqliteFile, access_.newFile);
                !error.isEmpty())
                fail("cannot be made", error);
        }
    } else {
        watch_ = std::make_unique<StatementWatch>(access_.statementBound);
    }
    if (access_.mode == RecordsAccess::Mode::ReadOnly) takeInJournalWhenWritable();
    loadStationKey();
    open();
    prepareSchema();
    readIdentity();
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
    if (watch_) watch_->clear();
    connectionName_ = newConnectionName();
    const bool sqlite = location_.engine == RecordsLocation::Engine::SQLite;
    const bool readOnly = access_.mode == RecordsAccess::Mode::ReadOnly;
    const QString driver = sqlite ? "QSQLITE" : "QPSQL";
    if (!QSqlDatabase::isDriverAvailable(driver))
        fail("cannot be opened",
             QStringLiteral("the Qt SQL driver %1 is not installed").arg(driver));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName_);
    const qint64 busyTimeoutMs = std::min<qint64>(BUSY_TIMEOUT_MS, access_.statementBound.count());
    if (sqlite) {
        db.setDatabaseName(location_.sqliteFile);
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
    QString error;
    if (sqlite)
        error =
            readOnly ? QString() : useWriteAheadLog(db, std::chrono::milliseconds(busyTimeoutMs));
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
    // Once the watch has closed the connection, the driver's own words are
    // about the dead socket (or a reply torn in half), not about the cause.
    if (watch_ && watch_->expired())
        why = QStringLiteral(
                  "the server did not answer within %1 s, so the connection to it was "
                  "closed; try again once the server answers")
                  .arg(double(watch_->bound().count()) / 1000.0);
    throw RecordsError(
        QStringLiteral("Records store %1 %2: %3").arg(displayName(), what, why).toStdString());
}

// A writer signs what it adds, so it needs its key, and makes one when the
// installation has none yet.
void RecordsStore::loadStationKey() {
    if (access_.stationKey.isEmpty()) return;
    if (access_.mode == RecordsAccess::Mode::ReadWrite) {
        key_ = std::make_shared<const StationKey>(StationKey::loadOrMake(access_.stationKey));
        return;
    }
    // A reader may still make the tables of a new store (prepareSchema), and
    // so becomes the first station it trusts: with its key, when it has one.
    try {
        key_ = std::make_shared<const StationKey>(StationKey::load(access_.stationKey));
    } catch (const RecordsError&) {
    }
}

QString RecordsStore::stationPublicKey() const {
    return key_ ? key_->publicKey() : QString();
}

void RecordsStore::readIdentity() {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec("SELECT identity, unsigned_records, unsigned_outcomes, unsigned_certificates, "
                    "unsigned_files, unsigned_logins, unsigned_runs FROM store_identity "
                    "ORDER BY id LIMIT 1"))
        fail("cannot be read", query.lastError().text());
    if (!query.next()) fail("cannot be read", "it has no identity");
    identity_ = {query.value(0).toString(),       query.value(1).toLongLong(),
                 query.value(2).toLongLong(),     query.value(3).toLongLong(),
                 query.value(4).toLongLong(),     query.value(5).toLongLong(),
                 query.value(6).toLongLong()};
}

std::vector<TrustedStation> RecordsStore::trustedStations() const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec("SELECT public_key, station, registered_at FROM station_keys ORDER BY id"))
        fail("cannot be read", query.lastError().text());
    std::vector<TrustedStation> stations;
    while (query.next())
        stations.push_back({query.value(0).toString(), query.value(1).toString(),
                            timeFromText(query.value(2).toString())});
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    return stations;
}

void RecordsStore::trustStation(const QString& publicKey, const QString& station) {
    static const QRegularExpression keyPattern("^[0-9a-f]{64}$");
    const QString key = publicKey.trimmed().toLower();
    if (!keyPattern.match(key).hasMatch())
        fail("cannot trust the station key",
             QStringLiteral("\"%1\" is not a station key (64 hexadecimal digits)").arg(publicKey));
    for (const TrustedStation& trusted : trustedStations())
        if (trusted.publicKey == key) return;
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.prepare("INSERT INTO station_keys (public_key, station, registered_at) VALUES (?, ?, ?)");
    query.addBindValue(key);
    query.addBindValue(station.isEmpty() ? station_ : station);
    query.addBindValue(utcNowText());
    if (!query.exec())
        fail("cannot trust the station key",
             query.lastError().text() +
                 " (only the store's owner may register a station's key)");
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
            if (const QString error = upgradeSchema(writable, location_.engine, creator());
                !error.isEmpty())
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
    const QString error = upgradeSchema(writable, location_.engine, creator());
    if (!error.isEmpty()) fail("cannot be prepared", error);
}

// A writer of a current store that lacks the listings' indexes (made by a
// program that did not know them) adds them. A station whose role may only
// add and read rows cannot: its listings work all the same, only slower,
// until `kaldra-cli records-init` is run as the tables' owner.
void RecordsStore::addListingIndexes() {
    QSqlDatabase db = database();
    if (hasListingIndexes(db, location_.engine)) return;
    upgradeSchema(db, location_.engine, creator());
}

StoreCreator RecordsStore::creator() const {
    return {stationPublicKey(), station_};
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

}  // namespace kaldra
