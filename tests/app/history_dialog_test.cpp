#include "app/history_dialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "records/records_store.h"
#include "report/certificate_issue.h"
#include "scripted_dialogs.h"
#include "tests/report/certificate_input.h"

namespace kaldra {
namespace {

using testing::ScriptedDialogs;

const QDate TODAY(2026, 12, 15);

// A store with, oldest first: a read of transmitter 40123, a verified write
// to it, and a write to transmitter 777 that was interrupted.
class HistoryDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<RecordsStore>(
            RecordsLocation::fromText(dir.filePath("records.sqlite")), "test");
        const CertificateInput written = testing::verifiedWrite();
        CalibrationRecord read;
        read.kind = RecordKind::Read;
        read.serialNumber = 40123;
        read.foundImage = written.asFound;
        readId = store->append(read);

        CalibrationRecord write = read;
        write.kind = RecordKind::Write;
        write.laboratory = 7;
        write.sensorId = "S-0042";
        write.sentImage = written.asLeft;
        write.tableText = "S-0042\r\n-80.0\t236\r\n-60.0\t1204\r\n-40.0\t3870\r\n";
        writeId = store->append(write);
        store->appendOutcome(writeId, WriteOutcome::Verified);

        write.serialNumber = 777;
        otherId = store->append(write);
    }

    std::unique_ptr<THistoryDialog> dialog(std::optional<std::int32_t> linkedSerial = 40123,
                                           bool canRestore = true) {
        HistoryActions actions;
        actions.loadTable = [this](const CalibrationRecord& record) {
            loaded.push_back(record.id);
        };
        if (canRestore)
            actions.restore = [this](const CalibrationRecord& record) {
                restored.push_back(record.id);
                return true;
            };
        actions.issue = [this](const CalibrationRecord& record, HistoryActions::IssuedThen then) {
            then(issueCertificate(*store, record, LaboratoryProfile(), "Orvix-7 (r5)", '.'));
        };
        actions.typeName = [](std::uint16_t) { return std::string("Orvix-7 (r5)"); };
        actions.today = TODAY;
        return std::make_unique<THistoryDialog>(store->history(), dialogs, actions, linkedSerial);
    }

    static std::vector<std::int64_t> listedIds(const THistoryDialog& dialog) {
        std::vector<std::int64_t> ids;
        for (int row = 0; row < dialog.list()->rowCount(); ++row)
            ids.push_back(dialog.list()->item(row, 0)->text().toLongLong());
        return ids;
    }

    QTemporaryDir dir;
    std::unique_ptr<RecordsStore> store;
    ScriptedDialogs dialogs;
    std::int64_t readId = 0, writeId = 0, otherId = 0;
    std::vector<std::int64_t> loaded, restored;
};

TEST_F(HistoryDialogTest, ListsThisTransmitterNewestFirstOrAllOnRequest) {
    auto history = dialog();
    EXPECT_TRUE(history->thisTransmitterButton()->isChecked());
    EXPECT_EQ(listedIds(*history), (std::vector<std::int64_t>{writeId, readId}));
    EXPECT_EQ(history->list()->item(0, 2)->text(), "write");
    EXPECT_EQ(history->list()->item(0, 6)->text(), "verified");
    EXPECT_EQ(history->list()->item(1, 3)->text(), "-");  // a read has no laboratory
    history->allTransmittersButton()->setChecked(true);
    EXPECT_EQ(listedIds(*history), (std::vector<std::int64_t>{otherId, writeId, readId}));
    EXPECT_EQ(history->list()->item(0, 6)->text(), "interrupted");
}

// The list fills its width, also after the choice of transmitters refills it.
TEST_F(HistoryDialogTest, TheLastColumnReachesTheListsRightEdge) {
    auto history = dialog();
    history->show();
    QCoreApplication::processEvents();
    const auto rightEdgeOfLastColumn = [&] {
        const QHeaderView* header = history->list()->horizontalHeader();
        const int last = header->count() - 1;
        return header->sectionViewportPosition(last) + header->sectionSize(last);
    };
    const int listWidth = history->list()->viewport()->width();
    EXPECT_EQ(rightEdgeOfLastColumn(), listWidth);
    history->allTransmittersButton()->setChecked(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(rightEdgeOfLastColumn(), listWidth);
}

TEST_F(HistoryDialogTest, WithoutALinkedTransmitterAllAreListedAndNothingCanBeRestored) {
    auto history = dialog(std::nullopt, false);
    EXPECT_FALSE(history->thisTransmitterButton()->isEnabled());
    EXPECT_TRUE(history->allTransmittersButton()->isChecked());
    EXPECT_EQ(history->records().size(), 3u);
    ASSERT_TRUE(history->selectRecord(writeId));
    EXPECT_FALSE(history->restoreButton()->isEnabled());
    history->restoreClick();
    EXPECT_TRUE(restored.empty());
}

TEST_F(HistoryDialogTest, ButtonsFollowTheSelectedRecord) {
    auto history = dialog();
    EXPECT_FALSE(history->loadTableButton()->isEnabled());  // nothing selected
    EXPECT_FALSE(history->certificateButton()->isEnabled());
    EXPECT_TRUE(history->exportButton()->isEnabled());
    ASSERT_TRUE(history->selectRecord(readId));
    EXPECT_TRUE(history->loadTableButton()->isEnabled());
    EXPECT_FALSE(history->certificateButton()->isEnabled());  // certificates are for writes
    EXPECT_TRUE(history->restoreButton()->isEnabled());
    ASSERT_TRUE(history->selectRecord(writeId));
    EXPECT_TRUE(history->certificateButton()->isEnabled());
}

TEST_F(HistoryDialogTest, LoadAndRestoreHandTheSelectedRecordToTheWindow) {
    auto history = dialog();
    ASSERT_TRUE(history->selectRecord(writeId));
    history->loadTableButton()->click();
    history->restoreButton()->click();
    EXPECT_EQ(loaded, (std::vector<std::int64_t>{writeId}));
    EXPECT_EQ(restored, (std::vector<std::int64_t>{writeId}));
    EXPECT_TRUE(history->selectRecord(writeId));  // the list was read again
}

TEST_F(HistoryDialogTest, SavesTheCertificateUnderTheProposedName) {
    auto history = dialog();
    ASSERT_TRUE(history->selectRecord(writeId));
    const QString path = dir.filePath("certificate.pdf");
    dialogs.fileNames = {path};
    history->certificateButton()->click();
    const std::optional<CertificateNumber> number = store->certificateNumberOf(writeId);
    ASSERT_TRUE(number);
    EXPECT_TRUE(dialogs.lastProposedName.startsWith(number->number))
        << dialogs.lastProposedName.toStdString();
    EXPECT_TRUE(dialogs.lastProposedName.endsWith(".pdf"));
    QProcess pdftotext;
    pdftotext.start("pdftotext", {"-layout", path, "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(30000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains("40123")) << text.toStdString();
    EXPECT_TRUE(text.contains("Verification O.K.")) << text.toStdString();
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(HistoryDialogTest, ACertificateThatCannotBeWrittenIsReported) {
    auto history = dialog();
    ASSERT_TRUE(history->selectRecord(writeId));
    dialogs.fileNames = {dir.filePath("missing/certificate.pdf")};
    history->certificateButton()->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.lastText().contains("missing/certificate.pdf"))
        << dialogs.lastText().toStdString();
}

TEST_F(HistoryDialogTest, ExportsTheListedRecordsAsCsv) {
    auto history = dialog();
    const QString path = dir.filePath("history.csv");
    dialogs.fileNames = {path};
    history->exportButton()->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4);  // header, two records, and the end after the last CR LF
    EXPECT_EQ(lines[0], "Record,Time (UTC),Kind,Laboratory,Type,Serial number,Outcome\r");
    EXPECT_TRUE(lines[1].startsWith(QByteArray::number(writeId) + ","));
    EXPECT_TRUE(lines[1].endsWith(",write,7,Orvix-7 (r5),40123,verified\r")) << lines[1].data();
    EXPECT_TRUE(lines[2].endsWith(",read,-,Orvix-7 (r5),40123,-\r")) << lines[2].data();
}

// A write that did not verify gets a report, never a certificate.
TEST_F(HistoryDialogTest, TheSaveButtonNamesWhatTheRecordGets) {
    CalibrationRecord failed = *store->record(writeId);
    const std::int64_t failedId = store->append(failed);
    store->appendOutcome(failedId, WriteOutcome::IdentityMismatch);
    auto history = dialog();
    history->allTransmittersButton()->setChecked(true);
    const struct {
        const char* what;
        std::int64_t id;
        const char* button;
    } cases[] = {
        {"verified", writeId, "Save Certificate..."},
        {"verification failed", failedId, "Save Report..."},
        {"interrupted", otherId, "Save Report..."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        ASSERT_TRUE(history->selectRecord(each.id));
        EXPECT_EQ(history->certificateButton()->text(), each.button);
        EXPECT_TRUE(history->certificateButton()->isEnabled());
    }
}

DueTransmitter dueTransmitter(std::int32_t serial, std::int64_t recordId, QDate due,
                              std::uint16_t deviceType = 0) {
    DueTransmitter transmitter;
    transmitter.deviceType = deviceType;
    transmitter.serialNumber = serial;
    transmitter.sensorId = "S-" + std::to_string(serial);
    transmitter.recordId = recordId;
    transmitter.calibrated = due.addYears(-1);
    transmitter.due = due;
    transmitter.customer = "Customer of " + std::to_string(serial);
    return transmitter;
}

// The transmitter is the device type and the serial number together: the
// same serial number of another type is another transmitter.
TEST_F(HistoryDialogTest, TheDueLineIsTheSelectedRecordsTransmitters) {
    auto history = dialog();
    history->allTransmittersButton()->setChecked(true);
    const struct {
        const char* what;
        std::vector<DueTransmitter> due;
        QString unavailable;
        std::int64_t selected;
        QString shown;
    } cases[] = {
        {"due",
         {dueTransmitter(40123, writeId, QDate(2027, 12, 15))},
         {},
         readId,
         QString("Calibration due: 2027-12-15 (record %1)").arg(writeId)},
        {"overdue",
         {dueTransmitter(777, 4, QDate(2026, 12, 14))},
         {},
         otherId,
         "Calibration overdue since 2026-12-14 (record 4)"},
        {"due today",
         {dueTransmitter(777, 4, TODAY)},
         {},
         otherId,
         "Calibration due: 2026-12-15 (record 4)"},
        {"another type's serial number",
         {dueTransmitter(40123, 9, QDate(2027, 12, 15), 13021)},
         {},
         writeId,
         "No verified calibration"},
        {"not known", {}, "record 2 is damaged", writeId, "Due dates unknown: record 2 is damaged"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        history->setDueTransmitters(each.due, each.unavailable);
        ASSERT_TRUE(history->selectRecord(each.selected));
        EXPECT_EQ(history->dueLabel()->text(), each.shown);
    }
    history->list()->clearSelection();
    EXPECT_EQ(history->dueLabel()->text(), "");
}

// Overdue ones and those due up to 30 days ahead, soonest first; not one due
// on the 31st day.
TEST_F(HistoryDialogTest, DueWithinThirtyDaysListsTheOverdueAndTheSoonDue) {
    auto history = dialog();
    history->setDueTransmitters(
        {dueTransmitter(101, 1, QDate(2026, 3, 2)), dueTransmitter(102, 2, TODAY.addDays(30)),
         dueTransmitter(103, 3, TODAY.addDays(31)), dueTransmitter(104, 4, QDate(2027, 12, 15))});
    history->dueSoonButton()->click();
    ASSERT_NE(history->dueSoonDialog(), nullptr);
    const QTableWidget* table = history->dueSoonDialog()->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);
    const auto cell = [&](int row, const char* column) {
        for (int index = 0; index < table->columnCount(); ++index)
            if (table->horizontalHeaderItem(index)->text() == column)
                return table->item(row, index)->text();
        ADD_FAILURE() << "no column " << column;
        return QString();
    };
    EXPECT_EQ(cell(0, "Serial number"), "101");
    EXPECT_EQ(cell(0, "Due"), "2026-03-02 (overdue)");
    EXPECT_EQ(cell(0, "Calibrated"), "2025-03-02");
    EXPECT_EQ(cell(0, "Sensor ID"), "S-101");
    EXPECT_EQ(cell(0, "Customer"), "Customer of 101");
    EXPECT_EQ(cell(1, "Serial number"), "102");
    EXPECT_EQ(cell(1, "Due"), "2027-01-14");
}

}  // namespace
}  // namespace kaldra
