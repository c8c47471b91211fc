// The History button of the Interface group and what the window does for
// the History dialog.

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QUndoStack>

#include "app/history/history_dialog.h"
#include "app/history/login_attempts_dialog.h"
#include "app/main_window/table_history.h"
#include "records/records_store.h"
#include "transmitter/identity_record.h"
#include "window_fixture.h"
#include "tests/support/test_station_key.h"

namespace kaldra::testing {
namespace {

class WindowHistoryTest : public WindowFixture {
protected:
    // A verified write of three points to the simulated transmitter (4711).
    std::int64_t appendWrite() {
        RecordsStore store(RecordsLocation::fromText(recordsFile()), "test", testStationAccess());
        CalibrationRecord write;
        write.kind = RecordKind::Write;
        write.laboratory = 7;
        write.deviceType = 13021;
        write.serialNumber = 4711;
        write.foundImage = CalibrationImage();
        write.tableText = "REC-1\r\n-60.0\t1204\r\n-40.0\t2518\r\n-20.0\t5873\r\n";
        const std::int64_t id = store.append(write);
        store.appendOutcome(id, WriteOutcome::Verified);
        return id;
    }

    // A verified write through the window, on the fixture's today.
    std::int64_t writeThroughTheWindow() {
        linkTransmitter();
        fillTable({{"-60.0", "1204"}, {"-40.0", "2518"}, {"-20.0", "5873"}, {"0.0", "12460"}});
        dialogs.answers = {Answer::Yes};
        window->Program1Click();
        betweenClicks();
        const RecordsStore store(RecordsLocation::fromText(recordsFile()), "test", testStationAccess());
        const std::vector<CalibrationRecord> records = store.history();
        EXPECT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().outcome, WriteOutcome::Verified);
        return records.empty() ? 0 : records.front().id;
    }

    // Saves the selected record's certificate or report to `name` in the
    // test's folder; the name the window proposed.
    QString saveCertificate(THistoryDialog& history, const QString& name) {
        dialogs.fileNames = {QDir(settingsDir.path()).filePath(name)};
        history.certificateButton()->click();
        return dialogs.lastProposedName;
    }

    static QByteArray fileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    THistoryDialog& openHistory() {
        f().HistoryButton->click();
        EXPECT_NE(window->historyDialog(), nullptr);
        return *window->historyDialog();
    }
};

TEST_F(WindowHistoryTest, TheButtonOpensTheRecordsOfTheLinkedTransmitter) {
    const std::int64_t id = appendWrite();
    EXPECT_TRUE(f().HistoryButton->isEnabled());  // the store is open
    linkTransmitter();
    THistoryDialog& history = openHistory();
    EXPECT_TRUE(history.thisTransmitterButton()->isChecked());
    ASSERT_FALSE(history.records().empty());
    EXPECT_EQ(history.records().back().id, id);
    EXPECT_TRUE(history.thisTransmitterButton()->text().contains("4711"));
}

// The records are there from the start, with the port closed and nothing
// linked: every transmitter's records and the station's login attempts.
// Restore has no transmitter to write to, and says so.
TEST_F(WindowHistoryTest, OpensWithThePortClosedWithTheLoginAttempts) {
    const std::int64_t id = appendWrite();
    {
        RecordsStore store(RecordsLocation::fromText(recordsFile()), "kaldra", testStationAccess());
        store.appendLoginAttempt(7, false);
        store.appendLoginAttempt(7, true);
    }
    EXPECT_FALSE(f().GroupBox3->isVisibleTo(window.get()));
    ASSERT_TRUE(f().HistoryButton->isVisibleTo(window.get()));
    ASSERT_TRUE(f().HistoryButton->isEnabled());

    THistoryDialog& history = openHistory();
    EXPECT_TRUE(history.allTransmittersButton()->isChecked());
    EXPECT_FALSE(history.thisTransmitterButton()->isEnabled());
    ASSERT_TRUE(history.selectRecord(id));
    EXPECT_TRUE(history.loadTableButton()->isEnabled());
    EXPECT_FALSE(history.restoreButton()->isEnabled());
    EXPECT_TRUE(history.restoreButton()->toolTip().contains("linked transmitter"));

    history.loginAttemptsButton()->click();
    auto* attempts = qobject_cast<TLoginAttemptsDialog*>(history.loginAttemptsDialog());
    ASSERT_NE(attempts, nullptr);
    QTableWidget& table = *attempts->table();
    ASSERT_EQ(table.rowCount(), 2);
    // Newest first: the accepted attempt came last.
    EXPECT_EQ(table.item(0, 3)->text(), "7");
    EXPECT_EQ(table.item(0, 4)->text(), "accepted");
    EXPECT_EQ(table.item(1, 4)->text(), "refused");
    EXPECT_EQ(table.item(0, 2)->text(), "kaldra");
}

// A row changed behind the program's back (the guard dropped by hand): the
// list checks nothing, so it shows no warning of its own; once a full check
// has found the damage, a warning bar above the records says when and what,
// and the record it named is marked.
TEST_F(WindowHistoryTest, DamageTheLastFullCheckFoundShowsAboveTheRecords) {
    const std::int64_t id = appendWrite();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "behind");
        db.setDatabaseName(recordsFile());
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("DROP TRIGGER calibration_records_append_only"));
        ASSERT_TRUE(query.exec("UPDATE calibration_records SET laboratory = 3"));
        db.close();
    }
    QSqlDatabase::removeDatabase("behind");
    THistoryDialog& unchecked = openHistory();
    EXPECT_TRUE(unchecked.faultBar()->isHidden());
    ASSERT_EQ(unchecked.records().size(), 1u);
    EXPECT_FALSE(unchecked.records().front().damagedAtLastCheck);
    unchecked.close();

    {
        RecordsStore store(RecordsLocation::fromText(recordsFile()), "kaldra-cli", testStationAccess());
        store.keepCheck(store.verifyRecords());
    }
    THistoryDialog& checked = openHistory();
    EXPECT_FALSE(checked.faultBar()->isHidden());
    const QString bar = checked.faultBar()->text();
    EXPECT_TRUE(bar.contains("The last full check of the records")) << bar.toStdString();
    EXPECT_TRUE(bar.contains("found damage: record 1 does not match the chain"))
        << bar.toStdString();
    ASSERT_EQ(checked.records().size(), 1u);
    EXPECT_EQ(checked.records().front().id, id);
    EXPECT_TRUE(checked.records().front().damagedAtLastCheck);
}

TEST_F(WindowHistoryTest, LoadTableAsksFirstWhenTheTableHoldsUnsavedData) {
    const std::int64_t id = appendWrite();
    // Typed, so the table holds unsaved data.
    f().StringGrid1->item(0, 0)->setText("5.0");
    f().StringGrid1->item(0, 1)->setText("100");
    THistoryDialog& history = openHistory();
    ASSERT_TRUE(history.selectRecord(id));

    dialogs.answers = {Answer::Cancel};
    history.loadTableButton()->click();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().buttons, Buttons::SaveDiscardCancel);
    EXPECT_EQ(window->table().cellText(0, 1), "5.0");

    dialogs.answers = {Answer::Discard};
    history.loadTableButton()->click();
    EXPECT_EQ(window->table().cellText(0, 1), "-60.0");
    EXPECT_EQ(window->table().cellText(1, 3), "5873");
    EXPECT_EQ(window->sensorIdText(), "REC-1");
    EXPECT_FALSE(window->tableHasUnsavedChanges());
    window->tableHistory().undoStack().undo();  // one step brings the old table back
    EXPECT_EQ(window->table().cellText(0, 1), "5.0");
}

// A write through the window, then Restore of that write from the History
// dialog: the transmitter holds its as-found calibration again, and the
// restore is recorded. A record of another transmitter is refused.
TEST_F(WindowHistoryTest, RestoreWritesBackTheAsFoundCalibrationOfTheLinkedTransmitterOnly) {
    linkTransmitter();
    const CalibrationImage asFound = simulator.state().image;
    fillTable({{"-60.0", "1204"}, {"-40.0", "2518"}, {"-20.0", "5873"}, {"0.0", "12460"}});
    dialogs.answers = {Answer::Yes};
    window->Program1Click();
    ASSERT_NE(simulator.state().image, asFound);

    THistoryDialog& history = openHistory();
    ASSERT_EQ(history.records().size(), 1u);
    const std::int64_t writeId = history.records().front().id;
    ASSERT_TRUE(history.selectRecord(writeId));
    dialogs.answers = {Answer::Yes};
    history.restoreButton()->click();
    EXPECT_EQ(simulator.state().image, asFound);
    const auto records = history.records();  // read again after the restore
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.front().kind, RecordKind::Restore);
    EXPECT_EQ(records.front().outcome, WriteOutcome::Verified);
    EXPECT_EQ(records.front().restoredFrom, std::optional<std::int64_t>(writeId));

    // The same record under another serial number: refused, nothing sent.
    std::int64_t otherId = 0;
    {
        RecordsStore store(RecordsLocation::fromText(recordsFile()), "test", testStationAccess());
        CalibrationRecord other = *store.record(writeId);
        other.serialNumber = 999;
        otherId = store.append(other);
    }
    THistoryDialog& reopened = openHistory();
    reopened.allTransmittersButton()->click();
    ASSERT_TRUE(reopened.selectRecord(otherId));
    const std::size_t sent = port.written().size();
    dialogs.answers = {Answer::Ok};
    reopened.restoreButton()->click();
    EXPECT_EQ(port.written().size(), sent);
    EXPECT_TRUE(dialogs.lastText().contains("serial number 999"));
}

// The certificate is numbered once: saved again, it carries the same number,
// and the store knows each file made.
TEST_F(WindowHistoryTest, ACertificateIsNumberedOnceAndItsFilesAreKnownToTheStore) {
    const std::int64_t id = writeThroughTheWindow();
    THistoryDialog& history = openHistory();
    ASSERT_TRUE(history.selectRecord(id));
    EXPECT_EQ(history.certificateButton()->text(), "Save Certificate...");

    dialogs.shown.clear();
    const QString firstName = saveCertificate(history, "first.pdf");
    std::optional<CertificateNumber> number;
    {
        const RecordsStore store(RecordsLocation::fromText(recordsFile()), "test", testStationAccess());
        number = store.certificateNumberOf(id);
    }
    ASSERT_TRUE(number);
    EXPECT_TRUE(firstName.startsWith(number->number)) << firstName.toStdString();
    EXPECT_TRUE(firstName.endsWith(".pdf"));
    const QString firstPath = QDir(settingsDir.path()).filePath("first.pdf");
    EXPECT_EQ(history.noticeLabel()->text(),
              QString("Certificate %1 saved to %2").arg(number->number, firstPath));
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.lastText().toStdString();

    EXPECT_EQ(saveCertificate(history, "second.pdf"), firstName);
    const RecordsStore store(RecordsLocation::fromText(recordsFile()), "test", testStationAccess());
    for (const char* name : {"first.pdf", "second.pdf"}) {
        SCOPED_TRACE(name);
        const std::optional<IssuedFile> issued =
            store.issuedFile(fileBytes(QDir(settingsDir.path()).filePath(name)));
        ASSERT_TRUE(issued);
        EXPECT_EQ(issued->recordId, id);
        EXPECT_EQ(issued->number, std::optional<QString>(number->number));
    }
}

// A write that did not verify gets a report, without a number.
TEST_F(WindowHistoryTest, AFailedWriteGetsAReportAndNoNumber) {
    linkTransmitter();
    fillTable({{"-60.0", "1204"}, {"-40.0", "2518"}, {"-20.0", "5873"}, {"0.0", "12460"}});
    simulator.faults().corruptReadback = true;
    dialogs.answers = {Answer::Yes, Answer::Ok, Answer::No};  // no restore
    window->Program1Click();
    betweenClicks();
    THistoryDialog& history = openHistory();
    ASSERT_EQ(history.records().size(), 1u);
    const std::int64_t id = history.records().front().id;
    ASSERT_TRUE(history.selectRecord(id));
    EXPECT_EQ(history.certificateButton()->text(), "Save Report...");
    const QString proposed = saveCertificate(history, "report.pdf");
    EXPECT_TRUE(proposed.contains(QString::number(id))) << proposed.toStdString();
    EXPECT_TRUE(history.noticeLabel()->text().startsWith("Report saved to "))
        << history.noticeLabel()->text().toStdString();
    const RecordsStore store(RecordsLocation::fromText(recordsFile()), "test", testStationAccess());
    EXPECT_FALSE(store.certificateNumberOf(id));
}

TEST_F(WindowHistoryTest, TheSelectedTransmitterShowsWhenItIsDueAgain) {
    const std::int64_t id = writeThroughTheWindow();  // on 2026-12-15
    std::int64_t interrupted = 0;  // the same write to another transmitter, never verified
    {
        RecordsStore store(RecordsLocation::fromText(recordsFile()), "test", testStationAccess());
        CalibrationRecord other = *store.record(id);
        other.serialNumber = 999;
        interrupted = store.append(other);
    }
    THistoryDialog& history = openHistory();
    history.allTransmittersButton()->click();
    EXPECT_EQ(history.dueLabel()->text(), "");  // nothing selected
    ASSERT_TRUE(history.selectRecord(id));
    EXPECT_EQ(history.dueLabel()->text(),
              QString("Calibration due: 2027-12-15 (record %1)").arg(id));
    ASSERT_TRUE(history.selectRecord(interrupted));
    EXPECT_EQ(history.dueLabel()->text(), "No verified calibration");
}

// A year on, the same transmitter is overdue.
TEST_F(WindowHistoryTest, AnOverdueTransmitterSaysSinceWhen) {
    const std::int64_t id = writeThroughTheWindow();
    today = QDate(2028, 1, 10);
    THistoryDialog& history = openHistory();
    ASSERT_TRUE(history.selectRecord(id));
    EXPECT_EQ(history.dueLabel()->text(),
              QString("Calibration overdue since 2027-12-15 (record %1)").arg(id));
}

}  // namespace
}  // namespace kaldra::testing
