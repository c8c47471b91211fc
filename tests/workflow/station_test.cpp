// A calibration station writing four transmitters at once, each behind its
// own simulated Interface in virtual time, all recording into one store: a
// write that fails verification and one whose Interface is pulled out leave
// the others verified, and every transmitter gets its own table's model.

#include "workflow/station.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <map>

#include "calibration/calibration_file.h"
#include "calibration/calibration_model.h"
#include "sim/line_peer.h"
#include "sim/plausible_transmitter.h"
#include "sim/simulated_port.h"
#include "sim/transmitter_simulator.h"
#include "sim/virtual_clock.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

// Each Place owns its own SimulatedPort, so four places can open the same port name without
// meeting each other.
constexpr const char* PORT = "/dev/ttyUSB0";
constexpr std::uint16_t LABORATORY = 7;
const QDate TODAY(2026, 12, 15);

// At most one trouble per Place. None leaves the simulator's faults and the port alone, which
// makes that transmitter a control for the others.
enum class Trouble { None, CorruptReadback, PortPulledWhileWriting };

// One place of the station: a transmitter behind its Interface, linked, and
// its own table (the shared dew points, its own capacitances).
struct Place : sim::LinePeer {
    // Linking waits for the constructor body, when the members after the simulator exist too. The
    // checks are EXPECT because GoogleTest's ASSERT macros return from the function, which a
    // constructor does not allow.
    Place(std::int32_t serialNumber, int capacitanceOffset, Trouble trouble)
        : simulator(sim::makePlausibleTransmitter(sim::DEFAULT_DEVICE_TYPE, serialNumber)),
          trouble(trouble) {
        EXPECT_FALSE(session.openPort(PORT));
        EXPECT_EQ(session.link(observer), LinkResult::Linked);
        const std::array<std::pair<const char*, int>, 4> rows = {
            {{"-60.0", 1204}, {"-40.0", 2518}, {"-20.0", 5873}, {"0.0", 12460}}};
        // Column 0 takes the dew point and column 1 the capacitance; data rows count from 1, hence
        // row + 1. The offset moves only the capacitances: with 37, row 1 reads -60.0 and 1241.
        for (int row = 0; row < 4; ++row) {
            table.setCellText(0, row + 1, rows[row].first);
            table.setCellText(1, row + 1, std::to_string(rows[row].second + capacitanceOffset));
        }
    }

    // The port hands over each byte the host sends. The simulator handles it first, so the command
    // count looked at below already includes this byte.
    std::vector<std::uint8_t> receive(std::uint8_t byte, std::int64_t nowUs) override {
        std::vector<std::uint8_t> reply = simulator.receive(byte, nowUs);
        // Both troubles strike once the image is on its way, not in the
        // as-found read before it.
        if (simulator.commandCount('s') > 0 && !struck) {
            // Latches the trouble so that it strikes once. Without it each later byte would call
            // unplugAt again with a later time, and the pull would keep moving away while bytes
            // flow.
            struck = true;
            if (trouble == Trouble::CorruptReadback) simulator.faults().corruptReadback = true;
            // Two seconds of virtual time after the byte that triggered it: seen at 5 s, the port
            // goes at 7 s.
            if (trouble == Trouble::PortPulledWhileWriting) port.unplugAt(nowUs + 2'000'000);
        }
        return reply;
    }

    StationWrite write(const QString& storeFile) {
        // The plan is kept in the Place, so it lives as long as the session and the observer that
        // go into the same write.
        plan = planWrite(table, "K40217");
        return {session,
                observer,
                {plan, LABORATORY, TODAY, {}},
                [storeFile] {
                    // The file name is captured by value, so the factory still works after write()
                    // has returned. Each call opens a separate RecordsStore on the one shared
                    // file.
                    return std::make_unique<RecordsStore>(RecordsLocation::fromText(storeFile),
                                                          "kaldra", testStationAccess());
                }};
    }

    // The image a write of this place's table must leave on its transmitter.
    CalibrationImage expectedImage(const CalibrationImage& before) const {
        // The model is built over a copy of the image found before the write, so whatever the
        // model does not set carries over. The sensor ID must be the one write() plans with, or
        // the images would differ.
        CalibrationImage image = before;
        EXPECT_TRUE(buildCalibrationModel(table, "K40217", image));
        return image;
    }

    // Declaration order matters from here on: the port takes the clock, the link takes the port,
    // the session takes the link. Destruction runs the other way, so the session goes first.
    sim::VirtualClock clock;
    sim::TransmitterSimulator simulator;
    Trouble trouble;
    bool struck = false;
    sim::SimulatedPort port{clock, PORT, *this};
    SerialLink link{port, clock};
    TransmitterSession session{link};
    ExchangeObserver observer;
    CalibrationTable table{'.'};
    WritePlan plan;
};

TEST(Station, OneTransmitterFailingNeverStopsTheOthers) {
    QTemporaryDir folder;
    const QString storeFile = folder.filePath("records.sqlite");
    struct Expected {
        std::int32_t serialNumber;
        Trouble trouble;
        WriteStatus status;
        WriteOutcome outcome;
    };
    const Expected expected[] = {
        {2104711, Trouble::None, WriteStatus::Verified, WriteOutcome::Verified},
        {2104712, Trouble::CorruptReadback, WriteStatus::VerificationFailed,
         WriteOutcome::ImageMismatch},
        {2104713, Trouble::PortPulledWhileWriting, WriteStatus::InterfaceLost,
         WriteOutcome::PortLost},
        {2104714, Trouble::None, WriteStatus::Verified, WriteOutcome::Verified},
    };
    // The vector holds pointers, so a Place keeps its address when the vector grows; its port was
    // given *this.
    std::vector<std::unique_ptr<Place>> places;
    std::vector<CalibrationImage> before;
    std::vector<StationWrite> writes;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Offsets 0, 37, 74 and 111 give first capacitances of 1204, 1241, 1278 and 1315. With no
        // two tables alike, a model sent to the wrong transmitter shows up in the image
        // comparisons.
        places.push_back(std::make_unique<Place>(expected[i].serialNumber,
                                                 static_cast<int>(i) * 37, expected[i].trouble));
        // Copied before any write runs, since a write changes the simulator's image.
        before.push_back(places.back()->simulator.state().image);
        writes.push_back(places.back()->write(storeFile));
    }

    const std::vector<StationResult> results = writeAll(writes);

    ASSERT_EQ(results.size(), std::size(expected));
    // Opened only after writeAll has returned, to check what reached the file and not just what
    // the reports say.
    RecordsStore store(RecordsLocation::fromText(storeFile), "kaldra", testStationAccess());
    std::map<std::int32_t, CalibrationRecord> recorded;
    for (const CalibrationRecord& record : store.history()) recorded[record.serialNumber] = record;
    ASSERT_EQ(recorded.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        const StationResult& result = results[i];
        SCOPED_TRACE(e.serialNumber);
        EXPECT_FALSE(result.fault);
        EXPECT_EQ(result.report.status, e.status) << result.report.text;
        // Failed writes must leave a record too; the assertion also guards the dereference below.
        ASSERT_TRUE(result.report.record);
        const CalibrationRecord& record = recorded[e.serialNumber];
        EXPECT_EQ(record.id, result.report.record->id);
        EXPECT_EQ(record.kind, RecordKind::Write);
        EXPECT_EQ(record.outcome, e.outcome);
        EXPECT_EQ(record.foundImage, before[i]);
        EXPECT_EQ(record.sentImage, places[i]->expectedImage(before[i]));
        // Only a verified write settles what the transmitter holds, so the two failing ones are
        // judged by their records alone.
        if (e.status == WriteStatus::Verified) {
            EXPECT_EQ(places[i]->simulator.state().image, places[i]->expectedImage(before[i]));
        }
    }
    // Results come in the order of the writes: index 1 is the corrupted read-back, index 2 the
    // pulled port.
    EXPECT_TRUE(results[1].report.restorePossible());
    EXPECT_TRUE(results[2].report.lostDuringWrite());
}

}  // namespace
}  // namespace kaldra
