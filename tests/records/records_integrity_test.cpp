// What the store does about rows changed behind the program's back, damage,
// readers without write access and servers that stop answering.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "records/records_store.h"
#include "tests/records/sample_records.h"
#include "tests/records/store_fixture.h"

namespace kaldra {
namespace {

using Engine = RecordsLocation::Engine;

class RecordsIntegrityTest : public StoreOnEachEngine {
public:
    QString dropTrigger(const QString& table) const {
        return sqlite() ? QStringLiteral("DROP TRIGGER %1_append_only").arg(table)
                        : QStringLiteral("DROP TRIGGER %1_append_only ON %1").arg(table);
    }

protected:
    // The server process behind the store's one connection.
    pid_t storeBackend() {
        qlonglong pid = 0;
        {
            QSqlDatabase db = sideConnection("finding");
            QSqlQuery query(db);
            EXPECT_TRUE(
                query.exec("SELECT pid FROM pg_stat_activity WHERE datname = "
                           "current_database() AND pid <> pg_backend_pid()"));
            EXPECT_TRUE(query.next());
            pid = query.value(0).toLongLong();
            EXPECT_FALSE(query.next()) << "more than the store's own connection";
        }
        closeSide("finding");
        return static_cast<pid_t>(pid);
    }

    // Stops `backend` as soon as it waits for a lock, so that neither the
    // lock nor the server's own statement timeout ends its statement; lets
    // it go on once `released` is set (or, if the program never returns, after
    // a while, so that a fault fails the test instead of hanging it).
    void freezeWhenWaitingOnLock(pid_t backend, const std::atomic<bool>& released) {
        bool stopped = false;
        {
            QSqlDatabase db = sideConnection("freezer");
            QSqlQuery query(db);
            for (int poll = 0; poll < 2000 && !stopped; ++poll) {
                query.prepare("SELECT wait_event_type FROM pg_stat_activity WHERE pid = :pid");
                query.bindValue(":pid", qlonglong(backend));
                if (query.exec() && query.next() && query.value(0).toString() == "Lock")
                    stopped = ::kill(backend, SIGSTOP) == 0;
                else
                    QThread::msleep(5);
            }
        }
        closeSide("freezer");
        EXPECT_TRUE(stopped) << "the store's server process never waited for the lock";
        for (int wait = 0; wait < 1000 && !released; ++wait) QThread::msleep(10);
        ::kill(backend, SIGCONT);
    }

    // Three writes; the last one's outcome never arrived.
    void fillStore() {
        auto store = openStore();
        for (std::int32_t serial : {101, 102, 103}) {
            const std::int64_t id = store->append(writeRecord(serial));
            if (serial != 103) store->appendOutcome(id, WriteOutcome::Verified);
        }
    }

    // The scatter of the captured rows and the doubts a table was written
    // despite are kept with the write, in the chain: a certificate's
    // repeatability cannot be edited unseen, nor a forced write made to look
    // like any other. `edit` changes one of them behind the program's back.
    void expectWriteDetailsChained(const QString& edit) {
        fillStore();
        auto store = openStore();
        CalibrationRecord write = store->history().front();
        write.kind = RecordKind::Write;
        write.details = CalibrationDetails{};
        write.details.capturedRows = {{1, {0.015, 1.05, 3}}, {4, {0.021, 10.07, 180}}};
        write.details.acceptedTableDoubts = "Row 4: capacitance and dew point do not both rise from row 3.";
        const std::int64_t id = store->append(write);
        EXPECT_EQ(store->record(id)->details, write.details);
        EXPECT_TRUE(store->verifyRecords().intact()) << store->verifyRecords().fault.toStdString();
        runBehindTheProgram(
            {dropTrigger("calibration_records"),
             QStringLiteral("UPDATE calibration_records SET %1 WHERE id = %2").arg(edit).arg(id)});
        EXPECT_EQ(openStore()->verifyRecords().faultyRecord, id) << edit.toStdString();
    }
};

// Each change made with plain SQL is named by the check of the chain; an
// untouched store holds.
TEST_P(RecordsIntegrityTest, TheChainNamesTheFirstRowChangedBehindTheProgram) {
    struct Case {
        const char* what;
        std::function<QStringList(const RecordsIntegrityTest&)> statements;
        std::optional<std::int64_t> faultyRecord;
        const char* faultWords;
    };
    const std::vector<Case> cases = {
        {"untouched", [](const auto&) { return QStringList(); }, std::nullopt, ""},
        {"serial number changed with the trigger dropped",
         [](const auto& test) {
             return QStringList{test.dropTrigger("calibration_records"),
                                "UPDATE calibration_records SET serial_number = 4711 WHERE id = 2"};
         },
         2, "record 2 does not match the chain"},
        {"an interrupted write made verified by a plain INSERT",
         [](const auto&) {
             return QStringList{
                 "INSERT INTO write_outcomes (record_id, recorded_at, outcome) "
                 "VALUES (3, '2026-01-01T00:00:00.000Z', 'verified')"};
         },
         3, "of record 3 does not match the chain"},
        {"the triggers dropped, nothing changed (yet)",
         [](const auto& test) { return QStringList{test.dropTrigger("write_outcomes")}; },
         std::nullopt, "write_outcomes_append_only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        fillStore();
        runBehindTheProgram(c.statements(*this));
        const RecordsCheck check = openStore()->verifyRecords();
        EXPECT_EQ(check.records, 3);
        EXPECT_EQ(check.faultyRecord, c.faultyRecord);
        if (*c.faultWords == 0)
            EXPECT_TRUE(check.intact()) << check.fault.toStdString();
        else
            EXPECT_TRUE(check.fault.contains(c.faultWords)) << check.fault.toStdString();
    }
}

// A kind or an outcome the program does not know is reported, never listed
// as a read or left out.
TEST_P(RecordsIntegrityTest, AnUnknownKindOrOutcomeIsDamageNotAShorterHistory) {
    const std::vector<std::pair<QString, const char*>> cases = {
        {"INSERT INTO calibration_records (kind, recorded_at, station, program, device_type, "
         "serial_number, sensor_id, found_identity) VALUES ('calibrate', "
         "'2026-01-01T00:00:00.000Z', 's', 'p', 3, 5, 'x', 'y')",
         "unknown kind \"calibrate\""},
        {"INSERT INTO write_outcomes (record_id, recorded_at, outcome) VALUES (3, "
         "'2026-01-01T00:00:00.000Z', 'probably fine')",
         "unknown \"probably fine\""},
    };
    for (const auto& [statement, words] : cases) {
        SCOPED_TRACE(words);
        SetUp();
        fillStore();
        runBehindTheProgram({statement});
        try {
            openStore()->history();
            ADD_FAILURE() << "the history was listed";
        } catch (const RecordsError& error) {
            EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
        }
    }
}

TEST_P(RecordsIntegrityTest, ARecordWhoseImagesNoLongerMatchTheirChecksumIsDamaged) {
    fillStore();
    runBehindTheProgram({dropTrigger("calibration_records"),
                         "UPDATE calibration_records SET found_image = sent_image WHERE id = 1"});
    auto store = openStore();
    const CalibrationRecord record = *store->record(1);
    EXPECT_FALSE(record.imagesIntact);
    ASSERT_TRUE(damagedRecordText(record));
    EXPECT_NE(damagedRecordText(record)->find("Record 1 is damaged"), std::string::npos);
    EXPECT_EQ(recordStateText(record), "verified, images damaged");
    EXPECT_TRUE(store->record(2)->imagesIntact);
    EXPECT_FALSE(damagedRecordText(*store->record(2)));
    EXPECT_EQ(recordStateText(*store->record(2)), "verified");
}

// A program opened only to read takes nothing, and an older store is
// upgraded by whoever may write it.
TEST_P(RecordsIntegrityTest, AReaderTakesNothing) {
    fillStore();
    RecordsAccess reader;
    reader.mode = RecordsAccess::Mode::ReadOnly;
    auto store = openStore("kaldra-cli", reader);
    EXPECT_EQ(store->history().size(), 3u);
    EXPECT_TRUE(store->verifyRecords().intact());
    if (sqlite()) {
        EXPECT_THROW(store->append(readRecord(1)), RecordsError);
    }
}

// A server that stops answering a statement (here: the connection's own
// server process, stopped) ends the statement after the bound; the store
// opened afresh works.
TEST_P(RecordsIntegrityTest, AFrozenServerEndsTheStatementAndAFreshConnectionWorks) {
    if (sqlite()) GTEST_SKIP() << "a SQLite file has no server";
    fillStore();
    RecordsAccess access;
    access.statementBound = std::chrono::milliseconds(1000);
    auto store = openStore("kaldra-cli", access);
    const pid_t frozen = storeBackend();
    ASSERT_GT(frozen, 0);
    ASSERT_EQ(::kill(frozen, SIGSTOP), 0);
    EXPECT_THROW(store->appendOutcome(3, WriteOutcome::Verified), RecordsError);
    ::kill(frozen, SIGCONT);
    EXPECT_FALSE(store->reachable());
    store->reconnect();
    store->appendOutcome(3, WriteOutcome::Verified);
    EXPECT_EQ(store->record(3)->outcome, WriteOutcome::Verified);
    EXPECT_TRUE(store->verifyRecords().intact());
}

// A certificate number is counted, inserted and committed under the same
// bound as the lookup before them, in one transaction: here the server stops
// while counting (someone else's lock holds the count, which reads the
// records; the stop keeps the server's own timeout from ending it). The
// error says the server did not answer, not what the driver makes of the
// closed connection; the store opened afresh gives the number.
TEST_P(RecordsIntegrityTest, AFrozenServerEndsACertificateNumberAndSaysWhy) {
    if (sqlite()) GTEST_SKIP() << "a SQLite file has no server";
    fillStore();
    RecordsAccess access;
    access.statementBound = std::chrono::milliseconds(1000);
    auto store = openStore("kaldra-cli", access);
    const pid_t backend = storeBackend();
    ASSERT_GT(backend, 0);
    std::string error;
    {
        QSqlDatabase locker = sideConnection("locker");
        QSqlQuery lock(locker);
        ASSERT_TRUE(lock.exec("BEGIN"));
        ASSERT_TRUE(lock.exec("LOCK TABLE calibration_records IN ACCESS EXCLUSIVE MODE"));
        std::atomic<bool> returned = false;
        std::thread freezer([&] { freezeWhenWaitingOnLock(backend, returned); });
        try {
            store->certificateNumber(1, "K");
        } catch (const RecordsError& e) {
            error = e.what();
        }
        returned = true;
        freezer.join();
        lock.exec("ROLLBACK");
    }
    closeSide("locker");
    EXPECT_THAT(error, ::testing::HasSubstr("did not answer within 1 s"));
    EXPECT_THAT(error, ::testing::StartsWith("Records store "));

    store->reconnect();
    const CertificateNumber number = store->certificateNumber(1, "K");
    EXPECT_EQ(store->certificateNumberOf(1)->number, number.number);
    EXPECT_TRUE(store->verifyRecords().intact()) << store->verifyRecords().fault.toStdString();
}

// A lab's shared server: the tables' owner makes the schema, the stations
// log in as a role that may only add and read rows.
TEST_P(RecordsIntegrityTest, AStationRoleThatMayOnlyInsertAndSelectDoesItsWork) {
    if (sqlite()) GTEST_SKIP() << "a SQLite file has no roles";
    openStore();  // made by the owner
    const RecordsLocation owner = RecordsLocation::fromText(address_);
    const QString role = "station_" + owner.databaseName.right(12).toLower();
    runBehindTheProgram(
        {QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'")
             .arg(role, qEnvironmentVariable("PGPASSWORD")),
         QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(owner.databaseName, role),
         QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(role),
         QStringLiteral("GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA public TO %1").arg(role),
         QStringLiteral("REVOKE INSERT ON store_identity, station_keys FROM %1").arg(role)});
    RecordsLocation station = owner;
    station.user = role;
    {
        RecordsStore store(station, "kaldra-cli", signingAccess());
        const std::int64_t id = store.append(writeRecord(77));
        store.appendOutcome(id, WriteOutcome::Verified);
        store.appendLoginAttempt(7, true);
        const CertificateNumber number = store.certificateNumber(id, "K");
        store.keepIssuedFile(id, number.number, "%PDF");
        EXPECT_EQ(store.issuedFile("%PDF")->number, number.number);
        EXPECT_EQ(store.record(id)->outcome, WriteOutcome::Verified);
        const std::int64_t run = store.beginRun("{}");
        store.appendRunEntry(run, "plateau", "{}");
        EXPECT_EQ(store.unfinishedRuns().size(), 1u);
        store.appendRunEntry(run, "ended", "{}");
        EXPECT_TRUE(store.unfinishedRuns().empty());
        const RecordsCheck check = store.verifyRecords();
        EXPECT_TRUE(check.intact());
        store.keepCheck(check);
        EXPECT_EQ(store.lastCheck()->records, check.records);
    }
    runBehindTheProgram(
        {QStringLiteral("DROP OWNED BY %1").arg(role), QStringLiteral("DROP ROLE %1").arg(role)});
}

// A store of the second version keeps its chain through the upgrade: the
// columns added since count only where they hold a value.
TEST_P(RecordsIntegrityTest, AStoreOfTheSecondVersionKeepsItsChainOnUpgrade) {
    fillStore();
    goBackInVersion(backToSecondVersion(sqlite()));
    auto store = openStore();
    EXPECT_EQ(store->schemaVersion(), RECORDS_SCHEMA_VERSION);
    EXPECT_TRUE(store->verifyRecords().intact()) << store->verifyRecords().fault.toStdString();
    for (const CalibrationRecord& record : store->history())
        EXPECT_EQ(record.details, CalibrationDetails{});

    CalibrationRecord write = store->history().front();
    write.kind = RecordKind::Write;
    write.details = {"Acme Dew GmbH", "PO-17", "J. Meyer", true, CalibrationConditions{}, {}, {}};
    const std::int64_t id = store->append(write);
    EXPECT_EQ(store->record(id)->details, write.details);
    EXPECT_TRUE(store->verifyRecords().intact());
    // A detail changed behind the program's back breaks the chain.
    runBehindTheProgram(
        {dropTrigger("calibration_records"),
         QStringLiteral("UPDATE calibration_records SET customer = 'Other' WHERE id = %1").arg(id)});
    EXPECT_EQ(openStore()->verifyRecords().faultyRecord, id);
}

TEST_P(RecordsIntegrityTest, TheCapturedRowsOfAWriteAreKeptInTheChain) {
    expectWriteDetailsChained(
        "captured_rows = "
               "'[{\"capacitanceSd\":1,\"dewPointSd\":0.001,\"readings\":3,\"row\":1}]'");
}

TEST_P(RecordsIntegrityTest, TheDoubtsAWriteWasMadeDespiteAreKeptInTheChain) {
    expectWriteDetailsChained("accepted_table_doubts = NULL");
}

// A store of the first schema version, as labs have them: its rows are
// chained when it is upgraded, and the chain then holds.
TEST_P(RecordsIntegrityTest, AStoreOfTheFirstVersionIsChainedOnUpgrade) {
    fillStore();
    // Back to how the first version kept its rows.
    const QString dropColumn =
        sqlite() ? "ALTER TABLE %1 DROP COLUMN %2" : "ALTER TABLE %1 DROP COLUMN %2 CASCADE";
    runBehindTheProgram(backToSecondVersion(sqlite()) +
                        QStringList{dropColumn.arg("calibration_records", "images_sha256"),
                                    dropColumn.arg("calibration_records", "row_hash"),
                                    dropColumn.arg("write_outcomes", "row_hash"),
                                    "UPDATE kaldra_schema SET version = 1"});
    auto store = openStore();
    EXPECT_EQ(store->schemaVersion(), RECORDS_SCHEMA_VERSION);
    const RecordsCheck check = store->verifyRecords();
    EXPECT_TRUE(check.intact()) << check.fault.toStdString();
    EXPECT_EQ(check.records, 3);
    EXPECT_EQ(check.outcomes, 2);
    for (const CalibrationRecord& record : store->history()) EXPECT_TRUE(record.imagesIntact);
    store->appendOutcome(3, WriteOutcome::Verified);
    EXPECT_TRUE(store->verifyRecords().intact());
}

INSTANTIATE_TEST_SUITE_P(Records, RecordsIntegrityTest,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) {
                             return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

// A SQLite file with a damaged page: the store takes no more records and
// says so, and reading it reports the damage rather than a shorter list.
TEST(DamagedSqliteStore, TakesNoMoreRecordsAndReportsTheDamage) {
    QTemporaryDir folder;
    const QString file = folder.filePath("records.sqlite");
    {
        RecordsStore store(RecordsLocation::fromText(file), "kaldra-cli");
        for (std::int32_t serial = 1; serial <= 60; ++serial) store.append(writeRecord(serial));
    }
    // Garbage over a page in the middle of the records' pages.
    {
        QFile bytes(file);
        ASSERT_TRUE(bytes.open(QIODevice::ReadWrite));
        const qint64 pageSize = 4096;
        const qint64 pages = bytes.size() / pageSize;
        ASSERT_GT(pages, 8);
        bytes.seek(pageSize * (pages / 2));
        bytes.write(QByteArray(pageSize, '\x5A'));
    }
    RecordsStore store(RecordsLocation::fromText(file), "kaldra-cli");
    try {
        store.append(readRecord(61));
        ADD_FAILURE() << "a record was added to a damaged store";
    } catch (const RecordsError& error) {
        EXPECT_NE(std::string(error.what()).find("is damaged"), std::string::npos) << error.what();
    }
    try {
        const std::size_t listed = store.history().size();
        EXPECT_EQ(listed, 60u) << "the damaged history was listed short";
    } catch (const RecordsError& error) {
        EXPECT_NE(std::string(error.what()).find(file.toStdString()), std::string::npos);
    }
}

}  // namespace
}  // namespace kaldra
