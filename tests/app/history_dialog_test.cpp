/*
 * Drives the history dialog over a real records store in a temporary directory, with scripted file
 * dialogs and messages in place of an operator. The fixture fills the store and passes in actions
 * that note which records they were handed. Most tests use a source on an inline worker, so a list
 * is complete as soon as the dialog has asked for it. The paging tests use a source that holds its
 * answers until told, which shows what the dialog does while a page is on its way.
 */
#include "app/history/history_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

#include "app/history/history_list_model.h"
#include "app/history/history_source.h"
#include "records/records_store.h"
#include "report/certificate_issue.h"
#include "scripted_dialogs.h"
#include "tests/report/certificate_input.h"
#include "workflow/exchange_worker.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

using testing::ScriptedDialogs;

// Given to the dialog as its present day, so due and overdue texts do not change with the day the
// test runs. The store stamps its records with the real date all the same.
const QDate TODAY(2026, 12, 15);

// A store with, oldest first: a read of transmitter 40123, a verified write
// to it, and a write to transmitter 777 that was interrupted.
class HistoryDialogTest : public ::testing::Test {
protected:
    // Numbers run from 1 in the order of appending: readId is 1, writeId 2 and otherId 3. Tests
    // that list newest first rely on this order.
    void SetUp() override {
        store = std::make_unique<RecordsStore>(
            RecordsLocation::fromText(dir.filePath("records.sqlite")), "test", testStationAccess());
        const CertificateInput written = testing::verifiedWrite();
        CalibrationRecord read;
        read.kind = RecordKind::Read;
        read.serialNumber = 40123;
        read.foundImage = written.asFound;
        readId = store->append(read);

        // Starts as a copy of the read, so it has the same serial number and found image.
        CalibrationRecord write = read;
        write.kind = RecordKind::Write;
        write.laboratory = 7;
        write.sensorId = "S-0042";
        write.sentImage = written.asLeft;
        write.tableText = "S-0042\r\n-80.0\t236\r\n-60.0\t1204\r\n-40.0\t3870\r\n";
        writeId = store->append(write);
        // The outcome is added to a record already stored. The write to 777 below gets none, and
        // that is what makes it show as interrupted.
        store->appendOutcome(writeId, WriteOutcome::Verified);

        write.serialNumber = 777;
        otherId = store->append(write);
    }

    // Without canRestore the restore action stays empty, which is how the dialog learns that
    // nothing can be restored. Without a serial number no transmitter is linked.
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
        // Calls back before it returns, so a click on the certificate button has finished its work
        // when click() comes back.
        actions.issue = [this](const CalibrationRecord& record, HistoryActions::IssuedThen then) {
            then(issueCertificate(*store, record, LaboratoryProfile(), "Orvix-7 (r5)", '.'));
        };
        actions.typeName = [](std::uint16_t) { return std::string("Orvix-7 (r5)"); };
        actions.today = TODAY;
        return std::make_unique<THistoryDialog>(source(), dialogs, actions, linkedSerial);
    }

    // Looks the store up through the fixture at each use, so the fixture has to outlive the
    // dialog.
    std::shared_ptr<HistorySource> source() {
        return std::make_shared<WorkerHistorySource>(
            worker, [this]() -> const RecordsStore& { return *store; });
    }

    // Reads the text through the model, as the table view shows it, so the dialog need not be
    // visible.
    static QString cell(const THistoryDialog& dialog, int row, int column) {
        const QAbstractItemModel* model = dialog.list()->model();
        return model->data(model->index(row, column)).toString();
    }

    static std::vector<std::int64_t> listedIds(const THistoryDialog& dialog) {
        std::vector<std::int64_t> ids;
        for (int row = 0; row < dialog.list()->model()->rowCount(); ++row)
            ids.push_back(cell(dialog, row, 0).toLongLong());
        return ids;
    }

    // Declared before the store and so destroyed after it: the store is gone before the directory
    // with its file is removed.
    QTemporaryDir dir;
    InlineExchangeWorker worker;
    std::unique_ptr<RecordsStore> store;
    ScriptedDialogs dialogs;
    std::int64_t readId = 0, writeId = 0, otherId = 0;
    std::vector<std::int64_t> loaded, restored;
};

TEST_F(HistoryDialogTest, ListsThisTransmitterNewestFirstOrAllOnRequest) {
    auto history = dialog();
    EXPECT_TRUE(history->thisTransmitterButton()->isChecked());
    EXPECT_EQ(listedIds(*history), (std::vector<std::int64_t>{writeId, readId}));
    EXPECT_EQ(cell(*history, 0, 2), "write");
    EXPECT_EQ(cell(*history, 0, 6), "verified");
    EXPECT_EQ(cell(*history, 1, 3), "-");  // a read has no laboratory
    // The choice alone refills the list. The write to 777 is newest and moves into row 0, so the
    // outcome checked next is that record's.
    history->allTransmittersButton()->setChecked(true);
    EXPECT_EQ(listedIds(*history), (std::vector<std::int64_t>{otherId, writeId, readId}));
    EXPECT_EQ(cell(*history, 0, 6), "interrupted");
}

// The list fills its width, also after the choice of transmitters refills it.
TEST_F(HistoryDialogTest, TheLastColumnReachesTheListsRightEdge) {
    auto history = dialog();
    history->show();
    QCoreApplication::processEvents();
    // The sum of the last section's position and width, in viewport coordinates; equal to the
    // viewport width when there is neither a gap nor an overhang.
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
    // Calls the handler directly, since a disabled button would ignore a click. The handler has to
    // refuse by itself.
    history->restoreClick();
    EXPECT_TRUE(restored.empty());
}

TEST_F(HistoryDialogTest, ButtonsFollowTheSelectedRecord) {
    auto history = dialog();
    EXPECT_FALSE(history->loadTableButton()->isEnabled());  // nothing selected
    EXPECT_FALSE(history->certificateButton()->isEnabled());
    // Export works on the whole list and so needs no selection, unlike the buttons checked before
    // it.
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
    // The answer the scripted file dialog gives. The name the dialog proposed is kept apart in
    // lastProposedName.
    dialogs.fileNames = {path};
    history->certificateButton()->click();
    // The fixture issues no certificate, so a number found here was given by the click. The
    // proposed file name has to begin with the same number.
    const std::optional<CertificateNumber> number = store->certificateNumberOf(writeId);
    ASSERT_TRUE(number);
    EXPECT_TRUE(dialogs.lastProposedName.startsWith(number->number))
        << dialogs.lastProposedName.toStdString();
    EXPECT_TRUE(dialogs.lastProposedName.endsWith(".pdf"));
    // Needs the pdftotext program on the machine. The "-" sends the text to standard output, and
    // waitForFinished() fails the test if the program cannot start or takes more than 30 s.
    QProcess pdftotext;
    pdftotext.start("pdftotext", {"-layout", path, "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(30000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains("40123")) << text.toStdString();
    EXPECT_TRUE(text.contains("Verification O.K.")) << text.toStdString();
    // No message may appear when saving succeeds.
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(HistoryDialogTest, ACertificateThatCannotBeWrittenIsReported) {
    auto history = dialog();
    ASSERT_TRUE(history->selectRecord(writeId));
    // The directory "missing" is never created, so the file cannot be opened for writing. The
    // message has to name the path.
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
    // Split at the line feed alone, so each line keeps its carriage return and the comparisons
    // below check the CR LF endings too.
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4);  // header, two records, and the end after the last CR LF
    EXPECT_EQ(lines[0], "Record,Time (UTC),Kind,Laboratory,Type,Serial number,Outcome\r");
    // Only the start and the end of a record's line are compared, because the time between them
    // depends on when the test runs.
    EXPECT_TRUE(lines[1].startsWith(QByteArray::number(writeId) + ","));
    EXPECT_TRUE(lines[1].endsWith(",write,7,Orvix-7 (r5),40123,verified\r")) << lines[1].data();
    EXPECT_TRUE(lines[2].endsWith(",read,-,Orvix-7 (r5),40123,-\r")) << lines[2].data();
}

// A write that did not verify gets a report, never a certificate.
TEST_F(HistoryDialogTest, TheSaveButtonNamesWhatTheRecordGets) {
    CalibrationRecord failed = *store->record(writeId);
    // The copy is stored as a record of its own with a new number; its outcome is added under that
    // number, and writeId stays verified.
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

// Builds an entry calibrated one year before it falls due: due 2026-03-02 means calibrated
// 2025-03-02. Type 0 matches the fixture's records, which set no type; another type makes it a
// different transmitter.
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
    // The first case selects the read but expects the number of the write, since the line speaks
    // of the transmitter and not of the selected record. The second and third set the limit: due
    // the day before TODAY is overdue, due on TODAY is not yet.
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
        // Replaces the entries of the case before, so each case stands alone. A reason in the
        // second argument takes the place of the due date in the line.
        history->setDueTransmitters(each.due, each.unavailable);
        ASSERT_TRUE(history->selectRecord(each.selected));
        EXPECT_EQ(history->dueLabel()->text(), each.shown);
    }
    // With nothing selected there is no transmitter to speak of, so the line must be emptied and
    // not keep the last text.
    history->list()->clearSelection();
    EXPECT_EQ(history->dueLabel()->text(), "");
}

// Overdue ones and those due up to 30 days ahead, soonest first; not one due
// on the 31st day.
TEST_F(HistoryDialogTest, DueWithinThirtyDaysListsTheOverdueAndTheSoonDue) {
    auto history = dialog();
    // TODAY plus 30 days is 2027-01-14 and is listed; 2027-01-15 is not. With the overdue one that
    // makes two rows out of four.
    history->setDueTransmitters(
        {dueTransmitter(101, 1, QDate(2026, 3, 2)), dueTransmitter(102, 2, TODAY.addDays(30)),
         dueTransmitter(103, 3, TODAY.addDays(31)), dueTransmitter(104, 4, QDate(2027, 12, 15))});
    history->dueSoonButton()->click();
    ASSERT_NE(history->dueSoonDialog(), nullptr);
    const QTableWidget* table = history->dueSoonDialog()->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);
    // Finds the column by its heading, so a change in column order does not break the checks. A
    // heading that is not there is reported and gives an empty text.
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

// Answers from the store, but only when the test says so, and keeps what was
// asked of it.
class HeldSource : public HistorySource {
public:
    explicit HeldSource(const RecordsStore& store) : store_(store) {}
    void list(const HistoryFilter& filter, Listed then, QObject*) override {
        asked.push_back(filter);
        // The filter and callback are copied into the closure because the references end with this
        // call. The store is read when the answer is given, not when the question is asked.
        held_.push_back([this, filter, then] {
            std::vector<ListedRecord> listed;
            store_.listHistory(filter, [&](const ListedRecord& each) { listed.push_back(each); });
            then(std::move(listed), nullptr);
        });
    }
    // Answered at once: only lists are held back, so acting on a record needs no call of answer().
    void load(std::int64_t id, Loaded then, QObject*) override { then(store_.record(id), nullptr); }
    void loginAttempts(AttemptsListed then, QObject*) override {
        then(store_.loginAttempts(), nullptr);
    }
    // Answers every request held so far, oldest first.
    void answer() {
        // Taken out before any is run: an answer may make the dialog ask again, which would add to
        // the vector being walked. Such a new request waits for the next answer().
        auto held = std::move(held_);
        held_.clear();
        for (auto& each : held) each();
    }
    std::vector<HistoryFilter> asked;

private:
    const RecordsStore& store_;
    std::vector<std::function<void()>> held_;
};

class HistoryPagesTest : public HistoryDialogTest {
protected:
    // Two pages and a few records more, of three transmitters.
    void SetUp() override {
        // Leaves three records, numbers 1 to 3, under the ones added here. The store then holds 2
        // * PAGE_ROWS + 5.
        HistoryDialogTest::SetUp();
        store->appendTogether([&] {
            for (int i = 0; i < 2 * HistoryListModel::PAGE_ROWS + 2; ++i) {
                CalibrationRecord read;
                read.kind = RecordKind::Read;
                // Serial numbers 500, 501 and 502 in turn, none of them used by the three records
                // before.
                read.serialNumber = 500 + i % 3;
                read.foundImage = CalibrationImage();
                store->append(read);
            }
        });
        held = std::make_shared<HeldSource>(*store);
    }

    // Has no linked transmitter, so it starts with all of them listed, and gets only the actions
    // that listing needs.
    std::unique_ptr<THistoryDialog> heldDialog() {
        HistoryActions actions;
        actions.typeName = [](std::uint16_t) { return std::string("Orvix-7 (r5)"); };
        actions.today = TODAY;
        return std::make_unique<THistoryDialog>(held, dialogs, actions, std::nullopt);
    }

    std::shared_ptr<HeldSource> held;
};

TEST_F(HistoryPagesTest, TheListFetchesAPageAtATimeAsItIsScrolled) {
    constexpr int PAGE = HistoryListModel::PAGE_ROWS;
    // The 2 * PAGE + 2 records of this fixture and the three of the one below it: two full pages
    // and a last one of five.
    const int all = 2 * PAGE + 5;
    auto history = heldDialog();
    HistoryListModel& model = *history->listModel();
    // The first page has been asked for but not answered, so the dialog must stand an empty list.
    EXPECT_EQ(model.rowCount(), 0);
    held->answer();
    ASSERT_EQ(model.rowCount(), PAGE);
    ASSERT_EQ(held->asked.size(), 1u);
    EXPECT_EQ(held->asked[0].limit, PAGE);
    // The first page has no upper end; later ones are asked for as older than a given record.
    EXPECT_FALSE(held->asked[0].olderThan);

    ASSERT_TRUE(model.canFetchMore({}));
    model.fetchMore({});
    EXPECT_FALSE(model.canFetchMore({}));  // one page on its way at a time
    // Asked again while the page is still on its way. It must send no request, so the count below
    // stays at 2 and no page is listed twice.
    model.fetchMore({});
    EXPECT_EQ(held->asked.size(), 2u);
    held->answer();
    // The next page continues from the number of the last record listed, not from a row count, so
    // records appended meanwhile cannot shift it.
    EXPECT_EQ(held->asked[1].olderThan, history->records()[PAGE - 1].id);
    EXPECT_EQ(model.rowCount(), 2 * PAGE);

    model.fetchMore({});
    held->answer();
    EXPECT_EQ(model.rowCount(), all);
    // The third page came back with five records, fewer than a full page, and so ends the list.
    EXPECT_FALSE(model.canFetchMore({}));
    EXPECT_EQ(history->records().front().id, all);  // newest first
    EXPECT_EQ(history->records().back().id, 1);

    // Scrolling to the end is what asks for the pages in the window.
    history->allTransmittersButton()->setChecked(true);
    held->answer();
    history->show();
    for (int i = 0; i < 10 && model.rowCount() < all; ++i) {
        history->list()->scrollToBottom();
        QCoreApplication::processEvents();
        held->answer();
    }
    EXPECT_EQ(model.rowCount(), all);
}

// A page asked for before the filter changed is not listed under the new one.
TEST_F(HistoryPagesTest, TheStoreFiltersAndAPageOfAnEarlierFilterIsDropped) {
    auto history = heldDialog();
    history->kindChoice()->setCurrentIndex(2);  // Writes, before the first page came
    // Two requests are held by now and are answered oldest first. The page for all kinds arrives
    // before the one for writes and has to be thrown away, or reads would stand in the list.
    held->answer();
    EXPECT_EQ(held->asked.back().kind, RecordKind::Write);
    EXPECT_EQ(listedIds(*history), (std::vector<std::int64_t>{otherId, writeId}));

    // Kind is the row in the choice: 0 all, 1 reads, 3 restores. Reads come to the 2 * PAGE_ROWS +
    // 2 added here and the one of the base fixture. The date cases use the real date, since the
    // store stamps records with it.
    const struct {
        const char* what;
        int kind;
        bool dates;
        QDate from, to;
        std::size_t listed;
    } cases[] = {
        {"reads", 1, false, {}, {}, 2 * HistoryListModel::PAGE_ROWS + 2 + 1},
        {"restores", 3, false, {}, {}, 0},
        {"all, today", 0, true, QDate::currentDate(), QDate::currentDate(),
         2 * HistoryListModel::PAGE_ROWS + 5},
        {"all, before today", 0, true, QDate::currentDate().addDays(-9),
         QDate::currentDate().addDays(-1), 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        history->kindChoice()->setCurrentIndex(each.kind);
        // Cases without dates still set a valid one, left unused because the check box stays off.
        history->fromDate()->setDate(each.from.isValid() ? each.from : TODAY);
        history->toDate()->setDate(each.to.isValid() ? each.to : TODAY);
        history->datesCheck()->setChecked(each.dates);
        HistoryListModel& model = *history->listModel();
        // Fetches until the model has no more. The largest case takes three rounds, so ten is only
        // a bound that keeps a faulty model from looping for ever.
        for (int i = 0; i < 10; ++i) {
            held->answer();
            if (!model.canFetchMore({})) break;
            model.fetchMore({});
        }
        EXPECT_EQ(history->records().size(), each.listed);
        const HistoryFilter& asked = held->asked.back();
        EXPECT_EQ(asked.from.isValid(), each.dates);
        if (each.dates) {
            EXPECT_EQ(asked.from, each.from.startOfDay());
            // The upper end is exclusive: the start of the day after the last one chosen. In the
            // last case that is the start of today, which leaves out the records just stored.
            EXPECT_EQ(asked.until, each.to.addDays(1).startOfDay());
        }
    }
}

// Acting on a record reads it whole: the list holds no images.
TEST_F(HistoryDialogTest, TheRecordActedOnIsReadWhole) {
    // Keeps copies of the records, where the fixture's actions keep only numbers, so the contents
    // can be checked after the clicks.
    std::vector<CalibrationRecord> handed;
    HistoryActions actions;
    actions.loadTable = [&](const CalibrationRecord& record) { handed.push_back(record); };
    actions.restore = [&](const CalibrationRecord& record) {
        handed.push_back(record);
        return false;
    };
    actions.typeName = [](std::uint16_t) { return std::string("Orvix-7 (r5)"); };
    THistoryDialog history(source(), dialogs, actions, 40123);
    // The listed records come without their found image although all three in the store have one.
    for (const CalibrationRecord& record : history.records()) EXPECT_FALSE(record.foundImage);
    ASSERT_TRUE(history.selectRecord(writeId));
    history.loadTableButton()->click();
    history.restoreButton()->click();
    ASSERT_EQ(handed.size(), 2u);
    // Both actions must have been handed the write with its two images and its table text, which
    // the dialog can only have by loading the record again.
    for (const CalibrationRecord& record : handed) {
        EXPECT_EQ(record.id, writeId);
        EXPECT_TRUE(record.foundImage);
        EXPECT_TRUE(record.sentImage);
        EXPECT_FALSE(record.tableText.empty());
    }
}

}  // namespace
}  // namespace kaldra
