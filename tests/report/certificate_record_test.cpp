#include "report/certificate_record.h"

#include <gtest/gtest.h>

#include "tests/report/certificate_input.h"

namespace kaldra {
namespace {

using namespace kaldra::testing;

CalibrationRecord writeRecord() {
    const CertificateInput written = verifiedWrite();
    CalibrationRecord record;
    record.id = 12;
    record.kind = RecordKind::Write;
    record.time = QDateTime(QDate(2026, 12, 15), QTime(8, 41, 5), Qt::UTC);
    record.station = "calib-bench-2";
    record.laboratory = 7;
    record.serialNumber = 40123;
    record.sensorId = std::string("S-0042\0\0\0\0\0\0", 12);
    record.foundImage = written.asFound;
    record.sentImage = written.asLeft;
    record.outcome = WriteOutcome::Verified;
    // The six reference rows, then an incomplete row that ends what the model took.
    record.tableText = "S-0042\r\n";
    for (const ReferencePoint& point : REFERENCE_POINTS)
        record.tableText += point.dewPoint + "\t" + point.capacitance + "\r\n";
    record.tableText += "30.0\t\r\n40.0\t90000\r\n";
    return record;
}

void expectReferencePoints(const std::vector<ReferencePoint>& points,
                           const std::vector<ReferencePoint>& expected) {
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].dewPoint, expected[i].dewPoint) << i;
        EXPECT_EQ(points[i].capacitance, expected[i].capacitance) << i;
    }
}

TEST(CertificateRecord, AWriteRecordGivesItsFactsAndTheRowsTheModelTook) {
    const CertificateInput input = certificateInputFor(writeRecord(), "Orvix-7", '.');
    EXPECT_EQ(input.laboratory, "7");
    EXPECT_EQ(input.station, "calib-bench-2");
    EXPECT_EQ(input.dateTime, "2026-12-15 08:41:05 UTC");
    EXPECT_EQ(input.transmitterType, "Orvix-7");
    EXPECT_EQ(input.serialNumber, "40123");
    EXPECT_EQ(input.outcome, WriteOutcome::Verified);
    expectReferencePoints(input.referencePoints, REFERENCE_POINTS);
    const CertificateContent content = certificateContent(input);
    EXPECT_EQ(factValue(content, "Sensor ID"), "S-0042");  // the zero bytes end the sensor ID
    EXPECT_EQ(content.rows[3].asFoundDeviation, "-2.0");
    EXPECT_EQ(content.rows[3].asLeftDeviation, "0.0");
}

// The certificate states the reference and customer the write recorded.
TEST(CertificateRecord, TheDetailsTheWriteKeptGoIntoTheCertificate) {
    CalibrationRecord record = writeRecord();
    record.details = issuedCertificate().details;
    const CertificateInput input = certificateInputFor(record, "Orvix-7", '.');
    EXPECT_EQ(input.details, record.details);
    EXPECT_EQ(certificateContent(input).rows[0].uncertainty, "0.24");
}

TEST(CertificateRecord, ARecordWithoutATableTakesThePointsOfTheImageItSent) {
    CalibrationRecord record = writeRecord();
    record.kind = RecordKind::Restore;
    record.tableText.clear();
    const CertificateInput input = certificateInputFor(record, "Orvix-7", '.');
    expectReferencePoints(input.referencePoints, REFERENCE_POINTS);
}

// The sensor ID bytes of the image a record sent, padded with zero bytes.
void setSentSensorId(CalibrationRecord& record, const std::string& bytes) {
    for (std::size_t i = 0; i < CalibrationImage::SENSOR_ID_LENGTH; ++i)
        record.sentImage->setSensorIdByte(i, i < bytes.size() ? std::uint8_t(bytes[i]) : 0);
}

TEST(CertificateRecord, TheProposedFileNameIsSensorIdSerialAndDate) {
    CalibrationRecord record = writeRecord();
    EXPECT_EQ(certificateFileName(record), "S-0042_40123_2026-12-15.pdf");
    setSentSensorId(record, "A/\xC4 1");  // nothing that leaves the folder or the ASCII range
    EXPECT_EQ(certificateFileName(record), "A---1_40123_2026-12-15.pdf");
    setSentSensorId(record, std::string(12, ' '));
    EXPECT_EQ(certificateFileName(record), "sensor_40123_2026-12-15.pdf");
}

// A write that changed the sensor ID is certified under the one written. Its
// record names that one; records of writes stored before named the one
// found, and their certificates take the one written from the image sent.
TEST(CertificateRecord, AWriteIsCertifiedUnderTheSensorIdItWrote) {
    for (const std::string stored : {"NEW-02", "OLD-01"}) {
        SCOPED_TRACE(stored);
        CalibrationRecord record = writeRecord();
        record.foundImage->setSensorIdByte(0, 'O');
        setSentSensorId(record, "NEW-02");
        record.sensorId = stored;
        EXPECT_EQ(
            factValue(certificateContent(certificateInputFor(record, "Orvix-7", '.')), "Sensor ID"),
            "NEW-02");
        EXPECT_EQ(certificateFileName(record), "NEW-02_40123_2026-12-15.pdf");
    }
}

}  // namespace
}  // namespace kaldra
