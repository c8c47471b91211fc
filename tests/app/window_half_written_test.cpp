// A transmitter whose calibration write was cut off half-way holds new
// segments beside old ones. A read loads it as it is and tells the operator
// which row breaks the order.

#include "calibration/image_decoding.h"
#include "sim/plausible_transmitter.h"
#include "window_fixture.h"
#include "workflow/recorded_operations.h"
#include "workflow/transmitter_workflow.h"
#include "tests/support/test_station_key.h"

namespace kaldra::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t LONG_AFTER_US = 60'000'000;

class HalfWrittenTransmitter : public WindowFixture {
protected:
    // The PC sends WriteImage and the first `count` bytes of the image, then
    // the cable is pulled.
    void cutOffWrite(const CalibrationImage& image, std::size_t count) {
        std::int64_t nowUs = clock.nowUs();
        for (std::uint8_t byte : Bytes{0x00, 0x21, 's'}) simulator.receive(byte, nowUs);
        for (std::size_t i = 0; i < count; ++i) simulator.receive(image.bytes()[i], nowUs += 20'000);
        clock.advanceUs(LONG_AFTER_US);
    }

    // The factory calibration again, at twice the capacitances.
    static CalibrationImage newCalibration() {
        std::vector<sim::CalibrationPoint> points = sim::factoryCalibrationPoints();
        for (sim::CalibrationPoint& point : points) point.capacitancePf *= 2;
        return sim::modelImage(points, "K40217");
    }
};

TEST_F(HalfWrittenTransmitter, ReadLoadsItAndNamesTheRowThatBreaksTheOrder) {
    // Through segment 2: rows 2 to 4 are new, row 1 and rows 5 on are old.
    const std::size_t throughSegment2 = CalibrationImage::SEGMENTS + 3 * 16;
    cutOffWrite(newCalibration(), throughSegment2);

    linkTransmitter();
    window->ReadData1Click();

    EXPECT_EQ(window->deviceImage(), simulator.state().image);
    CalibrationTable expected;
    decodeImageIntoTable(simulator.state().image, expected);
    for (int row = 1; row <= CalibrationTable::LAST_DATA_ROW; ++row)
        EXPECT_EQ(window->table().cellText(1, row), expected.cellText(1, row)) << row;
    EXPECT_EQ(dialogs.lastText().toStdString(), rowBreakingOrderText(5));
    EXPECT_EQ(dialogs.shown.back().caption, "Calibration out of order");
    EXPECT_TRUE(f().Edit1->isVisible());
    EXPECT_TRUE(f().CheckBox1->isVisible());
}

TEST_F(HalfWrittenTransmitter, ACompleteCalibrationReadsWithoutAWord) {
    linkTransmitter();
    const std::size_t shownBefore = dialogs.shown.size();
    window->ReadData1Click();
    EXPECT_EQ(dialogs.shown.size(), shownBefore);
    EXPECT_EQ(f().Label5->text(), "Data loaded.");
}

// The records remember a write cut off half-way: linking that transmitter
// says so, and the operator may write back the calibration it had.
TEST_F(HalfWrittenTransmitter, LinkingOneWhoseLastWriteWasCutOffOffersTheRestore) {
    const sim::SimulatorState asFound = simulator.state();
    {
        RecordsStore store(RecordsLocation::fromText(recordsFile()), "kaldra", testStationAccess());
        store.append(readRecordOf(asFound.identity, asFound.image, 7));
        // Recorded before its first byte went out; no outcome ever followed.
        store.append(writeRecordOf(asFound.identity, asFound.image, asFound.identity,
                                   newCalibration(), "table", 7));
    }
    cutOffWrite(newCalibration(), CalibrationImage::SEGMENTS + 3 * 16);
    ASSERT_NE(simulator.state().image, asFound.image);

    for (const Answer answer : {Answer::No, Answer::Yes}) {
        SCOPED_TRACE(answer == Answer::Yes ? "restored" : "declined");
        openPort();
        dialogs.answers = {Answer::Ok, answer};
        window->Connectdevice1Click();
        QCoreApplication::processEvents();
        const ShownMessage& asked = dialogs.shown.back();
        EXPECT_TRUE(asked.text.startsWith("The last write to this transmitter (record 2, "))
            << asked.text.toStdString();
        EXPECT_TRUE(asked.text.endsWith("was cut off: it may hold a partly written calibration.\r"
                                        "Write back the calibration it had before?"))
            << asked.text.toStdString();
        if (answer == Answer::No) {
            EXPECT_NE(simulator.state().image, asFound.image);
            window->OpenPort1Click();  // closes the port
            betweenClicks();
        }
    }
    EXPECT_EQ(simulator.state().image, asFound.image);
    // Restored and verified: nothing is cut off any more.
    RecordsStore store(RecordsLocation::fromText(recordsFile()), "test", testStationAccess());
    EXPECT_FALSE(cutOffLastWrite(store, asFound.identity.serialNumber()));
    EXPECT_EQ(store.history().front().kind, RecordKind::Restore);
    EXPECT_EQ(store.history().front().outcome, WriteOutcome::Verified);
}

}  // namespace
}  // namespace kaldra::testing
