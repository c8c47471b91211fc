// The sensor ID is single-byte text from the transmitter to the window, the
// file and back: no byte changes on the way.

#include <QFile>
#include <QTemporaryDir>

#include "calibration/calibration_file.h"
#include "calibration/calibration_model.h"
#include "calibration/image_decoding.h"
#include "window_fixture.h"

namespace kaldra::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A sensor ID whose bytes 2 and 3 are no ASCII, and whose bytes 6 to 11 (kept
// by every build) hold bytes above 0x7F too.
const Bytes SENSOR_ID = {0x41, 0x42, 0xC4, 0xFF, 0x31, 0x32, 0xE9, 0x80, 0xA0, 0x7F, 0x01, 0x5A};

Bytes sensorIdOf(const CalibrationImage& image) {
    Bytes bytes;
    for (std::size_t i = 0; i < CalibrationImage::SENSOR_ID_LENGTH; ++i)
        bytes.push_back(image.sensorIdByte(i));
    return bytes;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

class SensorIdBytes : public WindowFixture {
protected:
    SensorIdBytes() {
        sim::SimulatorState transmitter = simulator.state();
        for (std::size_t i = 0; i < SENSOR_ID.size(); ++i)
            transmitter.image.setSensorIdByte(i, SENSOR_ID[i]);
        simulator = sim::TransmitterSimulator(transmitter);
    }

    void readTransmitter() {
        linkTransmitter();
        window->ReadData1Click();
        ASSERT_EQ(window->deviceImage(), simulator.state().image);
    }

    void writeTransmitter() {
        dialogs.answers = {Answer::Yes};
        window->Program1Click();
    }

    QTemporaryDir files;
};

TEST_F(SensorIdBytes, ReadShowsEachByteAsOneCharacter) {
    readTransmitter();
    const QString expected = QString::fromUtf16(
        u"AB\u00C4\u00FF12\u00E9\u0080\u00A0\u007F\u0001Z");
    EXPECT_EQ(f().Edit1->text(), expected);
}

TEST_F(SensorIdBytes, ReadThenWriteLeavesTheTransmittersSensorIdUnchanged) {
    readTransmitter();
    writeTransmitter();
    EXPECT_EQ(f().Label5->text(), "Verification O.K.");
    EXPECT_EQ(sensorIdOf(simulator.state().image), SENSOR_ID);
}

TEST_F(SensorIdBytes, SaveThenOpenKeepsTheBytes) {
    readTransmitter();
    const QString path = files.filePath("saved.txt");
    dialogs.fileNames = {path};
    window->Saveas1Click();
    const QByteArray saved = fileBytes(path);
    EXPECT_EQ(saved.left(saved.indexOf("\r\n")),
              QByteArray(reinterpret_cast<const char*>(SENSOR_ID.data()),
                         static_cast<qsizetype>(SENSOR_ID.size())));

    f().Edit1->setText("other");
    dialogs.answers = {Answer::Yes};
    dialogs.fileNames = {path};
    window->Open1Click();
    writeTransmitter();
    EXPECT_EQ(f().Label5->text(), "Verification O.K.");
    EXPECT_EQ(sensorIdOf(simulator.state().image), SENSOR_ID);

    // Saved again, the file is the same to the byte.
    dialogs.fileNames = {files.filePath("again.txt")};
    window->Saveas1Click();
    EXPECT_EQ(fileBytes(files.filePath("again.txt")), saved);
}

// What kaldra-cli does with the same image: decode writes the table file,
// model builds the image from it on top of the image read.
TEST_F(SensorIdBytes, WindowAndCommandLineAgreeOnTheSameImage) {
    readTransmitter();
    const QString path = files.filePath("window.txt");
    dialogs.fileNames = {path};
    window->Saveas1Click();

    CalibrationTable table;
    const std::string sensorId = decodeImageIntoTable(simulator.state().image, table);
    const std::string cliText = calibrationFileText(table, sensorId);
    EXPECT_EQ(fileBytes(path).toStdString(), cliText);

    CalibrationImage cliImage = simulator.state().image;
    CalibrationTable loaded;
    std::string loadedSensorId;
    loadCalibrationFile(path.toStdString(), loaded, loadedSensorId);
    ASSERT_TRUE(buildCalibrationModel(loaded, loadedSensorId, cliImage));
    ASSERT_TRUE(window->buildCalibrationModel(0));
    EXPECT_EQ(window->deviceImage(), cliImage);
}

TEST_F(SensorIdBytes, TableCellsKeepTheirBytesThroughTheGrid) {
    const QString path = files.filePath("cells.txt");
    const QByteArray text("K\xB5" "1\r\n-60\xB7" "0\t1204\r\n");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    dialogs.answers = {Answer::Yes};
    dialogs.fileNames = {path};
    window->Open1Click();
    EXPECT_EQ(f().Edit1->text(), QString::fromUtf16(u"K\u00B51"));
    EXPECT_EQ(f().StringGrid1->item(0, 0)->text(), QString::fromUtf16(u"-60\u00B70"));

    // A cell typed into the grid reaches the table as its single byte.
    f().StringGrid1->item(1, 0)->setText(QString::fromUtf16(u"-40\u00B70"));
    EXPECT_EQ(window->table().cellText(0, 2), "-40\xB7" "0");

    window->table().setCellText(0, 2, "");
    dialogs.fileNames = {files.filePath("again.txt")};
    window->Saveas1Click();
    EXPECT_EQ(fileBytes(files.filePath("again.txt")), text);
}

struct RefusedCase {
    const char* name;
    const char16_t* sensorId;
    const char16_t* named;  // the character the message names
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class CharacterWithoutByte : public SensorIdBytes,
                             public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CharacterWithoutByte, IsRefusedBeforeAnythingIsSent) {
    readTransmitter();
    const QString sensorId = QString::fromUtf16(GetParam().sensorId);
    f().Edit1->setText(sensorId);
    const CalibrationImage imageBefore = window->deviceImage();
    const std::size_t sentBefore = port.written().size();
    writeTransmitter();
    EXPECT_EQ(port.written().size(), sentBefore);
    EXPECT_EQ(window->deviceImage(), imageBefore);
    EXPECT_EQ(dialogs.lastText(),
              QString("The Sensor ID may hold only single-byte characters (ISO 8859-1); \"%1\" "
                      "is not one.\rDevice not programmed.")
                  .arg(QString::fromUtf16(GetParam().named)));

    // Save File refuses it before the file dialog is shown.
    dialogs.fileNames = {files.filePath("refused.txt")};
    window->Saveas1Click();
    EXPECT_TRUE(dialogs.lastText().endsWith("\rThe file was not saved."));
    EXPECT_EQ(dialogs.fileNames.size(), 1u);
    EXPECT_FALSE(QFile::exists(files.filePath("refused.txt")));
    EXPECT_EQ(f().Edit1->text(), sensorId);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterWithoutByte,
    ::testing::Values(RefusedCase{"EuroSign", u"AB\u20AC123", u"\u20AC"},
                      RefusedCase{"BeyondTheBasicPlane", u"AB12\U0001F600", u"\U0001F600"},
                      RefusedCase{"AfterTheSixthCharacter", u"AB1234\u0100", u"\u0100"}),
    [](const auto& info) { return std::string(info.param.name); });

// A transmitter may hold a line feed or a code 26 in its sensor ID: it reads
// and writes back unchanged, but no table file can carry it, so Save File
// refuses it before the file dialog is shown.
TEST_F(SensorIdBytes, ASensorIdNoFileCanHoldStillReadsAndWritesButIsNotSaved) {
    for (const std::uint8_t byte : {std::uint8_t('\n'), std::uint8_t(26)}) {
        SCOPED_TRACE(int(byte));
        sim::SimulatorState transmitter = simulator.state();
        transmitter.image.setSensorIdByte(2, byte);
        simulator = sim::TransmitterSimulator(transmitter);
        readTransmitter();
        dialogs.fileNames = {files.filePath("refused.txt")};
        window->guarded([this] { window->Saveas1Click(); });
        EXPECT_TRUE(
            dialogs.lastText().startsWith("A table file cannot hold the sensor ID: it "
                                          "contains "))
            << dialogs.lastText().toStdString();
        EXPECT_EQ(dialogs.fileNames.size(), 1u) << "the file dialog was shown";
        EXPECT_FALSE(QFile::exists(files.filePath("refused.txt")));

        writeTransmitter();
        EXPECT_EQ(f().Label5->text(), "Verification O.K.");
        EXPECT_EQ(simulator.state().image.sensorIdByte(2), byte);
        window->OpenPort1Click();
    }
}

}  // namespace
// A message names a cell by the characters it shows, not by its bytes
// taken for UTF-8.
TEST_F(SensorIdBytes, AnErrorShowsTheCellAsTheGridDoes) {
    f().StringGrid1->item(0, 0)->setText("-60.0");
    f().StringGrid1->item(0, 1)->setText("1204");
    f().StringGrid1->item(1, 0)->setText(QString::fromUtf16(u"1\u00B75"));
    f().StringGrid1->item(1, 1)->setText("2518");
    window->guarded([this] { window->Button5Click(); });
    EXPECT_EQ(dialogs.lastText(),
              QString::fromUtf16(u"'1\u00B75' is not a valid floating point value"));
}

}  // namespace kaldra::testing
