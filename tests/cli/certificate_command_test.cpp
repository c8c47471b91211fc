/*
 * Runs kaldra-cli as a separate process against a records store built for each test, and checks
 * which certificates it issues, what the PDF says and whether the store still vouches for it
 * later. The first fixture fills the store directly through RecordsStore, then calls the command
 * and reads the PDF back as text. The second issues a certificate in the middle of a longer store
 * and keeps the chain head and code of that moment. Its tests then extend, cut or rewrite the
 * store and ask for the verdict again, so the certificate has to be issued before the store is
 * changed.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <string>

#include "process_runner.h"
#include "records/records_store.h"
#include "tests/records/chain_rewriting.h"
#include "tests/report/certificate_input.h"
#include "tests/support/test_station_key.h"

namespace kaldra::testing {
namespace {

const std::map<std::string, std::string> C_LOCALE{{"LC_ALL", "C"}};

// A store with one write of the six reference points (as found: the shifted
// dew points of the report tests) and one read.
class CertificateCommand : public ::testing::Test {
protected:
    // The store is a local, so it is closed before a test starts the command on the same file. The
    // order of the two appends matters: the write becomes record 1 and the read record 2, which
    // the derived fixture and its tests rely on.
    void SetUp() override {
        RecordsStore store(RecordsLocation::fromText(storePath()), "test", testStationAccess());
        const CertificateInput written = verifiedWrite();
        CalibrationRecord write;
        write.kind = RecordKind::Write;
        write.laboratory = 7;
        write.deviceType = 13021;
        write.serialNumber = 40123;
        write.sensorId = "S-0042";
        write.foundImage = written.asFound;
        write.sentImage = written.asLeft;
        write.tableText = "S-0042\r\n";
        for (const ReferencePoint& point : REFERENCE_POINTS)
            write.tableText += point.dewPoint + "\t" + point.capacitance + "\r\n";
        writeId = store.append(write);
        // The outcome is filed separately under the id that append returned. The read below gets
        // none, so the store ends up with two records but one outcome.
        store.appendOutcome(writeId, WriteOutcome::Verified);
        CalibrationRecord read;
        read.kind = RecordKind::Read;
        read.serialNumber = 40123;
        read.foundImage = written.asFound;
        readId = store.append(read);
    }

    QString storePath() const { return dir.filePath("records.sqlite"); }
    std::string pdfPath() const { return dir.filePath("c.pdf").toStdString(); }

    // Each call in a test writes to the same path, so a check that no file exists holds only if no
    // earlier call in that test succeeded.
    ProcessResult certificate(const std::string& id) {
        return runCli({"certificate", id, "-o", pdfPath(), "--records", storePath().toStdString()},
                      {}, C_LOCALE);
    }

    // Takes the text from standard output, which the final "-" selects. -layout keeps the cells of
    // a table row on one line, and the row check depends on that. A failed wait is reported with
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string pdfText() {
        QProcess pdftotext;
        pdftotext.start("pdftotext", {"-layout", QString::fromStdString(pdfPath()), "-"});
        EXPECT_TRUE(pdftotext.waitForFinished(30000));
        return pdftotext.readAllStandardOutput().toStdString();
    }

    QTemporaryDir dir;
    std::int64_t writeId = 0;
    std::int64_t readId = 0;
};

TEST_F(CertificateCommand, AVerifiedWritesCertificateHoldsEveryReferencePointAndDeviation) {
    const ProcessResult result = certificate(std::to_string(writeId));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string text = pdfText();
    for (const char* fact : {"40123", "Laboratory", "Verification O.K.", "Orvix-7 (r5)"})
        EXPECT_NE(text.find(fact), std::string::npos) << fact << '\n' << text;
    for (std::size_t i = 0; i < REFERENCE_POINTS.size(); ++i) {
        // As left, the device shows the reference dew point itself, so the row ends with that
        // value again and a deviation of 0.0.
        const std::string row = std::to_string(i + 1) + " " + REFERENCE_POINTS[i].dewPoint + " " +
                                REFERENCE_POINTS[i].capacitance + " " + AS_FOUND_DEW_POINTS[i] +
                                " " + AS_FOUND_DEVIATIONS[i] + " " + REFERENCE_POINTS[i].dewPoint +
                                " 0.0";
        // Column padding varies with the layout, so each run of spaces shrinks to one: "1   -60.0"
        // becomes "1 -60.0". Newlines stay, and the search below includes them, so the row must
        // fill a whole line with nothing before or after it.
        std::string squeezed;
        for (const char c : text)
            if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed.push_back(c);
        EXPECT_NE(squeezed.find("\n" + row + "\n"), std::string::npos) << row << '\n' << text;
    }
}

TEST_F(CertificateCommand, OnlyAWriteRecordThatExistsGetsACertificate) {
    struct Case {
        std::string id;
        int exitCode;
        const char* message;
    };
    // Exit code 1 is a well-formed request that the store's contents rule out; 2 is an argument
    // that is no record number at all, answered with the usage.
    const Case cases[] = {
        {std::to_string(readId), 1, "is a read; certificates are made for writes"},
        {"999", 1, "holds no record 999"},
        {"x", 2, "usage: kaldra-cli certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ProcessResult result = certificate(c.id);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(pdfPath())));
    }
}

// A reference capacitance beyond single precision leaves the plot without a
// scale. The certificate is refused, naming the record and the reason, and
// no file is written.
TEST_F(CertificateCommand, AWriteWhosePlotCannotBeDrawnIsRefusedWithItsReason) {
    RecordsStore store(RecordsLocation::fromText(storePath()), "test", testStationAccess());
    CalibrationRecord write = *store.record(writeId);
    // The largest float is about 3.4e38, so 1e39 overflows there although it is still a valid
    // double. Only the text is changed; the images stay those of the good write.
    write.tableText = "S-0042\r\n-60.0\t1204\r\n-40.0\t3870\r\n0.0\t1e39\r\n";
    const std::int64_t id = store.append(write);
    store.appendOutcome(id, WriteOutcome::Verified);

    const ProcessResult result = certificate(std::to_string(id));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Certificate of record " + std::to_string(id) +
                              ": the plot cannot be drawn: Invalid floating point operation"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdfPath())));
}

// Four more verified writes (records 3 to 6) and the certificate of record 4,
// issued when the store held six records and five outcomes (record 2 is a read).
class CertifiedAmongTheNewest : public CertificateCommand {
protected:
    // The base fixture gives two records and one outcome; four writes, each with an outcome, make
    // that six and five. They must all be in before the certificate is issued, or its head would
    // count fewer. Record 4 is chosen so that newer records follow it. A failed ASSERT here keeps
    // the test body from running.
    void SetUp() override {
        CertificateCommand::SetUp();
        {
            RecordsStore store(RecordsLocation::fromText(storePath()), "test", testStationAccess());
            const CalibrationRecord write = *store.record(writeId);
            for (int i = 0; i < 4; ++i)
                store.appendOutcome(store.append(write), WriteOutcome::Verified);
        }
        const ProcessResult issued = certificate("4");
        ASSERT_EQ(issued.exitCode, 0) << issued.err;
        const std::optional<CertificateNumber> number =
            RecordsStore(RecordsLocation::fromText(storePath()), "test", testStationAccess())
                .certificateNumberOf(4);
        ASSERT_TRUE(number && number->head);
        head = *number->head;
        code = number->verificationCode.toStdString();
    }

    // Someone with write access to the file, past the program, its triggers
    // dropped.
    void behindTheProgram(const std::function<void(QSqlDatabase&)>& change) {
        {
            // The inner block destroys the connection and query objects before removeDatabase,
            // which Qt requires: a connection removed while still referenced draws a warning and
            // may leak.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "behind");
            db.setDatabaseName(storePath());
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            for (const char* trigger :
                 {"calibration_records_append_only", "calibration_records_no_delete"})
                ASSERT_TRUE(query.exec(QStringLiteral("DROP TRIGGER %1").arg(trigger)));
            change(db);
            db.close();
        }
        QSqlDatabase::removeDatabase("behind");
    }

    // verify-certificate on the file and on its code, each with that exit
    // code and those words.
    void expectVerdict(int exitCode, const std::string& words) {
        const std::string records = storePath().toStdString();
        // The second form passes no PDF, so the store must reach the same verdict from the
        // verification code alone.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"verify-certificate", pdfPath(), "--records", records},
              std::vector<std::string>{"verify-certificate", "--code", code, "--records",
                                       records}}) {
            SCOPED_TRACE(args[1]);
            const ProcessResult result = runCli(args, {}, C_LOCALE);
            EXPECT_EQ(result.exitCode, exitCode) << result.out << result.err;
            EXPECT_NE(result.out.find(words), std::string::npos) << result.out << result.err;
        }
    }

    // The count is fixed at 6 to match SetUp; adding records there means changing it here too.
    std::string headText() const {
        return "(6 records, chain " + head.digest().toStdString() + ")";
    }

    // Both are taken once, at issue, and not refreshed, so later changes to the store are measured
    // against them.
    ChainHead head;
    std::string code;
};

// The head on the certificate is the one the store and records-head give,
// and an untouched store still holds it.
TEST_F(CertifiedAmongTheNewest, TheCertificatePrintsTheHeadTheStoreStillHolds) {
    EXPECT_EQ(head.records, 6);
    EXPECT_EQ(head.outcomes, 5);
    const std::string text = pdfText();
    EXPECT_NE(text.find("Records at issue: 6 · chain " + head.digest().toStdString()),
              std::string::npos)
        << text;

    const ProcessResult logged = runCli({"records-head", "--records", storePath().toStdString()});
    EXPECT_EQ(logged.exitCode, 0) << logged.err;
    for (const std::string& part : {"head 6 records, chain " + head.digest().toStdString(),
                                    "records   6\t" + head.recordsHash.toStdString(),
                                    "outcomes  5\t" + head.outcomesHash.toStdString()})
        EXPECT_NE(logged.out.find(part), std::string::npos) << part << '\n' << logged.out;

    expectVerdict(0, "the store's chain still holds the head it was issued at " + headText());
}

TEST_F(CertifiedAmongTheNewest, RecordsAppendedAfterTheIssueLeaveItsHeadInTheChain) {
    {
        // The store grows to eight records and six outcomes, so the certified head is no longer
        // the newest. The verdict must find it further back in the chain, still counted as 6
        // records.
        RecordsStore store(RecordsLocation::fromText(storePath()), "test", testStationAccess());
        store.appendOutcome(store.append(*store.record(writeId)), WriteOutcome::Verified);
        store.append(*store.record(readId));
    }
    expectVerdict(0, "still holds the head it was issued at " + headText());
}

TEST_F(CertifiedAmongTheNewest, TheFourNewestRecordsDeletedContradictTheCertificate) {
    // Ids 3 to 6 go, the certified record 4 among them, which leaves the 2 records named in the
    // verdict.
    behindTheProgram([](QSqlDatabase& db) {
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("DELETE FROM calibration_records WHERE id >= 3"))
            << query.lastError().text().toStdString();
    });
    expectVerdict(1, "the store's chain no longer holds the head it was issued at " + headText() +
                         ": only 2 of the 6 records it counts are left");
}

// The chain computed anew holds together; only the head shows the change.
TEST_F(CertifiedAmongTheNewest, TheChainRewrittenFromTheCertifiedRecordOnContradictsIt) {
    // All six records remain, so the count agrees, and the change shows in the hash of record 6,
    // the last one the head covers, though the rewriting starts at 4.
    behindTheProgram([](QSqlDatabase& db) { rewriteRecordChainFrom(db, 4); });
    expectVerdict(1, "no longer holds the head it was issued at " + headText() +
                         ": the last of the records it counts (id 6) no longer has the hash");
}

}  // namespace
}  // namespace kaldra::testing
