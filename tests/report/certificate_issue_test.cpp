#include "report/certificate_issue.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "platform/calibration_date.h"
#include "report/certificate_record.h"
#include "tests/report/certificate_input.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

using namespace kaldra::testing;

class CertificateIssue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "kaldra_report_tests";
        static char* argv[] = {name, nullptr};
        static QGuiApplication application(argc, argv);
    }

    void SetUp() override {
        store_ = std::make_unique<RecordsStore>(
            RecordsLocation::fromText(directory_.filePath("records.sqlite")), "test", testStationAccess());
        profile_.found = true;
        profile_.name = "Kalibrierlabor Nord";
        profile_.certificatePrefix = "KN";
    }

    // A write of the six reference points on `calibrated`, with its outcome.
    CalibrationRecord write(std::int32_t serial, const QDate& calibrated,
                            std::optional<WriteOutcome> outcome,
                            std::optional<int> intervalMonths = std::nullopt) {
        const CertificateInput written = verifiedWrite();
        CalibrationRecord record;
        record.kind = RecordKind::Write;
        record.laboratory = 7;
        record.serialNumber = serial;
        record.sensorId = "S-0042";
        record.foundImage = written.asFound;
        record.sentImage = written.asLeft;
        record.sentIdentity = IdentityRecord();
        record.sentIdentity->setLastCalibrationDate(dayCountOf(calibrated));
        record.tableText = "S-0042\r\n";
        for (const ReferencePoint& point : REFERENCE_POINTS)
            record.tableText += point.dewPoint + "\t" + point.capacitance + "\r\n";
        record.details.customer = "Acme Dew GmbH";
        if (intervalMonths) {
            record.details.conditions = CalibrationConditions{};
            record.details.conditions->intervalMonths = *intervalMonths;
        }
        const std::int64_t id = store_->append(record);
        if (outcome) store_->appendOutcome(id, *outcome);
        return *store_->record(id);
    }

    // A certificate number put into the store with a plain INSERT, past the
    // program, as anyone who may add rows can.
    void plantNumber(std::int64_t recordId, const QString& number) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "planting");
            db.setDatabaseName(directory_.filePath("records.sqlite"));
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            QSqlQuery query(db);
            query.prepare(
                "INSERT INTO certificate_numbers (record_id, sequence, number, "
                "verification_code, issued_at, row_hash) VALUES (:id, :id + 1000, :number, "
                "'PLNT-' || :id, '2026-12-16T10:00:00.000Z', '00')");
            query.bindValue(":id", qlonglong(recordId));
            query.bindValue(":number", number);
            EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase("planting");
    }

    IssuedCertificate issue(const CalibrationRecord& record) {
        return issueCertificate(*store_, record, profile_, "Orvix-7 (r5)", '.');
    }

    QTemporaryDir directory_;
    std::unique_ptr<RecordsStore> store_;
    LaboratoryProfile profile_;
};

TEST_F(CertificateIssue, AVerifiedWriteKeepsItsNumberAndEveryFileIsKnown) {
    const CalibrationRecord record = write(4711, QDate(2026, 12, 16), WriteOutcome::Verified);
    const IssuedCertificate first = issue(record);
    ASSERT_TRUE(first.isCertificate);
    ASSERT_TRUE(first.number);
    EXPECT_TRUE(first.number->number.startsWith("KN-"));
    EXPECT_EQ(first.fileName,
              first.number->number.toStdString() + "_S-0042_4711_" +
                  record.time.toUTC().toString("yyyy-MM-dd").toStdString() + ".pdf");
    const IssuedCertificate second = issue(record);
    EXPECT_EQ(second.number->number, first.number->number);
    // Both files made are the store's, each by its own bytes.
    for (const IssuedCertificate* made : {&first, &second}) {
        const std::optional<IssuedFile> file = store_->issuedFile(made->pdf);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->recordId, record.id);
        EXPECT_EQ(file->number, first.number->number);
    }
}

// The file name takes the store's number only by its safe part, the way it
// takes the sensor ID: a number planted with "../" or a leading "/" cannot
// lead a saved certificate out of the folder it is saved to. The certificate
// still prints the number as the store holds it.
TEST_F(CertificateIssue, APlantedNumberNamesTheFileOnlyByItsSafePart) {
    struct Case {
        QString planted;
        std::string namePart;  // empty: nothing safe is left of it
    };
    const std::vector<Case> cases = {
        {"../../outside", "outside"},
        {"/tmp/KN-2026-000001", "tmp-KN-2026-000001"},
        {"KN-2026/../../../etc/cron.d/x", "KN-2026-..-..-..-etc-cron.d-x"},
        {"..", ""},
        {"..\\..\\windows", "windows"},
    };
    const QDir folder(directory_.filePath("certificates"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const CalibrationRecord record =
            write(5000 + std::int32_t(i), QDate(2026, 12, 16), WriteOutcome::Verified);
        plantNumber(record.id, c.planted);
        const IssuedCertificate issued = issue(record);
        ASSERT_TRUE(issued.number) << c.planted.toStdString();
        EXPECT_EQ(issued.number->number, c.planted);
        const std::string namePart =
            c.namePart.empty() ? "certificate-" + std::to_string(record.id) : c.namePart;
        EXPECT_EQ(issued.fileName, namePart + "_" + certificateFileName(record))
            << c.planted.toStdString();
        const QFileInfo saved(folder.filePath(QString::fromStdString(issued.fileName)));
        EXPECT_EQ(saved.absolutePath(), folder.absolutePath()) << issued.fileName;
    }
}

// A write that did not verify, or never said how it ended, gets a report: no
// number, a name that says what it is, and still known to the store.
TEST_F(CertificateIssue, AWriteThatDidNotVerifyGetsAReportWithoutANumber) {
    for (const std::optional<WriteOutcome> outcome :
         {std::optional(WriteOutcome::ImageMismatch), std::optional<WriteOutcome>()}) {
        const CalibrationRecord record = write(4711, QDate(2026, 12, 16), outcome);
        const IssuedCertificate report = issue(record);
        EXPECT_FALSE(report.isCertificate);
        EXPECT_FALSE(report.number);
        EXPECT_FALSE(store_->certificateNumberOf(record.id));
        EXPECT_EQ(report.fileName.rfind("report-" + std::to_string(record.id) + "_", 0), 0u)
            << report.fileName;
        ASSERT_TRUE(store_->issuedFile(report.pdf));
        EXPECT_FALSE(store_->issuedFile(report.pdf)->number);
    }
}

TEST_F(CertificateIssue, OnlyWritesGetCertificates) {
    CalibrationRecord read = write(4711, QDate(2026, 12, 16), std::nullopt);
    read.kind = RecordKind::Read;
    read.id = store_->append(read);
    EXPECT_THROW(issue(*store_->record(read.id)), std::exception);
}

// Each transmitter's last verified write, due after its own interval (or the
// profile's for a record made without one), the soonest first.
TEST_F(CertificateIssue, DueDatesFollowTheLastVerifiedWriteOfEachTransmitter) {
    write(1001, QDate(2025, 1, 31), WriteOutcome::Verified, 12);
    write(1001, QDate(2026, 1, 31), WriteOutcome::Verified, 1);
    write(1001, QDate(2026, 6, 1), WriteOutcome::ImageMismatch, 12);
    write(2002, QDate(2024, 2, 29), WriteOutcome::Verified);
    write(3003, QDate(2026, 11, 30), WriteOutcome::Verified, 3);

    struct Expected {
        std::int32_t serial;
        QDate calibrated;
        QDate due;
    };
    const std::vector<Expected> expected = {
        {2002, QDate(2024, 2, 29), QDate(2025, 2, 28)},  // the fallback of 12 months
        {1001, QDate(2026, 1, 31), QDate(2026, 2, 28)},
        {3003, QDate(2026, 11, 30), QDate(2027, 2, 28)},
    };
    const std::vector<DueTransmitter> due = dueTransmitters(*store_, 12);
    ASSERT_EQ(due.size(), expected.size());
    for (std::size_t i = 0; i < due.size(); ++i) {
        EXPECT_EQ(due[i].serialNumber, expected[i].serial);
        EXPECT_EQ(due[i].calibrated, expected[i].calibrated);
        EXPECT_EQ(due[i].due, expected[i].due);
        EXPECT_EQ(due[i].customer, "Acme Dew GmbH");
    }
    EXPECT_EQ(dueTransmitters(*store_, 12, QDate(2026, 2, 28)).size(), 2u);
    EXPECT_EQ(dueTransmitters(*store_, 12, QDate(2026, 2, 27)).size(), 1u);
}

}  // namespace
}  // namespace kaldra
