#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <string>

#include "process_runner.h"
#include "records/records_store.h"
#include "tests/report/certificate_input.h"
#include "tests/support/test_station_key.h"

namespace kaldra::testing {
namespace {

const std::map<std::string, std::string> C_LOCALE{{"LC_ALL", "C"}};

// A store with one write of the six reference points (as found: the shifted
// dew points of the report tests) and one read.
class CertificateCommand : public ::testing::Test {
protected:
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
        store.appendOutcome(writeId, WriteOutcome::Verified);
        CalibrationRecord read;
        read.kind = RecordKind::Read;
        read.serialNumber = 40123;
        read.foundImage = written.asFound;
        readId = store.append(read);
    }

    QString storePath() const { return dir.filePath("records.sqlite"); }
    std::string pdfPath() const { return dir.filePath("c.pdf").toStdString(); }

    ProcessResult certificate(const std::string& id) {
        return runCli({"certificate", id, "-o", pdfPath(), "--records", storePath().toStdString()},
                      {}, C_LOCALE);
    }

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
        const std::string row = std::to_string(i + 1) + " " + REFERENCE_POINTS[i].dewPoint + " " +
                                REFERENCE_POINTS[i].capacitance + " " + AS_FOUND_DEW_POINTS[i] +
                                " " + AS_FOUND_DEVIATIONS[i] + " " + REFERENCE_POINTS[i].dewPoint +
                                " 0.0";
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

}  // namespace
}  // namespace kaldra::testing
