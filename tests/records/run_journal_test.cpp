// The journals of calibration runs: appended step by step, read back to take
// a run up again, closed once ended, chained like the records; on both engines.

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <memory>
#include <set>

#include "records/records_store.h"
#include "tests/records/sample_records.h"
#include "tests/records/store_fixture.h"

namespace kaldra {
namespace {

using Engine = RecordsLocation::Engine;

std::vector<std::int64_t> idsOf(const std::vector<RunEntry>& entries) {
    std::vector<std::int64_t> ids;
    for (const RunEntry& entry : entries) ids.push_back(entry.id);
    return ids;
}

class RunJournalTest : public StoreOnEachEngine {
protected:
    // Both triggers on SQLite, the one for changes and removals on a server.
    QStringList dropRunGuards() const {
        if (sqlite())
            return {"DROP TRIGGER run_entries_append_only", "DROP TRIGGER run_entries_no_delete"};
        return {"DROP TRIGGER run_entries_append_only ON run_entries"};
    }

    // A write with its outcome, then run 1 from its start to its end: entries
    // 1 (started), 2 (plateau), 3 (written), 4 (ended). Run entries are
    // numbered apart from the records.
    void fillStore() {
        auto store = openStore();
        store->appendOutcome(store->append(writeRecord(101)), WriteOutcome::Verified);
        const std::int64_t run = store->beginRun(R"({"procedure":"three points"})");
        store->appendRunEntry(run, "plateau", R"({"dewPoint":-40.1})");
        store->appendRunEntry(run, "written", R"({"serial":101})");
        store->appendRunEntry(run, "ended", "{}");
    }
};

// The bodies are the workflow's text: kept as given, whatever their bytes,
// and never mixed between runs appended to at the same time.
TEST_P(RunJournalTest, ARunIsReadBackAsAppendedByteForByte) {
    const QByteArray started = R"({"procedure": "five points",  "stations": ["A"]})";
    const QByteArray plateau(
        "{\"unit\":\"\xC2\xB0"
        "C\",\"raw\":\"\xFF\x00\x01\"}",
        25);
    const QByteArray empty;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    std::int64_t run = 0;
    std::vector<std::int64_t> appended;
    std::int64_t otherRun = 0;
    {
        auto store = openStore("kaldra");
        run = store->beginRun(started);
        otherRun = store->beginRun("{}");
        appended = {run, store->appendRunEntry(run, "plateau", plateau)};
        store->appendRunEntry(otherRun, "plateau", "{\"other\":true}");
        appended.push_back(store->appendRunEntry(run, "note", empty));
    }
    auto store = openStore();
    const std::vector<RunEntry> entries = store->runEntries(run);
    ASSERT_EQ(idsOf(entries), appended);
    const std::vector<std::pair<QString, QByteArray>> expected = {
        {"started", started}, {"plateau", plateau}, {"note", empty}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].runId, run);
        EXPECT_EQ(entries[i].kind, expected[i].first);
        EXPECT_EQ(entries[i].body, expected[i].second);
        EXPECT_GE(entries[i].time, before);
        EXPECT_LE(entries[i].time, QDateTime::currentDateTimeUtc().addSecs(1));
        EXPECT_EQ(entries[i].time.timeSpec(), Qt::UTC);
        EXPECT_EQ(entries[i].station, QSysInfo::machineHostName());
        EXPECT_EQ(entries[i].program, "kaldra");
    }
    EXPECT_EQ(store->runEntries(otherRun).size(), 2u);
    // Neither an id never given nor an entry that does not start a run is a run.
    EXPECT_TRUE(store->runEntries(otherRun + 100).empty());
    EXPECT_TRUE(store->runEntries(appended[1]).empty());
    const RecordsCheck check = store->verifyRecords();
    EXPECT_TRUE(check.intact()) << check.fault.toStdString();
    EXPECT_EQ(check.runEntries, 5);
}

// Nothing is added to a run that is not there or is over, nor is a run
// started twice; what was refused leaves no row behind.
TEST_P(RunJournalTest, AppendingIsRefusedWhereNoRunIsOpen) {
    auto store = openStore();
    const std::int64_t ended = store->beginRun("{}");
    const std::int64_t plateau = store->appendRunEntry(ended, "plateau", "{}");
    store->appendRunEntry(ended, "ended", "{}");
    const std::int64_t open = store->beginRun("{}");
    const struct Case {
        const char* what;
        std::int64_t run;
        const char* kind;
        const char* words;
    } cases[] = {
        {"a run never begun", open + 100, "plateau", "there is no run"},
        {"an entry that does not start a run", plateau, "plateau", "there is no run"},
        {"a run that ended", ended, "written", "has ended"},
        {"a run that ended, ended again", ended, "ended", "has ended"},
        {"a second start", open, "started", "by beginning a new one"},
        {"no kind", open, "", "needs a kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            store->appendRunEntry(c.run, c.kind, "{}");
            ADD_FAILURE() << "appended";
        } catch (const RecordsError& error) {
            EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(store->displayName().toStdString()),
                      std::string::npos)
                << error.what();
        }
    }
    EXPECT_EQ(store->runEntries(ended).size(), 3u);
    EXPECT_EQ(store->runEntries(open).size(), 1u);
    EXPECT_EQ(store->verifyRecords().runEntries, 4);
    // The open run still takes entries after all those refusals.
    EXPECT_GT(store->appendRunEntry(open, "plateau", "{}"), plateau);
}

// What a station looks for after a crash: the runs not ended, newest first,
// each by its first entry; and the newest runs, ended or not.
TEST_P(RunJournalTest, UnfinishedRunsAreThoseWhoseLastEntryIsNotEnded) {
    auto store = openStore();
    EXPECT_TRUE(store->unfinishedRuns().empty());
    EXPECT_TRUE(store->runs().empty());
    const std::int64_t finished = store->beginRun("{}");
    const std::int64_t onlyStarted = store->beginRun(R"({"run":"b"})");
    const std::int64_t halfway = store->beginRun(R"({"run":"c"})");
    store->appendRunEntry(finished, "plateau", "{}");
    store->appendRunEntry(halfway, "plateau", "{}");
    store->appendRunEntry(finished, "ended", "{}");
    // An entry of a kind that merely mentions ending does not end a run.
    store->appendRunEntry(halfway, "ended-transmitter", "{}");

    const std::vector<RunEntry> unfinished = openStore()->unfinishedRuns();
    EXPECT_EQ(idsOf(unfinished), (std::vector<std::int64_t>{halfway, onlyStarted}));
    for (const RunEntry& run : unfinished) {
        EXPECT_EQ(run.kind, "started");
        EXPECT_EQ(run.runId, run.id);
    }
    EXPECT_EQ(unfinished.back().body, R"({"run":"b"})");

    const struct Case {
        std::int64_t limit;
        std::vector<std::int64_t> runs;
    } cases[] = {
        {50, {halfway, onlyStarted, finished}},
        {2, {halfway, onlyStarted}},
        {0, {}},
        {-1, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(idsOf(store->runs(c.limit)), c.runs) << c.limit;
    EXPECT_EQ(idsOf(store->runs()), cases[0].runs);
}

// Whoever reaches the table with plain SQL can neither change nor remove an
// entry, nor add one that belongs to no run or ends a run a second time.
TEST_P(RunJournalTest, EntriesCannotBeChangedRemovedOrOrphaned) {
    fillStore();
    const QString insert =
        "INSERT INTO run_entries (run_id, recorded_at, station, program, kind, body, row_hash) "
        "VALUES (%1, '2026-01-01T00:00:00.000Z', 's', 'p', '%2', 'x', 'h')";
    {
        QSqlDatabase db = sideConnection("tamper");
        QSqlQuery query(db);
        for (const QString& statement :
             {QString("UPDATE run_entries SET body = 'x' WHERE id = 2"),
              QString("DELETE FROM run_entries WHERE id = 4"), insert.arg("NULL", "plateau"),
              insert.arg("1", "started"), insert.arg("1", "ended")})
            EXPECT_FALSE(query.exec(statement)) << statement.toStdString();
    }
    closeSide("tamper");
    auto store = openStore();
    const std::vector<RunEntry> entries = store->runEntries(1);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].body, R"({"dewPoint":-40.1})");
    EXPECT_TRUE(store->verifyRecords().intact()) << store->verifyRecords().fault.toStdString();
}

// Each change made behind the program is named by the check of the run
// entries' chain, at the entry changed or the one after a removed one; the
// records' chain is not blamed.
TEST_P(RunJournalTest, TheChainNamesTheRunEntryChangedBehindTheProgram) {
    const struct Case {
        const char* what;
        QStringList statements;
        std::optional<std::int64_t> faultyEntry;
        const char* faultWords;
    } cases[] = {
        {"untouched", {}, std::nullopt, ""},
        {"a plateau's body changed",
         {"UPDATE run_entries SET body = CAST('{\"dewPoint\":-40.0}' AS {BLOB}) WHERE id = 2"},
         2,
         "run entry 2 (of run 1) does not match the chain"},
        {"an ended run made to look unfinished",
         {"UPDATE run_entries SET kind = 'plateau' WHERE id = 4"},
         4,
         "run entry 4 (of run 1)"},
        {"a run's start moved in time",
         {"UPDATE run_entries SET recorded_at = '2020-01-01T00:00:00.000Z' WHERE id = 1"},
         1,
         "run entry 1 (of run 1)"},
        {"a write removed from the run",
         {"DELETE FROM run_entries WHERE id = 3"},
         4,
         "run entry 4 (of run 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        fillStore();
        QStringList statements = c.statements.isEmpty() ? QStringList() : dropRunGuards();
        for (const QString& statement : c.statements)
            statements << QString(statement).replace("{BLOB}", sqlite() ? "BLOB" : "BYTEA");
        runBehindTheProgram(statements);
        RecordsCheck check = openStore()->verifyRecords();
        EXPECT_EQ(check.records, 1);
        EXPECT_EQ(check.faultyRecord, std::nullopt);
        EXPECT_EQ(check.faultyRunEntry, c.faultyEntry);
        if (*c.faultWords == 0) {
            EXPECT_TRUE(check.intact()) << check.fault.toStdString();
            EXPECT_EQ(check.runEntries, 4);
        } else {
            EXPECT_TRUE(check.fault.contains(c.faultWords)) << check.fault.toStdString();
        }
    }
}

TEST_P(RunJournalTest, EntriesAddedBehindTheProgramOrMissingGuardsAreFound) {
    fillStore();
    runBehindTheProgram(
        {"INSERT INTO run_entries (run_id, recorded_at, station, program, kind, body, row_hash) "
         "VALUES (1, '2026-01-01T00:00:00.000Z', 's', 'p', 'plateau', 'x', 'made up')"});
    RecordsCheck check = openStore()->verifyRecords();
    EXPECT_EQ(check.faultyRunEntry, 5) << check.fault.toStdString();

    SetUp();
    fillStore();
    runBehindTheProgram({dropRunGuards().front()});
    check = openStore()->verifyRecords();
    EXPECT_EQ(check.faultyRunEntry, std::nullopt);
    EXPECT_TRUE(check.fault.contains("run_entries_append_only")) << check.fault.toStdString();
}

// A store the previous program version made keeps its records and their
// chain, and takes runs from then on.
TEST_P(RunJournalTest, AStoreOfTheFifthVersionIsUpgradedToKeepRuns) {
    {
        auto store = openStore();
        const std::int64_t id = store->append(writeRecord(101));
        store->appendOutcome(id, WriteOutcome::Verified);
        store->certificateNumber(id, "KN");
    }
    forgetChainHeads();
    runBehindTheProgram(backToFifthVersion());
    auto store = openStore();
    EXPECT_EQ(store->schemaVersion(), RECORDS_SCHEMA_VERSION);
    EXPECT_TRUE(store->runs().empty());
    EXPECT_EQ(store->history().front().outcome, WriteOutcome::Verified);
    const std::int64_t run = store->beginRun("{}");
    store->appendRunEntry(run, "ended", "{}");
    const RecordsCheck check = store->verifyRecords();
    EXPECT_TRUE(check.intact()) << check.fault.toStdString();
    EXPECT_EQ(check.records, 1);
    EXPECT_EQ(check.outcomes, 1);
    EXPECT_EQ(check.runEntries, 2);
}

// Several programs (here: threads, each with its own connection) append to
// one run at once, while another takes records: every entry lands once, in
// each program's order, and both chains hold.
TEST_P(RunJournalTest, ConcurrentWritersToOneRunKeepTheChain) {
    constexpr int WRITERS = 4;
    constexpr int ENTRIES_EACH = 12;
    const std::int64_t run = openStore()->beginRun("{}");
    std::vector<std::vector<std::int64_t>> ids(WRITERS);
    std::vector<std::string> errors(WRITERS + 1);
    // Qt's own threads: a plain std::thread that opens a Qt SQL connection
    // leaves Qt's per-thread data behind when it ends.
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < WRITERS; ++w)
        threads.emplace_back(QThread::create([&, w] {
            try {
                RecordsStore store(RecordsLocation::fromText(address_), "kaldra-cli");
                for (int i = 0; i < ENTRIES_EACH; ++i)
                    ids[w].push_back(store.appendRunEntry(
                        run, "plateau",
                        QStringLiteral("{\"writer\":%1,\"n\":%2}").arg(w).arg(i).toUtf8()));
            } catch (const std::exception& error) {
                errors[w] = error.what();
            }
        }));
    threads.emplace_back(QThread::create([&] {
        try {
            RecordsStore store(RecordsLocation::fromText(address_), "kaldra-cli");
            for (int i = 0; i < ENTRIES_EACH; ++i) store.append(readRecord(2000 + i));
        } catch (const std::exception& error) {
            errors[WRITERS] = error.what();
        }
    }));
    for (const auto& thread : threads) thread->start();
    for (const auto& thread : threads) thread->wait();
    for (const std::string& error : errors) EXPECT_EQ(error, "");

    auto store = openStore();
    const std::vector<RunEntry> entries = store->runEntries(run);
    ASSERT_EQ(entries.size(), std::size_t{1 + WRITERS * ENTRIES_EACH});
    std::set<std::int64_t> appended;
    for (int w = 0; w < WRITERS; ++w) {
        EXPECT_TRUE(std::is_sorted(ids[w].begin(), ids[w].end())) << "writer " << w;
        appended.insert(ids[w].begin(), ids[w].end());
    }
    const std::vector<std::int64_t> read = idsOf(entries);
    EXPECT_EQ(std::set<std::int64_t>(read.begin() + 1, read.end()), appended);
    const RecordsCheck check = store->verifyRecords();
    EXPECT_TRUE(check.intact()) << check.fault.toStdString();
    EXPECT_EQ(check.runEntries, 1 + WRITERS * ENTRIES_EACH);
    EXPECT_EQ(check.records, ENTRIES_EACH);
}

INSTANTIATE_TEST_SUITE_P(Records, RunJournalTest,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) {
                             return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace kaldra
