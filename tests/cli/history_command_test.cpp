// kaldra-cli history over a store the test fills itself, on each engine: the
// lines and JSON the whole records give, what --limit and --since keep, and
// what the last full check (verify-records) found, which the listing, checking
// nothing itself, says.

#include <gtest/gtest.h>

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <sstream>

#include "cli_test_files.h"
#include "process_runner.h"
#include "records/records_store.h"
#include "tests/records/sample_records.h"
#include "tests/records/store_fixture.h"
#include "transmitter/transmitter_operations.h"

namespace kaldra {
namespace {

using Engine = RecordsLocation::Engine;
using testing::C_LOCALE;
using testing::runCli;

// Runs its tests once for each engine. fillStore writes five records straight into the store, and
// history() and cli() then run the program on the same address, so what it prints can be compared
// with what the store itself returns.
class HistoryCommandTest : public StoreOnEachEngine {
protected:
    // A read, a verified write whose images were changed behind the
    // program's back, an interrupted write and a write with a restore.
    void fillStore() {
        auto store = openStore();
        store->append(readRecord(101));
        // The id is kept because this is the record altered below, and the tests look for it by
        // number.
        damagedId = store->append(writeRecord(101));
        store->appendOutcome(damagedId, WriteOutcome::Verified);
        CalibrationRecord write = writeRecord(102);
        // Without a laboratory the listing shows "-" in that column, so this record covers the
        // empty case.
        write.laboratory.reset();
        write.details = {"Acme Dew GmbH", "PO-17", "J. Meyer", true, CalibrationConditions{}, {}, {}};
        store->append(write);
        const std::int64_t written = store->append(writeRecord(103));
        store->appendOutcome(written, WriteOutcome::ImageMismatch);
        // The restore refers to the id that append returned for the write before it, so it has to
        // be added after that write. Being last, it is also the newest record and heads the
        // listing.
        CalibrationRecord restore = writeRecord(103);
        restore.kind = RecordKind::Restore;
        restore.restoredFrom = written;
        store->append(restore);
        // The store is let go before a second connection changes its table.
        store.reset();
        {
            // The inner block ends the database handle and the query before closeSide, as Qt wants
            // no user of a connection left when it is removed.
            QSqlDatabase db = sideConnection("behind");
            QSqlQuery query(db);
            // The trigger has to go before the UPDATE. SQLite drops a trigger by name alone, while
            // PostgreSQL also needs its table.
            EXPECT_TRUE(query.exec(sqlite() ? "DROP TRIGGER calibration_records_append_only"
                                            : "DROP TRIGGER calibration_records_append_only ON "
                                              "calibration_records"));
            // Just one column of one row changes, so the record still reads and lists normally,
            // but its content no longer fits the chain that verify-records follows.
            EXPECT_TRUE(query.exec(
                QStringLiteral(
                    "UPDATE calibration_records SET found_image = sent_image WHERE id = %1")
                    .arg(damagedId)));
        }
        closeSide("behind");
    }

    // The lines as the command printed them from the whole records, before
    // any full check was kept: the outcomes alone.
    std::string linesOfWholeRecords() {
        std::ostringstream out;
        // The order is the one history() returns, so comparing the whole text checks the sequence
        // of the records as well as their columns.
        for (const CalibrationRecord& record : openStore()->history()) {
            const std::string state = recordOutcomeText(record);
            out << record.id << '\t' << record.time.toString(Qt::ISODate).toStdString() << '\t'
                << recordKindName(record.kind) << '\t'
                << (record.laboratory ? std::to_string(*record.laboratory) : "-") << '\t'
                << deviceTypeText(record.deviceType) << '\t' << record.serialNumber << '\t'
                << (state.empty() ? "-" : state) << '\n';
        }
        return out.str();
    }

    testing::ProcessResult history(std::vector<std::string> args) {
        // The subcommand goes in front here and cli() adds the store at the end: {"--limit", "2"}
        // becomes history --limit 2 --records ADDRESS.
        args.insert(args.begin(), "history");
        return cli(args);
    }

    testing::ProcessResult cli(std::vector<std::string> args) {
        args.insert(args.end(), {"--records", address_.toStdString()});
        return runCli(args, {}, C_LOCALE);
    }

    static std::vector<std::string> linesOf(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        // The newline that ends the text adds no empty last line, and empty text gives an empty
        // vector.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::int64_t damagedId = 0;
};

TEST_P(HistoryCommandTest, ListsTheLinesTheWholeRecordsGive) {
    fillStore();
    const auto listed = history({});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // This holds only while no full check has been kept; after verify-records a line can carry a
    // further remark.
    EXPECT_EQ(listed.out, linesOfWholeRecords());
    // The changed record's images are not checked by a listing: it claims nothing of them.
    EXPECT_EQ(listed.out.find("damaged"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.err, "");
}

// The record changed behind the program's back lists as the others do, but
// whatever uses it whole refuses it, and verify-records names it. From then
// on history says when that check found damage and what, and marks the
// record, in lines and in JSON.
TEST_P(HistoryCommandTest, AfterVerifyRecordsTheListingSaysWhatTheCheckFound) {
    fillStore();
    const std::string id = std::to_string(damagedId);
    const std::string damaged = "Record " + id + " is damaged";
    // Both commands need the whole record, so both must fail with the same message, before any
    // full check has run.
    const struct {
        const char* what;
        std::vector<std::string> args;
    } refusing[] = {
        {"the export", {"record", id}},
        {"the certificate",
         {"certificate", id, "-o", folder_.filePath("certificate.pdf").toStdString()}},
    };
    for (const auto& each : refusing) {
        SCOPED_TRACE(each.what);
        const auto refused = cli(each.args);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find(damaged), std::string::npos) << refused.err;
    }

    // This run must come before the listings below, since they repeat the result it leaves behind.
    // Finding damage counts as failure, hence exit code 1.
    const auto verified = cli({"verify-records"});
    EXPECT_EQ(verified.exitCode, 1);
    const std::string fault = "record " + id + " does not match the chain";
    EXPECT_NE(verified.err.find(fault), std::string::npos) << verified.err;

    const auto lines = history({});
    ASSERT_EQ(lines.exitCode, 0) << lines.err;
    // rfind with position 0 is a test for a prefix: the notice has to open standard error.
    EXPECT_EQ(lines.err.rfind("kaldra-cli: The last full check of the records (", 0), 0u)
        << lines.err;
    EXPECT_NE(lines.err.find(" UTC, kaldra-cli on "), std::string::npos) << lines.err;
    EXPECT_NE(lines.err.find("found damage: " + fault), std::string::npos) << lines.err;
    for (const std::string& line : linesOf(lines.out)) {
        // The tab after the id keeps record 2 from matching a line of record 21. Comparing the two
        // truths checks both directions: the altered record has the remark and the others lack it.
        const bool named = line.rfind(id + "\t", 0) == 0;
        EXPECT_EQ(line.ends_with("\tverified, damaged at the last full check"), named) << line;
    }
    const auto json = history({"--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The notice goes to standard error in JSON mode too, which leaves standard output as pure
    // JSON to parse.
    EXPECT_EQ(json.err, lines.err);
    for (const QJsonValue& record :
         QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array()) {
        const QJsonObject object = record.toObject();
        // A missing key reads as false, so undamaged records may leave it out.
        EXPECT_EQ(object["damagedAtLastCheck"].toBool(), object["id"].toInteger() == damagedId)
            << object["id"].toInteger();
    }
}

// Written a record at a time, the array is what QJsonDocument prints.
TEST_P(HistoryCommandTest, JsonIsOneIndentedArray) {
    fillStore();
    // With a limit of 0 there must still be an array: empty output would parse to a null document
    // and fail isArray.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json"}, {"--json", "--limit", "0"}}) {
        const auto json = history(args);
        ASSERT_EQ(json.exitCode, 0) << json.err;
        const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray::fromStdString(json.out));
        ASSERT_TRUE(parsed.isArray()) << json.out;
        // Parsing and printing again must give the same bytes, which covers indentation, key order
        // and the final newline.
        EXPECT_EQ(parsed.toJson(QJsonDocument::Indented).toStdString(), json.out);
    }
    const QJsonArray all =
        QJsonDocument::fromJson(QByteArray::fromStdString(history({"--json"}).out)).array();
    // Five appended records give five entries; the two outcomes belong to their writes and add
    // none. Newest first, 0 is the restore, 2 the write with customer details and 3 the altered
    // write.
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all[0].toObject()["kind"].toString(), "restore");
    EXPECT_EQ(all[2].toObject()["customer"].toString(), "Acme Dew GmbH");
    EXPECT_FALSE(all[3].toObject().contains("damagedAtLastCheck"));  // no check kept yet
}

TEST_P(HistoryCommandTest, LimitKeepsTheNewestAndSinceTheLaterDays) {
    fillStore();
    const std::vector<std::string> all = linesOf(linesOfWholeRecords());
    const QDate today = QDate::currentDate();
    const auto day = [](const QDate& date) { return date.toString("yyyy-MM-dd").toStdString(); };
    // The last case shows that the limit applies after the filters. Serial 101 leaves all[3] and
    // all[4], of which the newer is all[3]; cutting to one record first would leave only the
    // restore for 103, and so nothing. A limit of 0 means no records, not no limit.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> expected;
    } cases[] = {
        {"the newest two", {"--limit", "2"}, {all[0], all[1]}},
        {"more than there are", {"--limit", "50"}, all},
        {"none", {"--limit", "0"}, {}},
        {"since today", {"--since", day(today)}, all},
        {"since tomorrow, a day with none", {"--since", day(today.addDays(1))}, {}},
        {"one transmitter since yesterday, the newest",
         {"--serial", "101", "--since", day(today.addDays(-1)), "--limit", "1"},
         {all[3]}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        const auto listed = history(each.args);
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(linesOf(listed.out), each.expected);
    }
}

TEST_P(HistoryCommandTest, ALimitOrDayThatIsNoneIsBadUsage) {
    // A negative count, a word, a day that February lacks, a day-first date and a date with a time
    // are each refused. The store stays unfilled, as the arguments alone decide this.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--limit", "-1"},
                                               {"--limit", "x"},
                                               {"--since", "2026-02-30"},
                                               {"--since", "15.12.2026"},
                                               {"--since", "2026-12-15T10:00"}}) {
        const auto listed = history(args);
        EXPECT_EQ(listed.exitCode, 2) << args[0] << " " << args[1];
        EXPECT_TRUE(testing::isBadUsage(listed.err, "history")) << listed.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, HistoryCommandTest,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) {
                             // The engine's name ends each test's name, as in
                             // JsonIsOneIndentedArray/SQLite, so a failure shows which engine it
                             // belongs to. GoogleTest needs these suffixes to be unique.
                             return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace kaldra
