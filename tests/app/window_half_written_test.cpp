// A transmitter whose calibration write was cut off half-way holds new
// segments beside old ones. A read loads it as it is and tells the operator
// which row breaks the order.

#include "calibration/image_decoding.h"
#include "sim/plausible_transmitter.h"
#include "window_fixture.h"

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

}  // namespace
}  // namespace kaldra::testing
