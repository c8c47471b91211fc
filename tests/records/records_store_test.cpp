#include "records/records_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <set>

#include "tests/records/sample_records.h"
#include "tests/records/store_fixture.h"
#include "tests/support/test_postgresql.h"

namespace kaldra {
namespace {

using Engine = RecordsLocation::Engine;

using RecordsStoreTest = StoreOnEachEngine;

TEST_P(RecordsStoreTest, ReadRecordKeepsEveryByteAndWhoWhereWhen) {
    const auto before = QDateTime::currentDateTimeUtc().addSecs(-1);
    CalibrationRecord written = readRecord(40123);
    std::int64_t id = 0;
    {
        auto store = openStore("kaldra");
        id = store->append(written);
    }
    const auto stored = openStore()->record(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, id);
    EXPECT_EQ(stored->kind, RecordKind::Read);
    EXPECT_GE(stored->time, before);
    EXPECT_LE(stored->time, QDateTime::currentDateTimeUtc().addSecs(1));
    EXPECT_EQ(stored->time.timeSpec(), Qt::UTC);
    EXPECT_EQ(stored->station, QSysInfo::machineHostName());
    EXPECT_EQ(stored->program, "kaldra");
    EXPECT_EQ(stored->laboratory, std::optional<std::uint16_t>(7));
    EXPECT_EQ(stored->deviceType, 3);
    EXPECT_EQ(stored->serialNumber, 40123);
    EXPECT_EQ(stored->sensorId, "S\xE9");
    EXPECT_EQ(stored->foundIdentity, written.foundIdentity);
    EXPECT_EQ(stored->foundImage, written.foundImage);
    EXPECT_FALSE(stored->sentIdentity);
    EXPECT_FALSE(stored->sentImage);
    EXPECT_FALSE(stored->outcome);
    EXPECT_EQ(outcomeText(stored->kind, stored->outcome), "");
    EXPECT_FALSE(openStore()->record(id + 1000));
}

TEST_P(RecordsStoreTest, WriteShowsItsOutcomeOrInterrupted) {
    auto store = openStore();
    const CalibrationRecord written = writeRecord(500);
    const std::int64_t verified = store->append(written);
    store->appendOutcome(verified, WriteOutcome::Verified);
    const std::int64_t failed = store->append(written);
    store->appendOutcome(failed, WriteOutcome::ImageMismatch);
    // The program stopped between the two rows: the store is closed with the
    // write recorded and no outcome.
    const std::int64_t interrupted = store->append(written);
    store.reset();

    store = openStore();
    const auto record = store->record(verified);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->outcome, WriteOutcome::Verified);
    EXPECT_TRUE(record->outcomeTime.isValid());
    EXPECT_EQ(record->sentIdentity, written.sentIdentity);
    EXPECT_EQ(record->sentImage, written.sentImage);
    EXPECT_EQ(record->foundImage, written.foundImage);
    EXPECT_EQ(record->tableText, written.tableText);
    EXPECT_EQ(outcomeText(RecordKind::Write, store->record(failed)->outcome), "image mismatch");
    EXPECT_FALSE(store->record(interrupted)->outcome);
    EXPECT_EQ(outcomeText(RecordKind::Write, store->record(interrupted)->outcome), "interrupted");
}

TEST_P(RecordsStoreTest, HistoryIsNewestFirstAndFiltersBySerialNumber) {
    auto store = openStore();
    const std::int64_t first = store->append(readRecord(1));
    const std::int64_t other = store->append(readRecord(2));
    const std::int64_t write = store->append(writeRecord(1));
    CalibrationRecord restore = writeRecord(1);
    restore.kind = RecordKind::Restore;
    restore.foundImage.reset();
    restore.restoredFrom = write;
    const std::int64_t restored = store->append(restore);
    store->appendOutcome(restored, WriteOutcome::Verified);

    std::vector<std::int64_t> ids;
    for (const CalibrationRecord& record : store->history()) ids.push_back(record.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{restored, write, other, first}));

    const auto serialOne = store->history(1);
    ASSERT_EQ(serialOne.size(), 3u);
    EXPECT_EQ(serialOne[0].kind, RecordKind::Restore);
    EXPECT_EQ(serialOne[0].restoredFrom, write);
    EXPECT_FALSE(serialOne[0].foundImage);
    EXPECT_EQ(serialOne[0].outcome, WriteOutcome::Verified);
    EXPECT_EQ(serialOne[1].kind, RecordKind::Write);
    EXPECT_EQ(serialOne[2].id, first);
    EXPECT_TRUE(store->history(3).empty());
}

TEST_P(RecordsStoreTest, LoginAttemptsAreKept) {
    auto store = openStore("kaldra");
    store->appendLoginAttempt(7, false);
    store->appendLoginAttempt(7, true);
    const auto attempts = store->loginAttempts();
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_TRUE(attempts[0].accepted);
    EXPECT_FALSE(attempts[1].accepted);
    EXPECT_EQ(attempts[1].laboratory, 7);
    EXPECT_EQ(attempts[1].program, "kaldra");
    EXPECT_EQ(attempts[1].station, QSysInfo::machineHostName());
    EXPECT_TRUE(attempts[1].time.isValid());
}

// Only refusals of that laboratory count, from the moment given on, that
// moment included, in whatever time zone it is given.
TEST_P(RecordsStoreTest, RefusedLoginsAreCountedPerLaboratorySinceAMoment) {
    auto store = openStore();
    store->appendLoginAttempt(7, false);
    store->appendLoginAttempt(7, true);
    store->appendLoginAttempt(3, false);
    store->appendLoginAttempt(7, false);
    const auto attempts = store->loginAttempts();  // newest first
    const QDateTime first = attempts.back().time;
    const QDateTime last = attempts.front().time;
    const struct Case {
        const char* what;
        std::uint16_t laboratory;
        QDateTime since;
        int refused;
    } cases[] = {
        {"from the first attempt", 7, first, 2},
        {"from long before", 7, first.addSecs(-600), 2},
        {"the same moment, two hours east", 7, first.toOffsetFromUtc(2 * 3600), 2},
        {"after the last attempt", 7, last.addMSecs(1), 0},
        {"another laboratory", 3, first, 1},
        {"a laboratory never tried", 5, first, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store->refusedLoginsSince(c.laboratory, c.since), c.refused) << c.what;
}

// Whoever reaches the tables with plain SQL cannot change or remove a record.
TEST_P(RecordsStoreTest, RowsCannotBeChangedOrRemoved) {
    auto store = openStore();
    const std::int64_t id = store->append(writeRecord(9));
    store->appendOutcome(id, WriteOutcome::Verified);
    store->appendLoginAttempt(7, false);
    store->keepCheck(store->verifyRecords());
    const RecordsLocation location = RecordsLocation::fromText(address_);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(
            location.engine == Engine::SQLite ? "QSQLITE" : "QPSQL", "tamper");
        if (location.engine == Engine::SQLite) {
            db.setDatabaseName(location.sqliteFile);
        } else {
            db.setHostName(location.host);
            db.setPort(location.port);
            db.setUserName(location.user);
            db.setDatabaseName(location.databaseName);
        }
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        for (const char* statement :
             {"UPDATE calibration_records SET serial_number = 1", "DELETE FROM calibration_records",
              "UPDATE write_outcomes SET outcome = 'no reply'", "DELETE FROM write_outcomes",
              "UPDATE login_attempts SET accepted = 1", "DELETE FROM login_attempts",
              "UPDATE records_checks SET fault = 'none'", "DELETE FROM records_checks"})
            EXPECT_FALSE(query.exec(statement)) << statement;
        db.close();
    }
    QSqlDatabase::removeDatabase("tamper");
    EXPECT_EQ(store->record(id)->serialNumber, 9);
    EXPECT_EQ(store->record(id)->outcome, WriteOutcome::Verified);
    EXPECT_FALSE(store->loginAttempts().front().accepted);
    EXPECT_TRUE(store->lastCheck()->fault.isEmpty());
}

TEST_P(RecordsStoreTest, SchemaIsMadeOnceAndAStoreOfANewerProgramIsRefused) {
    {
        auto store = openStore();
        EXPECT_EQ(store->schemaVersion(), RECORDS_SCHEMA_VERSION);
        store->append(readRecord(1));
    }
    {
        auto again = openStore();
        EXPECT_EQ(again->schemaVersion(), RECORDS_SCHEMA_VERSION);
        EXPECT_EQ(again->history().size(), 1u);
    }
    // A later program has moved the store on.
    {
        const RecordsLocation location = RecordsLocation::fromText(address_);
        QSqlDatabase db = QSqlDatabase::addDatabase(
            location.engine == Engine::SQLite ? "QSQLITE" : "QPSQL", "newer");
        db.setDatabaseName(location.engine == Engine::SQLite ? location.sqliteFile
                                                             : location.databaseName);
        db.setHostName(location.host);
        db.setPort(location.port);
        db.setUserName(location.user);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("UPDATE kaldra_schema SET version = %1")
                                   .arg(RECORDS_SCHEMA_VERSION + 1)));
        db.close();
    }
    QSqlDatabase::removeDatabase("newer");
    try {
        openStore();
        FAIL() << "a store of a newer program was opened";
    } catch (const RecordsError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find(RecordsLocation::fromText(address_).displayName().toStdString()),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("newer"), std::string::npos) << text;
    }
}

// Several programs (here: threads, each with its own connection) open a new
// store at the same moment and write to it at once; nothing is lost or doubled.
TEST_P(RecordsStoreTest, ConcurrentWritersAllLand) {
    constexpr int WRITERS = 4;
    constexpr int RECORDS_EACH = 15;
    std::vector<std::vector<std::int64_t>> ids(WRITERS);
    std::vector<std::string> errors(WRITERS);
    // Qt's own threads: a plain std::thread that opens a Qt SQL connection
    // leaves Qt's per-thread data behind when it ends.
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < WRITERS; ++w)
        threads.emplace_back(QThread::create([&, w] {
            try {
                RecordsStore store(RecordsLocation::fromText(address_), "kaldra-cli",
                                   signingAccess());
                for (int i = 0; i < RECORDS_EACH; ++i) {
                    const std::int64_t id = store.append(writeRecord(1000 + w));
                    ids[w].push_back(id);
                    store.appendOutcome(id, WriteOutcome::Verified);
                    store.appendLoginAttempt(static_cast<std::uint16_t>(w), true);
                }
            } catch (const std::exception& error) {
                errors[w] = error.what();
            }
        }));
    for (const auto& thread : threads) thread->start();
    for (const auto& thread : threads) thread->wait();
    for (const std::string& error : errors) EXPECT_EQ(error, "");

    std::set<std::int64_t> distinct;
    for (const auto& writerIds : ids) distinct.insert(writerIds.begin(), writerIds.end());
    EXPECT_EQ(distinct.size(), std::size_t{WRITERS * RECORDS_EACH});
    auto store = openStore();
    const auto history = store->history();
    EXPECT_EQ(history.size(), std::size_t{WRITERS * RECORDS_EACH});
    for (const CalibrationRecord& record : history)
        EXPECT_EQ(record.outcome, WriteOutcome::Verified) << record.id;
    EXPECT_EQ(store->history(1002).size(), std::size_t{RECORDS_EACH});
    EXPECT_EQ(store->loginAttempts().size(), std::size_t{WRITERS * RECORDS_EACH});
}

// A database server that restarts drops every connection: the store says it
// is out of reach, and one opened afresh takes records again.
TEST_P(RecordsStoreTest, AConnectionTheServerDroppedIsOutOfReachAndANewOneWorks) {
    if (GetParam() != Engine::PostgreSQL) GTEST_SKIP() << "a SQLite file has no connection";
    auto store = openStore();
    EXPECT_TRUE(store->reachable());
    {
        const RecordsLocation location = RecordsLocation::fromText(address_);
        QSqlDatabase other = QSqlDatabase::addDatabase("QPSQL", "dropping-connections");
        other.setHostName(location.host);
        other.setPort(location.port);
        other.setUserName(location.user);
        other.setDatabaseName(location.databaseName);
        ASSERT_TRUE(other.open()) << other.lastError().text().toStdString();
        QSqlQuery drop(other);
        ASSERT_TRUE(
            drop.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                      "WHERE datname = current_database() AND pid <> pg_backend_pid()"))
            << drop.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase("dropping-connections");

    EXPECT_FALSE(store->reachable());
    store = openStore();
    EXPECT_TRUE(store->reachable());
    EXPECT_GT(store->append(readRecord(40123)), 0);
}

INSTANTIATE_TEST_SUITE_P(Records, RecordsStoreTest,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) {
                             return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

// --- SQLite only ------------------------------------------------------------

TEST(SqliteRecordsStore, UsesTheWriteAheadLog) {
    QTemporaryDir folder;
    const QString file = folder.filePath("records.sqlite");
    { RecordsStore store(RecordsLocation::fromText(file), "kaldra"); }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "wal-check");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("PRAGMA journal_mode") && query.next());
        EXPECT_EQ(query.value(0).toString(), "wal");
    }
    QSqlDatabase::removeDatabase("wal-check");
}

TEST(SqliteRecordsStore, AStoreThatCannotBeOpenedOrWrittenSaysWhichAndWhy) {
    QTemporaryDir folder;
    // No such folder.
    const QString missing = folder.filePath("no-such-folder/records.sqlite");
    try {
        RecordsStore store(RecordsLocation::fromText(missing), "kaldra");
        FAIL();
    } catch (const RecordsError& error) {
        EXPECT_NE(std::string(error.what()).find(missing.toStdString()), std::string::npos)
            << error.what();
    }
    // A file that is no database.
    const QString garbage = folder.filePath("garbage.sqlite");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    try {
        RecordsStore store(RecordsLocation::fromText(garbage), "kaldra");
        FAIL();
    } catch (const RecordsError& error) {
        EXPECT_NE(std::string(error.what()).find(garbage.toStdString()), std::string::npos)
            << error.what();
    }
}

// Only a writer that is to add records makes a file that is not there; a
// reader, or a writer that needs records already kept, says there is none
// and leaves nothing behind.
TEST(SqliteRecordsStore, OnlyAWriterMakesAStoreThatIsNotThere) {
    QTemporaryDir folder;
    const QString file = folder.filePath("records.sqlite");
    RecordsAccess reader;
    reader.mode = RecordsAccess::Mode::ReadOnly;
    RecordsAccess needsRecords;
    needsRecords.makeWhenMissing = false;
    for (const RecordsAccess& access : {reader, needsRecords}) {
        try {
            RecordsStore store(RecordsLocation::fromText(file), "kaldra-cli", access);
            ADD_FAILURE() << "opened a store that is not there";
        } catch (const NoRecordsStoreError& error) {
            EXPECT_EQ(std::string(error.what()), "no records store at " + file.toStdString());
        }
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList());
    }
    { RecordsStore writer(RecordsLocation::fromText(file), "kaldra"); }
    RecordsStore store(RecordsLocation::fromText(file), "kaldra-cli", reader);
    EXPECT_TRUE(store.history().empty());
}

// A store the program makes: an installation's is written by the lab's
// operators through their group whatever the umask; a portable copy's follows
// the umask but is never wider than group-writable. The write-ahead log and
// its index take the store's mode.
TEST(SqliteRecordsStore, AMadeStoreHasTheModeItsInstallationNeeds) {
    using NewFile = RecordsAccess::NewFile;
    const struct {
        mode_t umask;
        NewFile newFile;
        mode_t mode;
    } cases[] = {
        {000, NewFile::FollowUmask, 0664},   {022, NewFile::FollowUmask, 0644},
        {077, NewFile::FollowUmask, 0600},   {000, NewFile::GroupWritable, 0660},
        {077, NewFile::GroupWritable, 0660},
    };
    const auto modeOf = [](const QString& path) -> mode_t {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 07777;
        return status.st_mode & 07777;
    };
    const mode_t before = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "umask " << std::oct << c.umask << ", "
                     << (c.newFile == NewFile::GroupWritable ? "group" : "own"));
        QTemporaryDir folder;
        const QString file = folder.filePath("records.sqlite");
        RecordsAccess access;
        access.newFile = c.newFile;
        ::umask(c.umask);
        {
            RecordsStore store(RecordsLocation::fromText(file), "kaldra", access);
            store.appendLoginAttempt(7, true);
            for (const QString& made : {file, file + "-wal", file + "-shm"})
                EXPECT_EQ(modeOf(made), c.mode) << made.toStdString();
        }
        ::umask(022);
        // An existing store keeps the mode it has.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
        { RecordsStore store(RecordsLocation::fromText(file), "kaldra", access); }
        EXPECT_EQ(modeOf(file), mode_t{0640});
    }
    ::umask(before);
}

}  // namespace
}  // namespace kaldra
