// Certificate numbers, the checksums of issued files and the transmitters'
// last verified writes, on both engines.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSqlQuery>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "tests/records/sample_records.h"
#include "tests/records/store_fixture.h"

namespace kaldra {
namespace {

using Engine = RecordsLocation::Engine;

// Every test runs once per engine. Several open the store a second time before checking, so that
// the answer comes from the database and not from what the first store object may remember.
class CertificateNumbersTest : public StoreOnEachEngine {
protected:
    // The outcome refers to the record's id, so the record goes in first. Returns the id of the
    // record, not of the outcome.
    std::int64_t verifiedWrite(RecordsStore& store, std::int32_t serial) {
        const std::int64_t id = store.append(writeRecord(serial));
        store.appendOutcome(id, WriteOutcome::Verified);
        return id;
    }
};

TEST_P(CertificateNumbersTest, ARecordGetsItsNumberOnceAndTheNextRecordTheNext) {
    auto store = openStore();
    const std::int64_t first = verifiedWrite(*store, 101);
    const std::int64_t second = verifiedWrite(*store, 102);
    const QString year = QString::number(QDate::currentDate().year());

    const CertificateNumber a = store->certificateNumber(first, "KN");
    // A number is the prefix, the year and a six-digit sequence, which starts at 1 in a new store.
    EXPECT_EQ(a.number, "KN-" + year + "-000001");
    EXPECT_EQ(a.recordId, first);
    EXPECT_TRUE(a.issued.isValid());
    EXPECT_TRUE(QRegularExpression("^[0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4}$")
                    .match(a.verificationCode)
                    .hasMatch())
        << a.verificationCode.toStdString();
    // Asked again, even with another prefix, the record keeps what it was given.
    const CertificateNumber again = openStore()->certificateNumber(first, "X");
    EXPECT_EQ(again.number, a.number);
    EXPECT_EQ(again.verificationCode, a.verificationCode);
    EXPECT_EQ(again.issued, a.issued);
    // Still 000002: asking again for the first record, with prefix X, used up no number.
    EXPECT_EQ(store->certificateNumber(second, "KN").number, "KN-" + year + "-000002");

    // A code typed from paper is found in lower case and without its hyphens too.
    for (const QString& typed : {a.verificationCode, a.verificationCode.toLower(),
                                 QString(a.verificationCode).remove('-')})
        EXPECT_EQ(store->certificateWithCode(typed)->number, a.number) << typed.toStdString();
    EXPECT_FALSE(store->certificateWithCode("0000-0000-0000"));
    // certificateNumberOf() only looks a number up. This record is verified, but no number was
    // asked for, so it has none.
    EXPECT_FALSE(store->certificateNumberOf(verifiedWrite(*store, 103)));
    EXPECT_TRUE(store->verifyRecords().intact());
}

// Stations of a lab that make certificates at the same moment never share a
// number, and a record asked for by several still gets one.
TEST_P(CertificateNumbersTest, ConcurrentProgramsNeverShareANumber) {
    std::vector<std::int64_t> records;
    {
        auto store = openStore();
        for (std::int32_t serial = 1; serial <= 8; ++serial)
            records.push_back(verifiedWrite(*store, serial));
    }
    constexpr int PROGRAMS = 4;
    // Sized before the threads start: each thread writes to its own slot, so no lock is needed and
    // no vector of slots moves under them.
    std::vector<std::vector<CertificateNumber>> given(PROGRAMS);
    std::vector<std::string> errors(PROGRAMS);
    std::vector<std::thread> programs;
    // Program p starts at record 3p and wraps around the eight: indexes 0, 3, 6 and 1 (9 % 8). The
    // first requests thus compete for new numbers, and later ones meet records that another
    // program has already asked for.
    for (int p = 0; p < PROGRAMS; ++p)
        programs.emplace_back([&, p] {
            // An exception leaving a thread would end the whole test program, so its text is kept
            // and checked after the join.
            try {
                // Built inside the thread, because a Qt database connection may be used only by
                // the thread that created it.
                RecordsStore store(RecordsLocation::fromText(address_), "kaldra-cli",
                                   signingAccess());
                // Every program asks for every record, each in its own order.
                for (std::size_t i = 0; i < records.size(); ++i)
                    given[p].push_back(
                        store.certificateNumber(records[(i + 3 * p) % records.size()], "K"));
            } catch (const std::exception& error) {
                errors[p] = error.what();
            }
        });
    for (std::thread& program : programs) program.join();
    std::map<std::int64_t, QString> numberOf;
    std::set<QString> numbers;
    for (int p = 0; p < PROGRAMS; ++p) {
        ASSERT_EQ(errors[p], "");
        for (const CertificateNumber& number : given[p]) {
            // emplace() leaves an existing entry alone, so place->second is the number first seen
            // for the record, and any program given another one fails the comparison.
            const auto [place, fresh] = numberOf.emplace(number.recordId, number.number);
            EXPECT_EQ(place->second, number.number) << "record " << number.recordId;
            numbers.insert(number.number);
        }
    }
    EXPECT_EQ(numberOf.size(), records.size());
    // 32 requests for 8 records must leave 8 distinct numbers. Fewer would mean that two records
    // share one.
    EXPECT_EQ(numbers.size(), records.size());
    const QString year = QString::number(QDate::currentDate().year());
    // Together with the count above, finding 000001 to 000008 shows that the competing requests
    // left no gap in the sequence.
    for (std::size_t sequence = 1; sequence <= records.size(); ++sequence)
        EXPECT_TRUE(numbers.count(QStringLiteral("K-%1-%2").arg(year).arg(sequence, 6, 10, QChar('0'))));
    EXPECT_TRUE(openStore()->verifyRecords().intact());
}

TEST_P(CertificateNumbersTest, AnIssuedFileIsKnownByItsExactBytesOnly) {
    auto store = openStore();
    const std::int64_t id = verifiedWrite(*store, 101);
    const CertificateNumber number = store->certificateNumber(id, "K");
    const QByteArray pdf = "%PDF-1.4 certificate of record 1";
    store->keepIssuedFile(id, number.number, pdf);
    // No outcome is appended to this write, and its file is kept without a number. It must still
    // be found by its bytes.
    const std::int64_t failed = store->append(writeRecord(102));
    store->keepIssuedFile(failed, std::nullopt, "%PDF-1.4 report");

    const std::optional<IssuedFile> found = openStore()->issuedFile(pdf);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->recordId, id);
    EXPECT_EQ(found->number, number.number);
    // A single byte differs, the length stays the same; the next check adds one byte at the end
    // instead.
    QByteArray changed = pdf;
    changed[10] = 'X';
    EXPECT_FALSE(store->issuedFile(changed));
    EXPECT_FALSE(store->issuedFile(pdf + "\n"));
    EXPECT_FALSE(store->issuedFile("never issued"));
    const std::optional<IssuedFile> report = store->issuedFile("%PDF-1.4 report");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->recordId, failed);
    EXPECT_FALSE(report->number);
}

TEST_P(CertificateNumbersTest, ANumberOrChecksumChangedBehindTheProgramBreaksTheChain) {
    auto store = openStore();
    const std::int64_t id = verifiedWrite(*store, 101);
    store->certificateNumber(id, "K");
    store->keepIssuedFile(id, std::nullopt, "a file");
    // Rules out a chain that was already broken, so the fault found later can come only from the
    // change below.
    ASSERT_TRUE(store->verifyRecords().intact());
    {
        QSqlDatabase db = sideConnection("behind");
        QSqlQuery query(db);
        // The trigger refuses updates, so it has to go before the row can be changed. PostgreSQL
        // needs the table named as well, SQLite does not.
        const char* drop = sqlite() ? "DROP TRIGGER issued_files_append_only"
                                    : "DROP TRIGGER issued_files_append_only ON issued_files";
        ASSERT_TRUE(query.exec(drop));
        ASSERT_TRUE(query.exec("UPDATE issued_files SET sha256 = 'forged'"));
    }
    // Called after the block, when the query and the connection object are gone; Qt expects no
    // open use of a connection that is being removed.
    closeSide("behind");
    const RecordsCheck check = openStore()->verifyRecords();
    EXPECT_FALSE(check.intact());
    // The changed row lies in issued_files, but the check names the calibration record that the
    // file belongs to.
    EXPECT_EQ(check.faultyRecord, id);
}

// Each transmitter's newest verified write: a later failed or interrupted
// write does not take its place, and reads never count.
TEST_P(CertificateNumbersTest, TheLastVerifiedWriteOfEachTransmitter) {
    auto store = openStore();
    const std::int64_t older = verifiedWrite(*store, 101);
    const std::int64_t newer = verifiedWrite(*store, 101);
    // The newest writes of 101 are this mismatch and the interrupted one after it, yet its second
    // verified write must still be the one returned.
    store->appendOutcome(store->append(writeRecord(101)), WriteOutcome::ImageMismatch);
    store->append(writeRecord(101));  // interrupted
    const std::int64_t other = verifiedWrite(*store, 202);
    store->append(readRecord(303));
    store->appendOutcome(store->append(writeRecord(404)), WriteOutcome::IdentityMismatch);

    std::vector<std::int64_t> ids;
    for (const CalibrationRecord& record : store->lastVerifiedWrites()) ids.push_back(record.id);
    // The order counts too: the write of 202, made later, comes before that of 101. 303 was only
    // read and 404 never verified, so neither appears.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{other, newer}));
    // Confirms that the two writes of 101 are separate records, so that finding the newer one
    // means something.
    EXPECT_NE(older, newer);
}

INSTANTIATE_TEST_SUITE_P(Records, CertificateNumbersTest,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must differ between the engines.
                             return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace kaldra
