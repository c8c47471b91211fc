// Open File with a transmitter linked: whose sensor ID the write takes, and
// what the window says of a file it cannot load in full.

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>

#include "app/shared/dialog_service.h"
#include "calibration/calibration_file.h"
#include "records/records_store.h"
#include "window_fixture.h"
#include "tests/support/test_station_key.h"

namespace kaldra::testing {
namespace {

const std::string OWN_SENSOR_ID = "H31416ABCDEF";

std::string sensorIdOf(const CalibrationImage& image) {
    std::string bytes;
    for (std::size_t i = 0; i < CalibrationImage::SENSOR_ID_LENGTH; ++i)
        bytes.push_back(static_cast<char>(image.sensorIdByte(i)));
    return bytes;
}

std::string rows(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::to_string(-60 + 5 * i) + ".0\t" + std::to_string(1200 + 700 * i) + "\r\n";
    return text;
}

class OpenFileForATransmitter : public WindowFixture {
protected:
    OpenFileForATransmitter() {
        sim::SimulatorState transmitter = simulator.state();
        for (std::size_t i = 0; i < OWN_SENSOR_ID.size(); ++i)
            transmitter.image.setSensorIdByte(i, static_cast<std::uint8_t>(OWN_SENSOR_ID[i]));
        simulator = sim::TransmitterSimulator(transmitter);
    }

    void readTransmitter() {
        linkTransmitter();
        window->ReadData1Click();
        betweenClicks();
        ASSERT_EQ(f().Edit1->text(), QString::fromStdString(OWN_SENSOR_ID));
    }

    QString file(const std::string& bytes) {
        const QString path = QDir(settingsDir.path()).filePath("table.txt");
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }

    // Open File of `bytes`, confirmed; `answers` go to the boxes after it.
    void openFile(const std::string& bytes, std::deque<Answer> answers = {}) {
        dialogs.answers = {Answer::Yes};
        dialogs.answers.insert(dialogs.answers.end(), answers.begin(), answers.end());
        dialogs.fileNames = {file(bytes)};
        const std::size_t shownBefore = dialogs.shown.size();
        window->guarded([this] { window->Open1Click(); });
        betweenClicks();
        asked.assign(dialogs.shown.begin() + static_cast<long>(shownBefore) + 1,
                     dialogs.shown.end());
    }

    void write() {
        dialogs.answers = {Answer::Yes};
        window->Program1Click();
        betweenClicks();
        ASSERT_EQ(f().Label5->text(), "Verification O.K.") << dialogs.lastText().toStdString();
    }

    CalibrationRecord lastRecord() const {
        const RecordsStore store(RecordsLocation::fromText(recordsFile()), "test", testStationAccess());
        const std::vector<CalibrationRecord> records = store.history();
        return records.empty() ? CalibrationRecord{} : records.front();
    }

    std::vector<ShownMessage> asked;  // the boxes of the last Open File after its confirmation
};

// The must-show: Return keeps the transmitter's sensor ID, and the write
// leaves its bytes as they were.
TEST_F(OpenFileForATransmitter, ReturnKeepsTheTransmittersSensorIdThroughTheWrite) {
    readTransmitter();
    openFile("K40217\r\n" + rows(5));  // the script's default stands for Return
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Changing the Sensor ID.");
    EXPECT_EQ(asked[0].text, QString("The file's Sensor ID is \"K40217\", the transmitter's is "
                                     "\"%1\".\rKeep the transmitter's Sensor ID?")
                                 .arg(QString::fromStdString(OWN_SENSOR_ID)));
    EXPECT_EQ(asked[0].buttons, Buttons::YesNo);
    EXPECT_EQ(f().Edit1->text(), QString::fromStdString(OWN_SENSOR_ID));
    EXPECT_EQ(window->table().cellText(1, 5), "4000");

    write();
    EXPECT_EQ(sensorIdOf(simulator.state().image), OWN_SENSOR_ID);
    const CalibrationRecord record = lastRecord();
    EXPECT_EQ(record.sensorId, OWN_SENSOR_ID);
}

TEST_F(OpenFileForATransmitter, NoTakesTheFilesSensorIdAndTheRecordNamesIt) {
    readTransmitter();
    openFile("K40217\r\n" + rows(5), {Answer::No});
    EXPECT_EQ(f().Edit1->text(), "K40217");

    write();
    // Six bytes are written; the other six stay the transmitter's.
    EXPECT_EQ(sensorIdOf(simulator.state().image), "K40217ABCDEF");
    const CalibrationRecord record = lastRecord();
    EXPECT_EQ(record.sensorId, "K40217ABCDEF");
    EXPECT_EQ(record.foundImage->sensorIdText(), OWN_SENSOR_ID);
}

// Nothing to ask when the write would not change the transmitter's sensor
// ID, or when the window does not know it.
TEST_F(OpenFileForATransmitter, AsksOnlyWhenTheWriteWouldChangeAKnownSensorId) {
    openFile("K40217\r\n" + rows(5));
    EXPECT_TRUE(asked.empty()) << "not linked";
    EXPECT_EQ(f().Edit1->text(), "K40217");

    linkTransmitter();
    openFile("K40218\r\n" + rows(5));
    EXPECT_TRUE(asked.empty()) << "linked, not read";
    EXPECT_EQ(f().Edit1->text(), "K40218");

    window->ReadData1Click();
    betweenClicks();
    openFile("H31416\r\n" + rows(5));
    EXPECT_TRUE(asked.empty()) << "the same six bytes";
    EXPECT_EQ(f().Edit1->text(), "H31416");

    // Once written, the transmitter's sensor ID is the one written.
    openFile("K40217\r\n" + rows(5), {Answer::No});
    write();
    openFile("K40217\r\n" + rows(5));
    EXPECT_TRUE(asked.empty()) << "written just now";
}

TEST_F(OpenFileForATransmitter, AFileThatIsNoTextLeavesTableAndSensorIdAsTheyWere) {
    fillTable({{"-60.0", "1204"}});
    f().Edit1->setText("keep");
    openFile(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(
        asked[0].text.endsWith("is not a table file: it holds NUL bytes. Nothing was "
                               "loaded."))
        << asked[0].text.toStdString();
    EXPECT_EQ(window->table().cellText(1, 1), "1204");
    EXPECT_EQ(f().Edit1->text(), "keep");
}

TEST_F(OpenFileForATransmitter, SaysWhichRowsWereLeftOutAndWhichLinesAreNoRows) {
    openFile("K\r\n" + rows(2) + "-50.0 2600\r\n" + rows(21));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Open File");
    EXPECT_EQ(asked[0].text,
              "The table holds 21 rows: the file's last 3 were left out.\r"
              "Not dew point TAB capacitance, loaded as they stand:\r"
              "line 4: \"-50.0 2600\"");
    EXPECT_EQ(window->table().cellText(1, 3), "-50.0 2600");
    EXPECT_EQ(window->table().usedRowCount(), 21);
}

// The record of a write keeps the rows written, which a file with more than
// 21 rows holds only in part.
TEST_F(OpenFileForATransmitter, TheRecordKeepsExactlyTheRowsWritten) {
    linkTransmitter();
    openFile("K40217\r\n" + rows(24));
    write();
    CalibrationTable kept;
    std::string sensorId;
    const TableFileNotes notes = loadCalibrationText(lastRecord().tableText, kept, sensorId);
    EXPECT_TRUE(notes.readInFull());
    EXPECT_EQ(lastRecord().tableText, "K40217\r\n" + rows(21));
}

// What Return does in the real box: Yes, the answer that keeps the
// transmitter's sensor ID.
TEST(QtDialogServiceTest, ReturnAnswersYesToAYesNoBox) {
    QtDialogService dialogs;
    QTimer::singleShot(0, [] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : box;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    });
    EXPECT_EQ(dialogs.message("Keep?", "Question", Buttons::YesNo), Answer::Yes);
}

}  // namespace
}  // namespace kaldra::testing
