// The head of the chains: read, kept with each certificate number, and looked
// for again after rows were removed or the chain computed anew, on both engines.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSqlQuery>
#include <functional>

#include "tests/records/chain_rewriting.h"
#include "tests/records/sample_records.h"
#include "tests/records/store_fixture.h"

namespace kaldra {
namespace {

using Engine = RecordsLocation::Engine;

class ChainHeadTest : public StoreOnEachEngine {
public:
    // The triggers that refuse changes and removals of the table's rows.
    QStringList dropGuards(const QString& table) const {
        if (!sqlite()) return {QStringLiteral("DROP TRIGGER %1_append_only ON %1").arg(table)};
        return {QStringLiteral("DROP TRIGGER %1_append_only").arg(table),
                QStringLiteral("DROP TRIGGER %1_no_delete").arg(table)};
    }

    // Removes the records from `fromId` on, with what names them (a server
    // refuses to leave rows that name a removed record).
    QStringList removeRecordsFrom(std::int64_t fromId) const {
        QStringList statements = dropGuards("calibration_records") + dropGuards("write_outcomes") +
                                 dropGuards("certificate_numbers");
        for (const char* table : {"write_outcomes", "certificate_numbers"})
            statements << QStringLiteral("DELETE FROM %1 WHERE record_id >= %2")
                              .arg(table)
                              .arg(qlonglong(fromId));
        return statements << QStringLiteral("DELETE FROM calibration_records WHERE id >= %1")
                                 .arg(qlonglong(fromId));
    }

protected:
    std::int64_t verifiedWrite(RecordsStore& store, std::int32_t serial) {
        const std::int64_t id = store.append(writeRecord(serial));
        store.appendOutcome(id, WriteOutcome::Verified);
        return id;
    }
};

TEST_P(ChainHeadTest, TheHeadCountsTheRowsAndNamesTheNewestOfEach) {
    auto store = openStore();
    const ChainHead empty = store->chainHead();
    EXPECT_EQ(empty, (ChainHead{0, "", 0, ""}));
    EXPECT_TRUE(store->checkChainHead(empty).holds());

    verifiedWrite(*store, 101);
    const ChainHead afterOne = store->chainHead();
    const std::int64_t interrupted = store->append(writeRecord(102));
    const ChainHead head = store->chainHead();
    EXPECT_EQ(head.records, 2);
    EXPECT_EQ(head.outcomes, 1);
    EXPECT_EQ(head.outcomesHash, afterOne.outcomesHash);
    EXPECT_NE(head.recordsHash, afterOne.recordsHash);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(head.recordsHash).hasMatch());
    {
        QSqlDatabase db = sideConnection("reading");
        QSqlQuery query(db);
        ASSERT_TRUE(
            query.exec(QStringLiteral("SELECT row_hash FROM calibration_records WHERE id = %1")
                           .arg(qlonglong(interrupted))));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), head.recordsHash);
    }
    closeSide("reading");

    EXPECT_TRUE(
        QRegularExpression("^[0-9A-F]{4}(-[0-9A-F]{4}){3}$").match(head.digest()).hasMatch())
        << head.digest().toStdString();
    // Each part of the head counts in the digest.
    for (const auto& change : std::vector<std::function<void(ChainHead&)>>{
             [](ChainHead& h) { ++h.records; }, [](ChainHead& h) { h.recordsHash[0] = 'x'; },
             [](ChainHead& h) { ++h.outcomes; }, [](ChainHead& h) { h.outcomesHash[0] = 'x'; }}) {
        ChainHead changed = head;
        change(changed);
        EXPECT_NE(changed.digest(), head.digest());
    }
}

// The number keeps the head of the moment it was given, and keeps it when
// asked again later; the head is part of the number's row in the chain.
TEST_P(ChainHeadTest, ACertificateNumberKeepsTheHeadItWasGivenAt) {
    auto store = openStore();
    const std::int64_t first = verifiedWrite(*store, 101);
    store->append(readRecord(102));
    const ChainHead atIssue = store->chainHead();
    const CertificateNumber number = store->certificateNumber(first, "K");
    ASSERT_TRUE(number.head);
    EXPECT_EQ(*number.head, atIssue);

    verifiedWrite(*store, 103);
    EXPECT_EQ(openStore()->certificateNumber(first, "K").head, atIssue);
    EXPECT_EQ(store->certificateNumberOf(first)->head, atIssue);
    EXPECT_EQ(store->certificateWithCode(number.verificationCode)->head, atIssue);
    EXPECT_TRUE(store->verifyRecords().intact()) << store->verifyRecords().fault.toStdString();

    runBehindTheProgram(dropGuards("certificate_numbers")
                        << "UPDATE certificate_numbers SET head_records = 3");
    const RecordsCheck check = openStore()->verifyRecords();
    EXPECT_EQ(check.faultyRecord, first);
    EXPECT_TRUE(check.fault.contains("certificate number")) << check.fault.toStdString();
}

// Six verified writes, a certificate for the fourth: what the head of its
// issue says after each change behind the program's back.
TEST_P(ChainHeadTest, RowsRemovedOrAChainComputedAnewContradictTheHeadOfIssue) {
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* faultWords;  // empty: the head still holds
    };
    const std::vector<Case> cases = {
        {"untouched", [] {}, ""},
        {"records and outcomes appended after the issue",
         [this] {
             auto store = openStore();
             verifiedWrite(*store, 107);
             store->append(readRecord(108));
         },
         ""},
        {"the four newest records removed, the certified one among them",
         [this] { runBehindTheProgram(removeRecordsFrom(3)); },
         "only 2 of the 6 records it counts are left"},
        {"the four newest removed and as many written again by the program",
         [this] {
             runBehindTheProgram(removeRecordsFrom(3));
             auto store = openStore();
             for (std::int32_t serial = 203; serial <= 206; ++serial) verifiedWrite(*store, serial);
         },
         "no longer has the hash it had"},
        {"the records' chain computed anew from the certified record on",
         [this] {
             {
                 QSqlDatabase db = sideConnection("rewriting");
                 for (const QString& drop : dropGuards("calibration_records"))
                     EXPECT_TRUE(QSqlQuery(db).exec(drop));
                 rewriteRecordChainFrom(db, 4);
             }
             closeSide("rewriting");
             // The chain alone holds again; the rewritten rows' signatures do not.
             const RecordsCheck check = openStore()->verifyRecords();
             EXPECT_TRUE(check.fault.contains("record 4 does not match its signature"))
                 << check.fault.toStdString();
         },
         "no longer has the hash it had"},
        {"an early record changed, its hash left",
         [this] {
             runBehindTheProgram(
                 dropGuards("calibration_records")
                 << "UPDATE calibration_records SET serial_number = 4711 WHERE id = 2");
         },
         "the records up to it no longer chain: the one with id 2"},
        {"only the newest outcome removed",
         [this] {
             runBehindTheProgram(dropGuards("write_outcomes")
                                 << "DELETE FROM write_outcomes WHERE record_id = 6");
         },
         "only 5 of the 6 outcomes it counts are left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ChainHead atIssue;
        {
            auto store = openStore();
            for (std::int32_t serial = 101; serial <= 106; ++serial) verifiedWrite(*store, serial);
            const std::optional<ChainHead> head = store->certificateNumber(4, "K").head;
            ASSERT_TRUE(head);
            atIssue = *head;
        }
        c.change();
        const ChainHeadCheck check = openStore()->checkChainHead(atIssue);
        if (*c.faultWords == 0)
            EXPECT_TRUE(check.holds()) << check.fault.toStdString();
        else
            EXPECT_TRUE(check.fault.contains(c.faultWords)) << check.fault.toStdString();
    }
}

// A store of the sixth version, with a number its program gave (hashed
// without a head), is upgraded: that number keeps its row's hash and has no
// head; a number given afterwards has one.
TEST_P(ChainHeadTest, NumbersGivenBeforeTheUpgradeKeepTheirChainWithoutAHead) {
    std::int64_t older = 0;
    {
        auto store = openStore();
        older = verifiedWrite(*store, 101);
        store->certificateNumber(older, "K");
    }
    goBackInVersion(backToEighthVersion());
    auto store = openStore();
    EXPECT_EQ(store->schemaVersion(), RECORDS_SCHEMA_VERSION);
    EXPECT_TRUE(store->verifyRecords().intact()) << store->verifyRecords().fault.toStdString();
    ASSERT_TRUE(store->certificateNumberOf(older));
    EXPECT_FALSE(store->certificateNumberOf(older)->head);
    const std::int64_t newer = verifiedWrite(*store, 102);
    EXPECT_TRUE(store->certificateNumber(newer, "K").head);
    EXPECT_TRUE(store->verifyRecords().intact()) << store->verifyRecords().fault.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Records, ChainHeadTest,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) {
                             return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace kaldra
