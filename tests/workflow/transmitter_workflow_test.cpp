// Read, write and restore as the window and kaldra-cli run them: the same
// inputs, the outcomes and the records they leave, against the simulated
// transmitter in virtual time.

#include "workflow/transmitter_workflow.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "calibration/calibration_file.h"
#include "sim/line_peer.h"
#include "sim/plausible_transmitter.h"
#include "sim/simulated_port.h"
#include "sim/transmitter_simulator.h"
#include "sim/virtual_clock.h"
#include "workflow/recorded_operations.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

constexpr const char* PORT = "/dev/ttyUSB0";
constexpr std::int32_t SERIAL_NUMBER = 2104711;
// Serial number of the transmitter that swapTransmitter() puts behind the Interface, and of the
// foreign record in the refusal cases.
constexpr std::int32_t OTHER_SERIAL_NUMBER = 2104999;
constexpr std::uint16_t LABORATORY = 7;
const QDate TODAY(2026, 12, 15);

// Declared ahead so that Step can take a Bench before the struct is defined.
struct Bench;
using Step = std::function<void(Bench&)>;

// A transmitter linked on a simulated port, a records store in a temporary
// folder, and the workflow both front-ends use. The bench sits on the wire,
// so a test can swap the transmitter behind the Interface.
struct Bench : sim::LinePeer {
    // Linking fills `linked`, the identity that later reads, writes and restores are given. The
    // table gets four rows that rise in both columns, so by default a write meets no doubts.
    Bench() {
        store = std::make_unique<RecordsStore>(
            RecordsLocation::fromText(folder.filePath("records.sqlite")), "kaldra", testStationAccess());
        link.openPort(PORT);
        linkTransmitter(link, linked, observer);
        table.setCellText(0, 1, "-60.0");
        table.setCellText(1, 1, "1204");
        table.setCellText(0, 2, "-40.0");
        table.setCellText(1, 2, "2518");
        table.setCellText(0, 3, "-20.0");
        table.setCellText(1, 3, "5873");
        table.setCellText(0, 4, "0.0");
        table.setCellText(1, 4, "12460");
    }

    // Each byte passes through here on its way to the simulator. While the flag is set, the fault
    // is switched on again with every byte after the first 's', so a test that wants a clean line
    // again must clear both the flag and the fault.
    std::vector<std::uint8_t> receive(std::uint8_t byte, std::int64_t nowUs) override {
        std::vector<std::uint8_t> reply = simulator.receive(byte, nowUs);
        if (corruptOnceImageSent && simulator.commandCount('s') > 0)
            simulator.faults().corruptReadback = true;
        return reply;
    }

    // Builds a new workflow for each operation; what lasts between operations lives in the Bench.
    // The store is asked for through a function that looks at storeReachable when called, so a
    // test can take the store away after the bench is built.
    TransmitterWorkflow workflow() {
        return TransmitterWorkflow(link, observer, [this]() -> RecordsStore& {
            if (!storeReachable) throw RecordsError("Records store gone: unable to open");
            return *store;
        });
    }
    ReadReport read() { return workflow().read(linked, LABORATORY); }
    // Without despiteDoubts a table with doubts is refused. The plan is made anew from the table
    // at each call, so changes to its cells made before the call count.
    WriteReport write(bool despiteDoubts = false) {
        const WritePlan plan = planWrite(table, "K40217");
        return workflow().write(linked, {plan, LABORATORY, TODAY, {}, despiteDoubts});
    }
    // Row 3 captured into the wrong row: its capacitance is below row 2's.
    void foldTable() { table.setCellText(1, 3, "2000"); }
    WriteReport restore(const CalibrationRecord& source) {
        return workflow().restore(linked, source, LABORATORY);
    }
    // The port talks to the Bench and not to the simulator, so replacing the simulator takes
    // effect with the next byte. `linked` still names the old transmitter, and the new simulator's
    // command counts begin at zero.
    void swapTransmitter() {
        simulator = sim::TransmitterSimulator(
            sim::makePlausibleTransmitter(sim::DEFAULT_DEVICE_TYPE, OTHER_SERIAL_NUMBER));
    }
    // Newest first: after a write and its restore, the restore is at index 0. It reads the store
    // directly, so it still works when storeReachable is false.
    std::vector<CalibrationRecord> records() const { return store->history(); }
    // Counts the two commands that a refused write or restore must not have sent.
    std::size_t writeCommands() const {
        return simulator.commandCount('f') + simulator.commandCount('s');
    }

    // Declared before the store so that it is destroyed after it; the database is closed before
    // its folder is removed.
    QTemporaryDir folder;
    std::unique_ptr<RecordsStore> store;
    bool storeReachable = true;
    // The line corrupts the read-back of a write, but not the read before it.
    bool corruptOnceImageSent = false;
    // The port takes the clock and this Bench, and the link takes the port, so these stay in this
    // order.
    sim::VirtualClock clock;
    sim::TransmitterSimulator simulator{
        sim::makePlausibleTransmitter(sim::DEFAULT_DEVICE_TYPE, SERIAL_NUMBER)};
    sim::SimulatedPort port{clock, PORT, *this};
    SerialLink link{port, clock};
    ExchangeObserver observer;
    // The identity seen when linking. Operations compare the transmitter they find with it, which
    // is how a swap is noticed.
    IdentityRecord linked;
    CalibrationTable table{'.'};
    CalibrationRecord source;  // a record for restores
};

// `before` changes a linked bench just ahead of the read. `recorded` says whether the read must
// leave one record or none.
struct ReadCase {
    const char* what;
    Step before;
    ReadStatus status;
    bool recorded;
    const char* text;  // in the failure or not-recorded text
};

// A read that cannot be recorded still counts as loaded and hands over its image; a read whose
// image is unusable or incomplete fails and leaves no record.
TEST(TransmitterWorkflow, ReadChecksAndRecords) {
    const ReadCase cases[] = {
        {"read", [](Bench&) {}, ReadStatus::Loaded, true, ""},
        {"no store", [](Bench& b) { b.storeReachable = false; }, ReadStatus::Loaded, false,
         "Records store gone: unable to open\rThe read was not recorded."},
        {"21 segments",
         [](Bench& b) {
             // The state is copied, given one segment more than the table's 20 rows of room, and
             // put into a new simulator. The count is stored as it is, so the read meets 21.
             sim::SimulatorState state = b.simulator.state();
             state.image.setSegmentCount(CalibrationImage::MAX_SEGMENTS + 1);
             b.simulator = sim::TransmitterSimulator(state);
         },
         ReadStatus::TooManySegments, false, "holds 21 segments; a table has room for 20."},
        {"short reply", [](Bench& b) { b.simulator.faults().shortReply = 300; },
         ReadStatus::NoReply, false, "did not send its whole calibration"},
    };
    for (const ReadCase& c : cases) {
        Bench bench;
        c.before(bench);
        const ReadReport report = bench.read();
        EXPECT_EQ(report.status, c.status) << c.what;
        const auto records = bench.records();
        // ASSERT, because the checks below index the first record.
        ASSERT_EQ(records.size(), c.recorded ? 1u : 0u) << c.what;
        EXPECT_EQ(report.recordId.has_value(), c.recorded) << c.what;
        if (c.recorded) {
            EXPECT_EQ(records[0].kind, RecordKind::Read);
            EXPECT_EQ(records[0].id, *report.recordId);
            EXPECT_EQ(records[0].foundImage, bench.simulator.state().image);
            EXPECT_EQ(records[0].laboratory, std::optional<std::uint16_t>(LABORATORY));
        }
        // The text sits in different places: a loaded read explains only a missing record, a
        // failed one explains the failure.
        const std::string text = report.status == ReadStatus::Loaded
                                     ? report.notRecordedText.value_or("")
                                     : report.failureText;
        EXPECT_NE(text.find(c.text), std::string::npos) << c.what << ": " << text;
        if (report.status == ReadStatus::Loaded) {
            EXPECT_EQ(report.image, bench.simulator.state().image) << c.what;
        }
    }
}

TEST(TransmitterWorkflow, AVerifiedWriteIsBuiltOnTheFreshImageAndStamped) {
    Bench bench;
    // Taken before the write, to tell what was found from what was sent.
    const sim::SimulatorState before = bench.simulator.state();
    const WriteReport report = bench.write();
    ASSERT_EQ(report.status, WriteStatus::Verified) << report.text;
    const auto records = bench.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, RecordKind::Write);
    EXPECT_EQ(records[0].outcome, WriteOutcome::Verified);
    // The found image is the one from before the write, the sent image the one the transmitter now
    // holds, so the record can undo the write as well as document it.
    EXPECT_EQ(records[0].foundImage, before.image);
    EXPECT_EQ(records[0].sentImage, bench.simulator.state().image);
    // Bytes 6 to 11 of the sensor ID carry over from the transmitter's image.
    for (std::size_t i = 6; i < 12; ++i)
        EXPECT_EQ(bench.simulator.state().image.sensorIdByte(i), before.image.sensorIdByte(i));
    EXPECT_EQ(bench.simulator.state().identity.lastCalibrationLaboratory(), LABORATORY);
    // The report carries the identity as it stands after the write, with the new laboratory in it,
    // so a caller can replace the one it linked with.
    EXPECT_EQ(report.identity, bench.simulator.state().identity);
    EXPECT_FALSE(report.restorePossible());
}

TEST(TransmitterWorkflow, AFailedVerificationOffersTheRestoreThatBringsTheCalibrationBack) {
    Bench bench;
    const sim::SimulatorState before = bench.simulator.state();
    // Only the read-back after sending is corrupted; the as-found read stays good, so the record
    // holds a true image to restore.
    bench.corruptOnceImageSent = true;
    const WriteReport write = bench.write();
    EXPECT_EQ(write.status, WriteStatus::VerificationFailed);
    EXPECT_EQ(write.text, VERIFICATION_FAILED_TEXT);
    EXPECT_EQ(write.written, WriteResult::ImageMismatch);
    // With the verification failed there is no confirmed identity to hand over.
    EXPECT_FALSE(write.identity);
    ASSERT_TRUE(write.restorePossible());
    EXPECT_EQ(write.record->outcome, WriteOutcome::ImageMismatch);

    // Both have to go: the simulator has already counted an 's', so with the flag left on, the
    // next byte would bring the fault back.
    bench.corruptOnceImageSent = false;
    bench.simulator.faults().corruptReadback = false;
    const WriteReport restore = bench.restore(*write.record);
    ASSERT_EQ(restore.status, WriteStatus::Verified) << restore.text;
    // Compares the whole state, identity included, so the restore must bring back more than the
    // image.
    EXPECT_EQ(bench.simulator.state(), before);
    EXPECT_FALSE(restore.restorePossible());
    const auto records = bench.records();
    ASSERT_EQ(records.size(), 2u);
    // Newest first. The restore names the record it came from, and the failed write keeps its own
    // outcome.
    EXPECT_EQ(records[0].kind, RecordKind::Restore);
    EXPECT_EQ(records[0].restoredFrom, std::optional<std::int64_t>(write.record->id));
    EXPECT_EQ(records[0].outcome, WriteOutcome::Verified);
    EXPECT_EQ(records[1].outcome, WriteOutcome::ImageMismatch);
}

// Accepted doubts go with the write into its record, where the certificate
// finds them; a table without doubts leaves the record unmarked.
TEST(TransmitterWorkflow, AWriteDespiteTheTablesDoubtsIsMarkedInItsRecord) {
    Bench bench;
    bench.foldTable();
    const WriteReport report = bench.write(true);
    ASSERT_EQ(report.status, WriteStatus::Verified) << report.text;
    const auto records = bench.records();
    ASSERT_EQ(records.size(), 1u);
    // The record keeps the wording of the doubt itself, not just a mark that one was accepted.
    EXPECT_EQ(records[0].details.acceptedTableDoubts,
              "Row 3: capacitance and dew point do not both rise from row 2.");

    // Accepting doubts that do not exist changes nothing: the same flag on a good table leaves the
    // details at their defaults.
    Bench plain;
    ASSERT_EQ(plain.write(true).status, WriteStatus::Verified);
    EXPECT_EQ(plain.records()[0].details, CalibrationDetails{});
}

// Refusals: nothing is written, nothing recorded. `exchanges`: whether the
// transmitter may be asked anything at all (its identity and image).
struct RefusalCase {
    const char* what;
    Step before;
    std::function<WriteReport(Bench&)> run;
    WriteStatus status;
    std::vector<std::string> texts;
    bool exchanges;
};

// A read of the linked transmitter, as the history holds it.
CalibrationRecord recordOfThisTransmitter(Bench& bench) {
    // Appended and read back, so the returned record carries the id the store gave it, as a
    // restore from the history would.
    const std::int64_t id = bench.store->append(
        readRecordOf(bench.linked, bench.simulator.state().image, std::nullopt));
    return *bench.store->record(id);
}

TEST(TransmitterWorkflow, RefusedWritesAndRestoresSendNothingToTheTransmitter) {
    const auto swapped = [](Bench& b) { b.swapTransmitter(); };
    const auto write = [](Bench& b) { return b.write(); };
    const auto restoreOwn = [](Bench& b) { return b.restore(b.source); };
    // Index 0 is the transmitter found or named by the record, index 1 the one that was linked, in
    // the order the refusal texts name them.
    const std::string both[] = {std::to_string(OTHER_SERIAL_NUMBER), std::to_string(SERIAL_NUMBER)};
    const RefusalCase cases[] = {
        {"write, transmitter swapped since the link",
         swapped,
         write,
         WriteStatus::TransmitterChanged,
         {"serial number " + both[0] + ", not the", "serial number " + both[1],
          "Nothing was written."},
         true},
        {"restore, transmitter swapped since the link",
         swapped,
         restoreOwn,
         WriteStatus::TransmitterChanged,
         {"serial number " + both[0] + ", not the", "serial number " + both[1]},
         true},
        {"restore of another transmitter's record",
         [](Bench&) {},
         [](Bench& b) {
             // Only the serial number differs from a record that could be restored. It is compared
             // with the linked identity alone, so this refusal needs no exchange.
             CalibrationRecord other = b.source;
             other.serialNumber = OTHER_SERIAL_NUMBER;
             return b.restore(other);
         },
         WriteStatus::NotOfThisRecord,
         {"Restore refused", both[0], both[1], "Nothing was sent."},
         false},
        {"write without a store",
         [](Bench& b) { b.storeReachable = false; },
         write,
         WriteStatus::RecordsUnavailable,
         {"Records store gone", "Device not programmed."},
         false},
        {"write of two rows",
         [](Bench& b) {
             // The constructor filled four rows; they are cleared so that only the two set here
             // remain, too few for a calibration.
             b.table.clearDataRows();
             b.table.setCellText(0, 1, "-60.0");
             b.table.setCellText(1, 1, "1204");
         },
         write,
         WriteStatus::NotEnoughData,
         {NOT_ENOUGH_DATA_TEXT},
         false},
        {"write of a table that folds back, not accepted",
         [](Bench& b) { b.foldTable(); },
         write,
         WriteStatus::TableDoubtful,
         {TABLE_DOUBTS_HEADING, "Row 3: capacitance and dew point do not both rise from row 2.",
          "Device not programmed."},
         false},
        {"write, no image before it",
         [](Bench& b) { b.simulator.faults().shortReply = 300; },
         write,
         WriteStatus::AsFoundReadFailed,
         {"did not send its whole calibration", "Device not programmed."},
         true},
    };
    for (const RefusalCase& c : cases) {
        Bench bench;
        // Must come before c.before: a swap would otherwise put the other transmitter's image into
        // the record, and some steps make the store unreachable.
        bench.source = recordOfThisTransmitter(bench);
        c.before(bench);
        // The starting values are taken after c.before, because that step may itself replace the
        // simulator, and after the source record was appended, so that one does not count as new.
        const sim::SimulatorState before = bench.simulator.state();
        const std::size_t recordsBefore = bench.records().size();
        const std::size_t sent = bench.port.written().size();
        const WriteReport report = c.run(bench);
        EXPECT_EQ(report.status, c.status) << c.what << ": " << report.text;
        for (const std::string& text : c.texts)
            EXPECT_NE(report.text.find(text), std::string::npos) << c.what << ": " << report.text;
        // Checked for every case, including those that may exchange bytes: asking for the identity
        // or the image is allowed, changing the transmitter is not.
        EXPECT_EQ(bench.writeCommands(), 0u) << c.what;
        EXPECT_EQ(bench.simulator.state(), before) << c.what;
        EXPECT_EQ(bench.records().size(), recordsBefore) << c.what;
        EXPECT_FALSE(report.written) << c.what;
        EXPECT_FALSE(report.identity) << c.what;
        // A refusal that can be decided without the transmitter must not put a single byte on the
        // wire. Linking has already written some, so the total is compared with its earlier value
        // and not with zero.
        if (!c.exchanges) {
            EXPECT_EQ(bench.port.written().size(), sent) << c.what;
        }
    }
}

// The transmitter's identity is read before every write: what was linked is
// not trusted, and the swapped one is not even asked for its image.
TEST(TransmitterWorkflow, ASwappedTransmitterIsAskedOnlyForItsIdentity) {
    Bench bench;
    bench.swapTransmitter();
    bench.write();
    // The swapped-in simulator starts counting at zero, so the linking does not show here. One 'T'
    // asks for the identity; its mismatch ends the write before an 'S' would ask for the image.
    EXPECT_EQ(bench.simulator.commandCount('T'), 1u);
    EXPECT_EQ(bench.simulator.commandCount('S'), 0u);
}

}  // namespace
}  // namespace kaldra
