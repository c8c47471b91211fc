// Listing the records without their images: the same records as the whole
// reads give, filtered and paged by the store, marked with what the last full
// check found (the listing checks nothing itself); and the indexes listings
// use.

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QStringList>
#include <map>

#include "records/records_store.h"
#include "tests/records/sample_records.h"
#include "tests/records/store_fixture.h"

namespace kaldra {
namespace {

using Engine = RecordsLocation::Engine;

// The names are in lower case because PostgreSQL folds unquoted names that way and the lookup in
// indexesPresent() tells cases apart. Indexes with other names, such as those behind primary keys,
// are left out of the count.
const QStringList LISTING_INDEXES = {"calibration_records_by_serial_and_id",
                                     "calibration_records_by_time",
                                     "write_outcomes_by_record_and_id"};

// A filter spelled out in a table of cases.
struct Filter : HistoryFilter {
    // Each setter returns the filter itself, so a table row can chain several conditions; what a
    // row doesn't name stays as HistoryFilter sets it up.
    Filter& serial(std::int32_t n) { return set(serialNumber, n); }
    Filter& of(RecordKind k) { return set(kind, k); }
    Filter& since(const QDateTime& t) { return set(from, t); }
    Filter& before(const QDateTime& t) { return set(until, t); }
    Filter& olderThanRecord(std::int64_t id) { return set(olderThan, id); }
    // This method hides the base's field of the same name, so the field has to be named with its
    // class.
    Filter& limit(std::int64_t n) { return set(HistoryFilter::limit, n); }

private:
    // Field and Value are separate types, so a setter's argument need not have exactly the field's
    // type, only one that can be assigned to it.
    template <typename Field, typename Value>
    Filter& set(Field& field, const Value& value) {
        field = value;
        return *this;
    }
};

// GoogleTest makes a new fixture object for each test on each engine, so `ids` starts empty. A
// test that fills the store more than once has to clear it itself.
class HistoryListingTest : public StoreOnEachEngine {
protected:
    // Oldest first: a read of 101, a verified write to 101, an interrupted
    // write to 102, a restore of 101 from the write, a read of 102.
    void fillStore() {
        auto store = openStore();
        ids.push_back(store->append(readRecord(101)));
        ids.push_back(store->append(writeRecord(101)));
        // ids.back() is the record just appended, so an outcome has to be added before the next
        // record's number is pushed.
        store->appendOutcome(ids.back(), WriteOutcome::Verified);
        CalibrationRecord write = writeRecord(102);
        write.details = {"Acme Dew GmbH", "PO-17", "J. Meyer", true, CalibrationConditions{}, {}, {}};
        // No outcome follows this write, which is why it is listed as "interrupted".
        ids.push_back(store->append(write));
        CalibrationRecord restore = writeRecord(101);
        restore.kind = RecordKind::Restore;
        // Without a table text the listing must report holdsTableText as false for this record.
        restore.tableText.clear();
        // ids[1] is the verified write only if `ids` was empty when fillStore() began.
        restore.restoredFrom = ids[1];
        ids.push_back(store->append(restore));
        store->appendOutcome(ids.back(), WriteOutcome::NoReply);
        ids.push_back(store->append(readRecord(102)));
    }

    // What each listed record's outcome column says, by record.
    std::map<std::int64_t, std::string> listedStates(const RecordsStore& store) {
        std::map<std::int64_t, std::string> states;
        store.listHistory({}, [&](const ListedRecord& each) {
            states[each.record.id] = recordStateText(each.record);
        });
        return states;
    }

    // SQLite's DROP TRIGGER takes the trigger's name alone; PostgreSQL's also needs the table the
    // trigger belongs to.
    QString dropRecordsGuard() const {
        return sqlite() ? "DROP TRIGGER calibration_records_append_only"
                        : "DROP TRIGGER calibration_records_append_only ON calibration_records";
    }

    // The store opened here is a temporary that lives to the end of the full expression, so it
    // stays open until the listing is done.
    std::vector<std::int64_t> listedIds(const HistoryFilter& filter) {
        return listedIds(*openStore(), filter);
    }

    // Lists through a store the caller has opened, for tests where the way it was opened matters,
    // such as a reader's. The numbers are kept in the order the store hands them out, so comparing
    // them checks the order too.
    static std::vector<std::int64_t> listedIds(const RecordsStore& store,
                                               const HistoryFilter& filter) {
        std::vector<std::int64_t> listed;
        store.listHistory(filter,
                          [&](const ListedRecord& each) { listed.push_back(each.record.id); });
        return listed;
    }

    QStringList indexesPresent() {
        QStringList present;
        {
            // The inner block destroys the query and the connection object before closeSide(): Qt
            // wants neither in use when a connection is removed.
            QSqlDatabase db = sideConnection("indexes");
            QSqlQuery query(db);
            // An ASSERT_ macro returns without a value and would not compile in a function that
            // returns a list, hence EXPECT_.
            EXPECT_TRUE(query.exec(sqlite() ? "SELECT name FROM sqlite_master WHERE type = 'index'"
                                            : "SELECT indexname FROM pg_indexes"));
            while (query.next())
                if (LISTING_INDEXES.contains(query.value(0).toString()))
                    present << query.value(0).toString();
        }
        closeSide("indexes");
        present.sort();
        return present;
    }

    void dropListingIndexes() {
        {
            QSqlDatabase db = sideConnection("dropping");
            QSqlQuery query(db);
            // DROP INDEX fails for an index that isn't there, so all three must exist beforehand;
            // fillStore() sees to that by opening the store as a writer.
            for (const QString& index : LISTING_INDEXES)
                EXPECT_TRUE(query.exec("DROP INDEX " + index)) << index.toStdString();
        }
        closeSide("dropping");
    }

    // The records' numbers in the order they were appended, oldest first. Listings come newest
    // first, so a full one reads ids[4] down to ids[0].
    std::vector<std::int64_t> ids;
};

// Every field a line or the JSON shows is what the whole read gives.
TEST_P(HistoryListingTest, ListsWhatTheWholeRecordsHoldNewestFirst) {
    fillStore();
    auto store = openStore();
    const std::vector<CalibrationRecord> whole = store->history();
    std::vector<ListedRecord> listed;
    store->listHistory({}, [&](const ListedRecord& each) { listed.push_back(each); });
    // The loop below indexes both lists with one counter, so a difference in length has to end the
    // test here. Pairing by position also requires both reads to give the same order.
    ASSERT_EQ(listed.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE(whole[i].id);
        const CalibrationRecord& a = listed[i].record;
        const CalibrationRecord& b = whole[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.time, b.time);
        EXPECT_EQ(a.station, b.station);
        EXPECT_EQ(a.program, b.program);
        EXPECT_EQ(a.laboratory, b.laboratory);
        EXPECT_EQ(a.deviceType, b.deviceType);
        EXPECT_EQ(a.serialNumber, b.serialNumber);
        EXPECT_EQ(a.sensorId, b.sensorId);
        EXPECT_EQ(a.restoredFrom, b.restoredFrom);
        EXPECT_EQ(a.outcome, b.outcome);
        EXPECT_EQ(a.outcomeTime, b.outcomeTime);
        EXPECT_EQ(a.details, b.details);
        EXPECT_EQ(recordStateText(a), recordStateText(b));
        EXPECT_FALSE(a.damagedAtLastCheck);  // no check was kept
        EXPECT_FALSE(a.foundImage);  // no image is read
        EXPECT_FALSE(a.sentImage);
        EXPECT_TRUE(a.tableText.empty());
        // The listing leaves the images and the table text unread and only says whether they
        // exist; the whole read shows whether that is right.
        EXPECT_EQ(listed[i].holdsFoundImage, b.foundImage.has_value());
        EXPECT_EQ(listed[i].holdsSentImage, b.sentImage.has_value());
        EXPECT_EQ(listed[i].holdsTableText, !b.tableText.empty());
    }
}

// The times are read to the millisecond, as UTC: a record's and its outcome's.
TEST_P(HistoryListingTest, ReadsTheTimesAsStored) {
    fillStore();
    std::map<std::int64_t, std::pair<QString, QString>> stored;
    {
        QSqlDatabase db = sideConnection("times");
        QSqlQuery query(db);
        // Read past the store's own code, so the times are compared with the text in the tables.
        // The LEFT JOIN keeps records without an outcome: their second time is NULL, which
        // toString() turns into an empty string.
        EXPECT_TRUE(
            query.exec("SELECT r.id, r.recorded_at, o.recorded_at FROM calibration_records r "
                       "LEFT JOIN write_outcomes o ON o.record_id = r.id"));
        while (query.next())
            stored[query.value(0).toLongLong()] = {query.value(1).toString(),
                                                   query.value(2).toString()};
    }
    closeSide("times");
    ASSERT_EQ(stored.size(), ids.size());
    // An invalid time becomes an empty string, equal to what the query gave for a missing outcome.
    // A valid one is written with three decimals of a second and, being UTC, a final Z, so the
    // stored text must have exactly that form.
    const auto text = [](const QDateTime& time) {
        return time.isValid() ? time.toString(Qt::ISODateWithMs) : QString();
    };
    auto store = openStore();
    store->listHistory({}, [&](const ListedRecord& each) {
        SCOPED_TRACE(each.record.id);
        EXPECT_EQ(each.record.time.timeSpec(), Qt::UTC);
        EXPECT_EQ(text(each.record.time), stored[each.record.id].first);
        EXPECT_EQ(text(each.record.outcomeTime), stored[each.record.id].second);
    });
    // Reading one record by its number has to give the same times as the listing does.
    const std::optional<CalibrationRecord> write = store->record(ids[1]);
    ASSERT_TRUE(write);
    EXPECT_EQ(text(write->time), stored[ids[1]].first);
    EXPECT_EQ(text(write->outcomeTime), stored[ids[1]].second);
}

// Writes in a row under one laboratory profile, then under another, then
// the first again: each listed with its own conditions.
TEST_P(HistoryListingTest, ListsEachWriteWithItsOwnConditions) {
    CalibrationConditions first;
    first.referenceName = "Chilled mirror A";
    first.tolerance = 0.5;
    CalibrationConditions second = first;
    second.referenceName = "Chilled mirror B";
    // The two sets differ in the reference's name only. Conditions carried over wrongly from a
    // neighbouring write would show at the third write, where they change, or at the fourth, where
    // they change back.
    const std::vector<CalibrationConditions> written = {first, first, second, first};
    std::map<std::int64_t, CalibrationConditions> stored;
    {
        auto store = openStore();
        for (const CalibrationConditions& conditions : written) {
            CalibrationRecord write = writeRecord(101);
            write.details = {"Acme Dew GmbH", "PO-17", "J. Meyer", false, conditions, {}, {}};
            stored[store->append(write)] = conditions;
            // A read between the writes, so that no two writes are neighbours in the listing.
            store->append(readRecord(101));
        }
    }
    std::size_t listedWrites = 0;
    openStore()->listHistory({}, [&](const ListedRecord& each) {
        if (each.record.kind != RecordKind::Write) return;
        SCOPED_TRACE(each.record.id);
        EXPECT_EQ(each.record.details.conditions, stored[each.record.id]);
        ++listedWrites;
    });
    // The comparisons sit in a callback, which would pass unnoticed if it never ran; the count
    // demands all four writes.
    EXPECT_EQ(listedWrites, written.size());
}

TEST_P(HistoryListingTest, TheStoreFiltersAndPages) {
    fillStore();
    // Taken after the store is filled. The bounds below lie an hour or a day away, so the moments
    // the filling took cannot move a record across one.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The rows copy the numbers out of `ids` as the table is built, so the store has to be filled
    // first. Pages go by record number: olderThanRecord() leaves out the record it names, so after
    // a page ending in ids[3] the next holds ids[2] and ids[1], and passing ids[1] then leaves
    // ids[0]. A limit of 0 means no records, not no limit.
    const struct {
        const char* what;
        Filter filter;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"everything", Filter(), {ids[4], ids[3], ids[2], ids[1], ids[0]}},
        {"one transmitter", Filter().serial(101), {ids[3], ids[1], ids[0]}},
        {"one kind", Filter().of(RecordKind::Write), {ids[2], ids[1]}},
        {"a transmitter's reads", Filter().serial(102).of(RecordKind::Read), {ids[4]}},
        {"the newest two", Filter().limit(2), {ids[4], ids[3]}},
        {"more than there are", Filter().limit(50), {ids[4], ids[3], ids[2], ids[1], ids[0]}},
        {"none", Filter().limit(0), {}},
        {"the page after the second", Filter().olderThanRecord(ids[3]).limit(2), {ids[2], ids[1]}},
        {"the last page", Filter().olderThanRecord(ids[1]).limit(2), {ids[0]}},
        {"since an hour ago",
         Filter().since(now.addSecs(-3600)),
         {ids[4], ids[3], ids[2], ids[1], ids[0]}},
        {"since tomorrow", Filter().since(now.addDays(1)), {}},
        {"until an hour ago", Filter().before(now.addSecs(-3600)), {}},
        {"within the day",
         Filter().since(now.addDays(-1)).before(now.addDays(1)),
         {ids[4], ids[3], ids[2], ids[1], ids[0]}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(listedIds(each.filter), each.expected);
    }
}

// A record changed behind the program's back: the listing, which checks
// nothing, lists it as it lists the others, neither intact nor damaged; the
// whole read and the full check find it. Once that check is kept, the
// listing marks the record it named, and says no more once a later check
// found nothing.
TEST_P(HistoryListingTest, MarksTheRecordTheLastFullCheckFoundDamaged) {
    const struct {
        const char* what;
        const char* change;  // %1: the record
        // Whether reading the one record whole already reports the damage. It does for changed
        // images but not for a changed customer, which only the full check of the chain finds.
        bool wholeReadRefuses;
        const char* fault;
    } cases[] = {
        {"its images changed",
         "UPDATE calibration_records SET sent_image = found_image WHERE id = %1", true,
         "record %1 does not match the chain"},
        {"its customer changed",
         "UPDATE calibration_records SET customer = 'Someone else' WHERE id = %1", false,
         "record %1 does not match the chain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest has called SetUp() once already; calling it again gives each case a new
        // store. The numbers are cleared with it, since fillStore() appends to them and ids[1]
        // would otherwise still point into the previous case.
        SetUp();
        ids.clear();
        fillStore();
        const std::int64_t changed = ids[1];  // the verified write
        // The trigger has to go first, because it guards the table against just such an UPDATE.
        runBehindTheProgram({dropRecordsGuard(), QString(c.change).arg(changed)});
        auto store = openStore();
        // Opening a store keeps no check, so the changed record is still listed as plainly
        // "verified".
        EXPECT_FALSE(store->lastCheck());
        std::map<std::int64_t, std::string> states = listedStates(*store);
        EXPECT_EQ(states[changed], "verified");

        const std::optional<CalibrationRecord> whole = store->record(changed);
        ASSERT_TRUE(whole);
        EXPECT_EQ(damagedRecordText(*whole).has_value(), c.wholeReadRefuses);
        const RecordsCheck check = store->verifyRecords();
        EXPECT_EQ(check.faultyRecord, changed);
        EXPECT_TRUE(check.fault.contains(QString(c.fault).arg(changed))) << check.fault.toStdString();

        // The same open store lists the mark at once; it need not be opened again.
        store->keepCheck(check);
        states = listedStates(*store);
        EXPECT_EQ(states[changed], "verified, damaged at the last full check");
        EXPECT_EQ(states[ids[0]], "");
        EXPECT_EQ(states[ids[2]], "interrupted");
        EXPECT_EQ(states[ids[3]], "no reply");
        const std::optional<KeptCheck> kept = store->lastCheck();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->faultyRecord, changed);
        EXPECT_EQ(kept->fault, check.fault);
        // All five records are counted, although the fault lies in the second.
        EXPECT_EQ(kept->records, 5);
        EXPECT_EQ(kept->program, "kaldra-cli");
        const QString text = lastCheckDamageText(*kept);
        EXPECT_TRUE(text.startsWith("The last full check of the records (" +
                                    kept->checkedAt.toString("yyyy-MM-dd HH:mm") + " UTC, kaldra-cli on "))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith("found damage: " + check.fault + ".")) << text.toStdString();

        // Once the damage is dealt with (a backup put back), the next check finds nothing.
        RecordsCheck clean;
        // A result made by hand, without a fault. The changed row is still in the store and
        // verifyRecords() would find it again; the mark goes because the listing follows the last
        // kept check alone.
        clean.records = 5;
        store->keepCheck(clean);
        EXPECT_EQ(listedStates(*store)[changed], "verified");
        ASSERT_TRUE(store->lastCheck());
        EXPECT_TRUE(lastCheckDamageText(*store->lastCheck()).isEmpty());
    }
}

// A check is kept by a program that may write the store; one that opened it
// only to read is told so, and nothing is kept.
TEST_P(HistoryListingTest, OnlyAWriterKeepsACheck) {
    fillStore();
    RecordsAccess reader;
    reader.mode = RecordsAccess::Mode::ReadOnly;
    {
        auto store = openStore("kaldra-cli", reader);
        try {
            // verifyRecords() runs first, as the argument, and has to work for a reader; the
            // refusal is expected from keepCheck(), and the text looked for below tells it from
            // other errors.
            store->keepCheck(store->verifyRecords());
            ADD_FAILURE() << "a reader kept a check";
        } catch (const RecordsError& error) {
            EXPECT_NE(std::string(error.what()).find("open only for reading"), std::string::npos)
                << error.what();
        }
    }
    // Opened anew with the default access, to see that the refused check left nothing behind.
    EXPECT_FALSE(openStore()->lastCheck());
}

// A store made before checks were kept gains their table, guarded like the
// records; its chain holds through the upgrade.
TEST_P(HistoryListingTest, AStoreOfTheSeventhVersionGainsTheTableOfChecks) {
    fillStore();
    // Run after the store is filled, so that the upgrade meets existing records and outcomes.
    runBehindTheProgram(backToSeventhVersion());
    auto store = openStore();
    EXPECT_EQ(store->schemaVersion(), RECORDS_SCHEMA_VERSION);
    EXPECT_FALSE(store->lastCheck());
    const RecordsCheck check = store->verifyRecords();
    EXPECT_TRUE(check.intact()) << check.fault.toStdString();
    store->keepCheck(check);
    // lastCheck() is empty when no check was kept; a kept check that found nothing is present,
    // with foundDamage() false.
    ASSERT_TRUE(store->lastCheck());
    EXPECT_FALSE(store->lastCheck()->foundDamage());
    EXPECT_EQ(listedIds({}).size(), ids.size());
}

// Indexes affect speed, not results, so a reader lists correctly without them and leaves the store
// as it found it.
TEST_P(HistoryListingTest, AWriterMakesTheListingIndexesAReaderMakesNothing) {
    fillStore();
    EXPECT_EQ(indexesPresent().size(), LISTING_INDEXES.size());
    dropListingIndexes();
    RecordsAccess reader;
    reader.mode = RecordsAccess::Mode::ReadOnly;
    {
        auto store = openStore("kaldra-cli", reader);
        EXPECT_EQ(listedIds(*store, Filter().limit(1)), std::vector<std::int64_t>{ids[4]});
    }
    EXPECT_TRUE(indexesPresent().isEmpty());
    // Opening as a writer is enough to make the indexes again; the store itself isn't needed.
    openStore();
    EXPECT_EQ(indexesPresent().size(), LISTING_INDEXES.size());
}

// The indexes are dropped before the schema is taken back, so those found at the end can only come
// from opening the store again.
TEST_P(HistoryListingTest, AnUpgradedStoreHasTheListingIndexes) {
    fillStore();
    dropListingIndexes();
    {
        QSqlDatabase db = sideConnection("older");
        QSqlQuery query(db);
        for (const QString& statement : backToSecondVersion(sqlite()))
            EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
    }
    closeSide("older");
    // One opening takes the store from the second version to the current one.
    EXPECT_EQ(openStore()->schemaVersion(), RECORDS_SCHEMA_VERSION);
    EXPECT_EQ(indexesPresent().size(), LISTING_INDEXES.size());
}

INSTANTIATE_TEST_SUITE_P(Records, HistoryListingTest,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) {
                             // The name ends each test's full name, as in
                             // Records/HistoryListingTest.TheStoreFiltersAndPages/SQLite.
                             // GoogleTest requires these names to be unique, so a third engine
                             // would need a name of its own here.
                             return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace kaldra
