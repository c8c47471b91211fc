#pragma once
// The calibration records store: a SQLite file (by default
// Kaldra-records.sqlite among the installation files, see platform/) or a PostgreSQL database
// that the stations of a laboratory share. The store creates and upgrades its
// own tables; it only ever appends. Several programs may write at once.
//
// Every failure (the store cannot be opened, created, upgraded, written or
// read, or a row read back is damaged) throws RecordsError, whose text names
// the store and the reason. Every statement is bounded in time, so a store
// that stops answering ends the command with an error instead of hanging it.
//
// The triggers that refuse changes and removals hold against the program and
// anyone who writes through the tables without dropping them; the hash chain
// over the rows shows, to verifyRecords(), whatever was changed by someone
// who did.

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "records/calibration_record.h"
#include "records/outcome_journal.h"
#include "records/records_error.h"
#include "records/records_location.h"
#include "records/records_schema.h"
#include "records/run_entry.h"

class QSqlDatabase;
class QSqlQuery;

namespace kaldra {

// How a program uses the store.
struct RecordsAccess {
    enum class Mode {
        ReadWrite,  // creates or upgrades the tables, checks the file, takes records
        ReadOnly,   // only reads: needs no write access when the schema is current,
                    // and never makes a store that is not there
    };
    Mode mode = Mode::ReadWrite;
    // Whether a writer makes a SQLite file that is not there yet. One that
    // can only work on records already kept (a certificate, a restore) says
    // that there is no store instead, as a reader does.
    bool makeWhenMissing = true;
    // The station's journal of outcomes not stored yet (outcome_journal.h);
    // empty: none. A store opened for writing takes in that journal's
    // outcomes for it.
    QString outcomeJournal;
    // The station's signing key (station_key.h); empty: the rows this
    // program adds are not signed, and verify-records names them. A writer
    // makes the key when the file is not there yet.
    QString stationKey;
    // Who may write a SQLite file this program makes: an installation's
    // store is written by the laboratory's operators through their group
    // (0660, whatever the umask); a portable copy's follows the umask, never
    // wider than 0664. Its log files take its mode.
    enum class NewFile { FollowUmask, GroupWritable };
    NewFile newFile = NewFile::FollowUmask;
    // The longest a statement may keep the program waiting: on a server, or
    // on another program that holds a SQLite file's write lock (at most 10 s there).
    std::chrono::milliseconds statementBound{15000};
};

// What verifyRecords() found.
struct RecordsCheck {
    std::int64_t records = 0;
    std::int64_t outcomes = 0;
    std::int64_t runEntries = 0;
    // Rows kept from before the store's rows were signed: they still hold
    // their chain, but no station vouches for them.
    std::int64_t unsignedRows = 0;
    // Empty when every row and the append-only triggers hold; otherwise the
    // first fault, in words.
    QString fault;
    // The record at fault (an outcome's own record), when it is one.
    std::optional<std::int64_t> faultyRecord;
    // The entry of a calibration run's journal at fault, when it is one.
    std::optional<std::int64_t> faultyRunEntry;
    bool intact() const { return fault.isEmpty(); }
};

// A full check (verifyRecords()) as the store keeps it, for the listings:
// they check no row themselves, and say instead what the last check found.
struct KeptCheck {
    QDateTime checkedAt;  // UTC
    QString station;
    QString program;
    std::int64_t records = 0;  // how many records it walked
    QString fault;             // empty: it found nothing
    std::optional<std::int64_t> faultyRecord;
    bool foundDamage() const { return !fault.isEmpty(); }
};

// What a listing says of the last full check when it found damage: when,
// where and what, "The last full check of the records (2026-12-18 14:02 UTC,
// kaldra-cli on lab-3) found damage: record 17 ...". Empty when it found none.
QString lastCheckDamageText(const KeptCheck& check);

// Where the chains of records and of outcomes ended at one moment: how many
// rows each held and the hash of its newest row. A certificate keeps the head
// it was issued at; a head written down elsewhere (an outside log) lets a
// later look at the store show rows removed or a chain computed anew.
struct ChainHead {
    std::int64_t records = 0;
    QString recordsHash;  // the newest record's row hash; empty without records
    std::int64_t outcomes = 0;
    QString outcomesHash;  // the newest outcome's row hash; empty without outcomes
    // Short enough for paper and the telephone: the first 16 hexadecimal
    // digits of the SHA-256 over both counts and hashes, "3F9A-1C2B-7D0E-55AA".
    QString digest() const;
    bool operator==(const ChainHead&) const = default;
};

// Whether a store's chains still hold a head (RecordsStore::checkChainHead).
struct ChainHeadCheck {
    // Empty when they do; otherwise why not, in words.
    QString fault;
    bool holds() const { return fault.isEmpty(); }
};

// The number a record's certificate carries, given once by the store.
struct CertificateNumber {
    std::int64_t recordId = 0;
    QString number;            // "KN-2026-000042": prefix, year of issue, sequence of the store
    QDateTime issued;          // UTC, when the number was given: the date of issue
    QString verificationCode;  // short, printed on the certificate: "7KQ2-M9XD-4HTA"
    // The chains' head when the number was given; nothing for a number given
    // before the store kept heads.
    std::optional<ChainHead> head;
};

// A certificate or report file the store saw made.
struct IssuedFile {
    std::int64_t recordId = 0;
    std::optional<QString> number;  // nothing for a report (a write that did not verify)
    QDateTime made;                 // UTC
    QString station;
};

// Which records a listing holds. Unset fields do not narrow it.
struct HistoryFilter {
    std::optional<std::int32_t> serialNumber;
    std::optional<RecordKind> kind;
    // Recorded at or after `from` and before `until` (invalid: no bound).
    QDateTime from;
    QDateTime until;
    // Only records older than this one: the next page of a listing.
    std::optional<std::int64_t> olderThan;
    // At most this many: the newest of them.
    std::optional<std::int64_t> limit;
};

// A record as a listing has it: every field but its identities, images and
// table text, which stay empty; and whether the record holds them. A listing
// checks neither the chain nor the images against their checksum (that is
// done in full by verifyRecords(), and for one record by record()), so
// `record.imagesIntact` says nothing here; `record.damagedAtLastCheck` marks
// the record the last full check found at fault.
struct ListedRecord {
    CalibrationRecord record;
    bool holdsFoundImage = false;
    bool holdsSentImage = false;
    bool holdsTableText = false;
};

// How the store names itself: made once, when its signed tables were made,
// with how far each table's rows from before then go (those are unsigned).
struct StoreIdentity {
    QString identity;
    std::int64_t unsignedRecords = 0;
    std::int64_t unsignedOutcomes = 0;
    std::int64_t unsignedCertificates = 0;
    std::int64_t unsignedFiles = 0;
    std::int64_t unsignedLogins = 0;
    std::int64_t unsignedRuns = 0;
};

// A station key the store trusts.
struct TrustedStation {
    QString publicKey;
    QString station;
    QDateTime registered;
};

class StationKey;
class StatementWatch;
struct ChainedColumn;
struct RowBefore;

class RecordsStore {
public:
    // Opens the store, creating its tables or upgrading them when needed.
    // program: "kaldra" or "kaldra-cli", kept with every record. The station
    // is this computer's host name.
    RecordsStore(const RecordsLocation& location, const QString& program,
                 const RecordsAccess& access = {});
    ~RecordsStore();
    RecordsStore(const RecordsStore&) = delete;
    RecordsStore& operator=(const RecordsStore&) = delete;

    const RecordsLocation& location() const { return location_; }
    const RecordsAccess& access() const { return access_; }
    QString displayName() const { return location_.displayName(); }
    // The program its records are kept under ("kaldra", "kaldra-cli").
    const QString& program() const { return program_; }
    int schemaVersion() const;
    // Whether the store still answers: false once the connection is lost (a
    // database server restarted); such a store is opened again.
    bool reachable() const;
    // Closes the connection and opens it again; throws when that fails.
    void reconnect();
    // How the journal names this store: the SQLite file's absolute path or
    // the server's address.
    QString journalKey() const;
    // The store's own identity.
    const StoreIdentity& identity() const { return identity_; }
    // The public key this program signs its rows with; empty when it has none.
    QString stationPublicKey() const;
    // The station keys the store trusts, oldest first.
    std::vector<TrustedStation> trustedStations() const;
    // Registers a station's public key (64 hexadecimal digits) as trusted.
    // Only the store's owner may: a station's role on a shared server may
    // read the keys but not add one. Throws RecordsError otherwise, and for a
    // key that is not one; a key already trusted is left as it is.
    void trustStation(const QString& publicKey, const QString& station);
    // What taking in the station's outcome journal set aside or found
    // unreadable at this open, each in words naming the entry; empty when
    // nothing was.
    const std::vector<QString>& journalNotices() const { return journalNotices_; }
    // The journal entry that keeps the outcome of write `recordId` (appended
    // through this store) when the store cannot take it.
    JournalledOutcome journalEntry(std::int64_t recordId, WriteOutcome outcome,
                                   const QDateTime& time) const;

    // Appends a read, write or restore record (its id, time, station and
    // program are the store's; its outcome is ignored) and returns its id.
    // A write or restore is appended before its first byte is sent.
    std::int64_t append(const CalibrationRecord& record);
    // Appends the outcome of write or restore `recordId`, at `time` when it is
    // one the journal kept (otherwise now).
    void appendOutcome(std::int64_t recordId, WriteOutcome outcome, const QDateTime& time = {});
    // Runs `appends` (calls of append and appendOutcome) as one transaction:
    // all of them are stored, or, when one fails, none. For taking in many
    // records at once (a benchmark's store, an import).
    void appendTogether(const std::function<void()>& appends);
    // Whether the record has an outcome stored.
    bool hasOutcome(std::int64_t recordId) const;
    void appendLoginAttempt(std::uint16_t laboratory, bool accepted);

    // Newest first; only the transmitter with that serial number when given.
    std::vector<CalibrationRecord> history(std::optional<std::int32_t> serialNumber = {}) const;
    std::optional<CalibrationRecord> record(std::int64_t id) const;
    // The records the filter holds, newest first, one at a time to `each`
    // while they are read (the record passed is only valid during the call).
    // Reads no image and hashes nothing: a listing of many thousand records
    // takes about as long as reading their rows.
    void listHistory(const HistoryFilter& filter,
                     const std::function<void(const ListedRecord&)>& each) const;
    // Newest first.
    std::vector<RecordedLoginAttempt> loginAttempts() const;
    // How many attempts for the laboratory were refused at `since` or later.
    int refusedLoginsSince(std::uint16_t laboratory, const QDateTime& since) const;

    // The journals of calibration runs (run_entry.h), chained like the
    // records. Starts a new run: appends its first entry (kind "started") and
    // returns its id, which is the run's id from then on.
    std::int64_t beginRun(const QByteArray& body);
    // Appends an entry to run `runId` and returns the entry's id. Throws
    // RecordsError when no run has that id, or when the run has ended (an
    // entry of kind "ended" was appended), and for an empty kind or a second
    // "started". Several programs may append to one run at once.
    std::int64_t appendRunEntry(std::int64_t runId, const QString& kind, const QByteArray& body);
    // Every entry of the run, in the order appended; empty when there is no such run.
    std::vector<RunEntry> runEntries(std::int64_t runId) const;
    // The runs whose last entry is not of kind "ended", newest first: each run's first entry.
    std::vector<RunEntry> unfinishedRuns() const;
    // The newest runs (first entries), newest first, at most `limit`.
    std::vector<RunEntry> runs(std::int64_t limit = 50) const;

    // Walks the chain of records, outcomes and run entries and checks the
    // append-only triggers.
    RecordsCheck verifyRecords() const;
    // Keeps what verifyRecords() found, with the time, station and program,
    // for the listings to say. Needs a store opened for writing.
    void keepCheck(const RecordsCheck& check);
    // The newest check kept; nothing when none was.
    std::optional<KeptCheck> lastCheck() const;

    // The head of the chains of records and outcomes now, read at one moment.
    ChainHead chainHead() const;
    // Whether the chains still hold `head`: the head's N-th record (by id)
    // still has the head's hash and every record up to it still chains to
    // it, and the same for the outcomes. Rows removed at or before the head,
    // or a chain computed anew from a row before it, contradict it; rows
    // appended after it do not.
    ChainHeadCheck checkChainHead(const ChainHead& head) const;

    // The certificate number of the record: the one it was given, or the
    // next of the store's sequence, given now with `prefix` and this year.
    // Several programs may ask at once; each number goes to one record only.
    CertificateNumber certificateNumber(std::int64_t recordId, const QString& prefix);
    std::optional<CertificateNumber> certificateNumberOf(std::int64_t recordId) const;
    // The certificate a printed verification code belongs to (any case, with
    // or without its dashes).
    std::optional<CertificateNumber> certificateWithCode(const QString& code) const;
    // Keeps the SHA-256 of a certificate or report file made of the record,
    // so the file can be recognised later.
    void keepIssuedFile(std::int64_t recordId, const std::optional<QString>& number,
                        const QByteArray& fileBytes);
    // The record and number of a file the store saw made; nothing for any
    // other file, a changed copy included.
    std::optional<IssuedFile> issuedFile(const QByteArray& fileBytes) const;

    // Each transmitter's newest write that verified, newest first.
    std::vector<CalibrationRecord> lastVerifiedWrites() const;

private:
    // Each concern of the store has a file of its own: records_store_connection.cpp
    // (the connection, its file and tables, the transaction),
    // records_store_appending.cpp, records_store_reading.cpp,
    // records_store_certificates.cpp, records_store_chain_head.cpp,
    // records_store_login_attempts.cpp, records_store_journal_intake.cpp,
    // records_store_runs.cpp, records_verification.cpp and
    // records_store_checks.cpp.
    class Transaction;

    void refuseToMakeUnlessAsked() const;
    void open();
    bool readableInPlace(QSqlDatabase& db) const;
    void openImmutable(QSqlDatabase& db) const;
    void close();
    QSqlDatabase database() const;
    [[noreturn]] void fail(const QString& what, const QString& reason) const;
    void prepareSchema();
    void addListingIndexes();
    void checkFile();
    void refuseWhenDamaged() const;
    void takeInJournal();
    void takeInJournalLocked(const OutcomeJournal& journal);
    void readIdentity();
    void verifyLoginAttempts(RecordsCheck& check, const QSet<QString>& trusted) const;
    QString signatureFaultOf(std::int64_t recordId) const;
    StoreCreator creator() const;
    void loadStationKey();
    std::optional<QString> keptAsideWhy(const JournalledOutcome& entry) const;
    void takeInJournalWhenWritable() const;
    std::vector<JournalledOutcome> pendingOutcomes() const;
    void markPending(std::vector<CalibrationRecord>& records) const;
    QString lastHash(const QString& table) const;
    ChainHead readChainHead() const;
    QString chainPrefixFault(const QString& table, const QList<ChainedColumn>& columns,
                             std::int64_t count, const QString& hash, const QString& rows) const;
    std::int64_t insertChained(const QString& table, const QList<ChainedColumn>& columns,
                               const QList<QVariant>& values, QString* rowHash = nullptr);
    QString signatureOf(const QString& table, const QString& rowHash) const;
    QString recordHashOf(std::int64_t recordId) const;
    std::optional<CertificateNumber> certificateWhere(const QString& column,
                                                      const QVariant& value) const;
    // Row: QSqlQuery's (QtRow) or SqliteQuery's, read by the same steps.
    template <typename Row>
    void listedFromRow(const Row& row, CalibrationRecord& record, RowBefore& before) const;
    template <typename Row>
    void listedRow(const Row& row, ListedRecord& listed, RowBefore& before) const;
    CalibrationRecord recordFromRow(const QSqlQuery& row, RowBefore& before) const;
    QString listingSql(const HistoryFilter& filter) const;
    // The listing's rows, each to `visit`.
    template <typename Visit>
    bool listThroughSqlite(const HistoryFilter& filter, Visit visit) const;
    template <typename Visit>
    void listThroughQt(const HistoryFilter& filter, Visit visit) const;
    std::vector<CalibrationRecord> records(QSqlQuery& query) const;
    std::int64_t appendToRun(std::optional<std::int64_t> runId, const QString& kind,
                             const QByteArray& body);
    void refuseUnlessOpen(std::int64_t runId) const;
    std::vector<RunEntry> runEntriesOf(QSqlQuery& query) const;

    RecordsLocation location_;
    QString program_;
    QString station_;
    RecordsAccess access_;
    QString connectionName_;
    // Why records are no longer added: the file failed its integrity check.
    QString damage_;
    // A transaction is open (appendTogether): the appends within join it.
    mutable bool inTransaction_ = false;
    std::unique_ptr<StatementWatch> watch_;
    std::shared_ptr<const StationKey> key_;
    StoreIdentity identity_;
    std::vector<QString> journalNotices_;
    // The hashes of the records this program appended, for journal entries.
    std::map<std::int64_t, QString> appendedHashes_;
};

}  // namespace kaldra
