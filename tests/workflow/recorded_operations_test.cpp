// Writes and restores with their records, against the simulated transmitter
// in virtual time.

#include "workflow/recorded_operations.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "sim/line_peer.h"
#include "sim/plausible_transmitter.h"
#include "sim/simulated_port.h"
#include "sim/transmitter_simulator.h"
#include "sim/virtual_clock.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

constexpr const char* PORT = "/dev/ttyUSB0";
constexpr std::int32_t SERIAL_NUMBER = 2104711;
constexpr std::uint16_t LABORATORY = 7;

// A linked transmitter on a simulated port and a records store in a
// temporary folder. The bench sits on the wire, so it can tell how many
// records the store held when the first byte of a write arrived.
class RecordingBench : public sim::LinePeer, public ::testing::Test {
protected:
    // Runs before each test body, and a failed assertion here keeps the body from running. Linking
    // fills identity, and the read that follows fills asFound, so newWrite() can build on both as
    // what the transmitter really held.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        storeFile = folder.filePath("records.sqlite");
        store = std::make_unique<RecordsStore>(RecordsLocation::fromText(storeFile), "kaldra", testStationAccess());
        ASSERT_TRUE(link.openPort(PORT));
        ASSERT_EQ(linkTransmitter(link, identity, observer), LinkResult::Linked);
        ASSERT_EQ(readCalibrationImage(link, asFound, observer), ReadResult::Loaded);
    }

    std::vector<std::uint8_t> receive(std::uint8_t byte, std::int64_t nowUs) override {
        // Samples once per write: the optional stays set after the first byte, so later bytes
        // cannot overwrite the count. The bytes exchanged while linking in SetUp are passed over
        // because the flag is still false then.
        if (watchForFirstByte && !recordsAtFirstByte) recordsAtFirstByte = store->history().size();
        return simulator.receive(byte, nowUs);
    }

    // The calibration of a write: the transmitter's own image with a changed
    // segment, and the laboratory's stamp in the identity.
    CalibrationRecord newWrite() {
        // The changed segment makes the sent image differ from asFound. Without that difference,
        // the checks that a write reached the transmitter, or that a restore undid it, would pass
        // on a transmitter nobody had written to.
        CalibrationImage image = asFound;
        SegmentRecord segment = image.segment(0);
        segment.c += 1.5f;
        image.setSegment(0, segment);
        IdentityRecord sent = identity;
        sent.setLastCalibrationLaboratory(LABORATORY);
        sent.setLastCalibrationDate(46000.0);
        return writeRecordOf(identity, asFound, sent, image, "K1\r\n-40\t1\r\n", LABORATORY);
    }

    // Arms the first-byte sample afresh for each call, so a second write in the same test, such as
    // a restore, gets its own count rather than the first one's.
    RecordedWrite write(const CalibrationRecord& record) {
        watchForFirstByte = true;
        recordsAtFirstByte.reset();
        return recordedWrite(*store, link, record, observer);
    }

    // Members are destroyed in reverse order, so the store is gone before the folder that holds
    // its file is removed.
    QTemporaryDir folder;
    QString storeFile;
    std::unique_ptr<RecordsStore> store;
    sim::VirtualClock clock;
    sim::TransmitterSimulator simulator{
        sim::makePlausibleTransmitter(sim::DEFAULT_DEVICE_TYPE, SERIAL_NUMBER)};
    // The bench passes itself as the peer, so bytes reach receive() above and from there the
    // simulator. The clock and simulator are declared earlier and thus exist before the port does;
    // the link, which uses the port, comes after it.
    sim::SimulatedPort port{clock, PORT, *this};
    SerialLink link{port, clock};
    ExchangeObserver observer;
    IdentityRecord identity;
    CalibrationImage asFound;
    bool watchForFirstByte = false;
    std::optional<std::size_t> recordsAtFirstByte;
};

TEST_F(RecordingBench, WriteIsRecordedBeforeItsFirstByteAndAgainWithItsOutcome) {
    const CalibrationRecord record = newWrite();
    const RecordedWrite written = write(record);
    EXPECT_EQ(written.result, WriteResult::Verified);
    EXPECT_FALSE(written.outcomeError);
    // The store was empty after SetUp, so a count of 1 shows the record was appended before
    // anything was sent. Sending first would give 0.
    EXPECT_EQ(recordsAtFirstByte, std::optional<std::size_t>(1));

    const auto stored = store->record(written.recordId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind, RecordKind::Write);
    EXPECT_EQ(stored->outcome, WriteOutcome::Verified);
    EXPECT_EQ(stored->serialNumber, SERIAL_NUMBER);
    EXPECT_EQ(stored->laboratory, std::optional<std::uint16_t>(LABORATORY));
    EXPECT_EQ(stored->foundImage, asFound);
    EXPECT_EQ(stored->foundIdentity, identity);
    // Compared with what the simulator holds after the write, not with the record handed in, so
    // the stored image is tied to what arrived.
    EXPECT_EQ(stored->sentImage, simulator.state().image);
    EXPECT_EQ(stored->sentIdentity, record.sentIdentity);
    EXPECT_EQ(stored->tableText, record.tableText);
}

// A failed verification, then the as-found calibration written back: the
// transmitter holds exactly what it held before the write.
TEST_F(RecordingBench, FailedWriteIsRecordedAndRestoreBringsTheCalibrationBack) {
    const sim::SimulatorState before = simulator.state();
    // The fault makes the verification fail although the write has changed the transmitter, which
    // is why the state is expected to differ from before. That leaves the restore something to
    // undo.
    simulator.faults().corruptReadback = true;
    const RecordedWrite failed = write(newWrite());
    EXPECT_EQ(failed.result, WriteResult::ImageMismatch);
    EXPECT_EQ(store->record(failed.recordId)->outcome, WriteOutcome::ImageMismatch);
    EXPECT_NE(simulator.state(), before);

    // The restore is verified too, so with the fault still on it could not end as Verified.
    simulator.faults().corruptReadback = false;
    // Read back from the store, so the restore rests on what was kept there and not on the record
    // still in memory.
    const CalibrationRecord source = *store->record(failed.recordId);
    const std::optional<RestoreContent> content = restoreContentOf(source, identity);
    ASSERT_TRUE(content);
    const RecordedWrite restored =
        write(restoreRecordOf(source, identity, std::nullopt, *content, LABORATORY));
    EXPECT_EQ(restored.result, WriteResult::Verified);
    EXPECT_EQ(simulator.state(), before);

    const auto history = store->history(SERIAL_NUMBER);
    ASSERT_EQ(history.size(), 2u);
    // The history lists the newest record first: the restore, made second, is at index 0 and the
    // failed write at index 1.
    EXPECT_EQ(history[0].kind, RecordKind::Restore);
    EXPECT_EQ(history[0].restoredFrom, failed.recordId);
    EXPECT_EQ(history[0].outcome, WriteOutcome::Verified);
    EXPECT_EQ(history[0].sentImage, before.image);
}

TEST_F(RecordingBench, StoreThatCannotTakeTheRecordStopsTheWriteWithNothingSent) {
    {
        // The store loses its records table under the program.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "break");
        db.setDatabaseName(storeFile);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("DROP TABLE calibration_records"));
        db.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery of a connection left when it is removed. The block
    // above ends their lifetimes first.
    QSqlDatabase::removeDatabase("break");
    // Linking in SetUp has already sent bytes, so the check below compares with this count instead
    // of zero.
    const std::size_t receivedBefore = simulator.received().size();
    const sim::SimulatorState before = simulator.state();
    try {
        write(newWrite());
        FAIL() << "the write went ahead";
    } catch (const RecordsError& error) {
        EXPECT_NE(std::string(error.what()).find(storeFile.toStdString()), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(simulator.received().size(), receivedBefore);
    EXPECT_EQ(simulator.state(), before);
}

TEST(RestoreContent, AsFoundIdentityBytesAndImageOverTheLinkedTransmitter) {
    CalibrationRecord source;
    // Each recorded byte holds its own index and each linked byte holds 0xEE, so the source of
    // every result byte can be told. Byte 0 must come out as 0 from the record, while the bytes
    // from WRITABLE_SIZE on must stay 0xEE as in the linked transmitter.
    for (std::size_t i = 0; i < IdentityRecord::SIZE; ++i)
        source.foundIdentity.bytes()[i] = static_cast<std::uint8_t>(i);
    CalibrationImage image;
    image.bytes()[300] = 0x42;
    source.foundImage = image;
    IdentityRecord linked;
    linked.bytes().fill(0xEE);

    const auto content = restoreContentOf(source, linked);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->image, image);
    for (std::size_t i = 0; i < IdentityRecord::SIZE; ++i)
        EXPECT_EQ(content->identity.bytes()[i], i < IdentityRecord::WRITABLE_SIZE ? i : 0xEE)
            << "byte " << i;

    // A record without an as-found image has nothing to write back, so the result is empty even
    // though its identity bytes are there.
    source.foundImage.reset();
    EXPECT_FALSE(restoreContentOf(source, linked));
}

}  // namespace
}  // namespace kaldra
