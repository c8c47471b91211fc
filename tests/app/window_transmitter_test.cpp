/*
 * Drives the main window's click and timer handlers against a simulated transmitter and checks
 * what goes out on the line, what the widgets show and what the records store keeps. A test
 * usually marks how many bytes the port has written, scripts the operator's dialog answers, calls
 * a handler and compares the bytes sent since the mark with an expected command sequence. Clock
 * pauses and shown dialogs double as hooks, so a fault can begin or end in the middle of an
 * exchange. Linking comes before measuring, reading or writing, and a write reads identity and
 * image again before it sends new ones.
 */
#include <QLocale>
#include <cmath>
#include <optional>

#include "calibration/calibration_model.h"
#include "calibration/calibration_table.h"
#include "calibration/image_decoding.h"
#include "platform/calibration_date.h"
#include "records/records_store.h"
#include "transmitter/transmitter_operations.h"
#include "window_fixture.h"
#include "tests/support/test_station_key.h"

namespace kaldra::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the three bytes of one command: two fixed lead bytes, then the letter. Expected byte
// counts below rest on this length, so four commands make 12 bytes and six make 18.
Bytes command(char letter) {
    return {0x00, 0x21, static_cast<std::uint8_t>(letter)};
}

// Joins the parts in the order given, so a comparison with the sent bytes checks the order of
// commands as well as their content.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class TransmitterGroup : public WindowFixture {};

TEST_F(TransmitterGroup, LinkSendsLinkAndReadIdentityAndShowsTheTransmitter) {
    openPort();
    const std::size_t before = port.written().size();
    // Drops the pauses made while the port was opened; the exact list compared below must hold the
    // link's own pauses only.
    clock.clearPauses();
    dialogs.answers = {Answer::Ok};
    window->Connectdevice1Click();

    EXPECT_EQ(dialogs.shown.back().text,
              "Connect Transmitter to Interface\rand immediately press OK.");
    EXPECT_EQ(dialogs.shown.back().caption, "Linking with the transmitter");
    EXPECT_EQ(sentSince(before), concat({command('Z'), command('T')}));
    // The identity is awaited right after its letter.
    EXPECT_EQ(clock.pauses(), (std::vector<int>{20, 20, 20, 20, 20}));

    EXPECT_TRUE(state.transmitterLinked);
    // Type, revision and serial number must come out of the identity reply, so these texts also
    // show that the reply was decoded and not merely received.
    EXPECT_EQ(f().Label3->text(), "Orvix-7 (r5)");
    EXPECT_EQ(f().Edit3->text(), "4711");
    EXPECT_EQ(f().BitBtn10->text(), "Disconnect");
    EXPECT_EQ(f().Edit4->text(),
              QString::number(simulator.state().identity.lastCalibrationLaboratory()));
    // The casts give the braced list a single element type; with the differing widget classes left
    // as they are, the loop could not deduce one.
    for (QWidget* shown : {static_cast<QWidget*>(f().CheckBox1), static_cast<QWidget*>(f().Edit3),
                           static_cast<QWidget*>(f().BitBtn11), static_cast<QWidget*>(f().BitBtn12),
                           static_cast<QWidget*>(f().GroupBox4)})
        EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
    for (QWidget* hidden :
         {static_cast<QWidget*>(f().Edit1), static_cast<QWidget*>(f().ProgressBar1),
          static_cast<QWidget*>(f().Label5), static_cast<QWidget*>(f().Edit2)})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    // Linking must not start a measurement by itself: the box appears unticked, and ticking it is
    // what sends M.
    EXPECT_FALSE(f().CheckBox1->isChecked());
}

TEST_F(TransmitterGroup, CancelledLinkSendsNothing) {
    openPort();
    const std::size_t before = port.written().size();
    // The dialog comes before the first byte, so a Cancel here holds back even the Z that a link
    // otherwise begins with.
    dialogs.answers = {Answer::Cancel};
    window->Connectdevice1Click();
    EXPECT_TRUE(sentSince(before).empty());
    EXPECT_FALSE(state.transmitterLinked);
}

TEST_F(TransmitterGroup, LinkThatFailsLeavesThePortOpenState) {
    // One way for a link to fail: the fault to switch on, and the text Label3 must show for it.
    // The name only marks the case in failure messages.
    struct Case {
        const char* name;
        std::function<void(sim::SimulatorFaults&)> fault;
        const char* label;
    } cases[] = {
        {"short reply", [](sim::SimulatorFaults& f) { f.shortReply = 100; },
         "No reply from the transmitter"},
        {"no reply", [](sim::SimulatorFaults& f) { f.noReply = true; },
         "No reply from the transmitter"},
        {"a line that never goes quiet", [](sim::SimulatorFaults& f) { f.chatter = true; },
         LINE_BUSY_TEXT},
        {"unknown type", [](sim::SimulatorFaults& f) { f.unknownType = true; }, "Unknown Device"},
    };
    openPort();
    for (const Case& c : cases) {
        // One window and one simulator go through all the cases, so the faults are cleared first;
        // otherwise a short reply from the first case would still be on in the second.
        simulator.faults() = {};
        c.fault(simulator.faults());
        dialogs.answers = {Answer::Ok};
        window->Connectdevice1Click();
        EXPECT_FALSE(state.transmitterLinked) << c.name;
        EXPECT_EQ(f().Label3->text(), c.label) << c.name;
        EXPECT_TRUE(f().Label3->isVisible()) << c.name;
        EXPECT_EQ(f().BitBtn10->text(), "Connect") << c.name;
        EXPECT_FALSE(f().CheckBox1->isVisible()) << c.name;
        EXPECT_FALSE(f().ProgressBar1->isVisible()) << c.name;
        // A missing or short reply never becomes this transmitter's identity.
        if (c.label != std::string("Unknown Device")) {
            // No link has succeeded in this window yet, so 0 is the serial number of an identity
            // that was never filled.
            EXPECT_EQ(window->identity().serialNumber(), 0) << c.name;
        }
    }
}

TEST_F(TransmitterGroup, MeasureShowsReadingsAndCaptureCopiesThem) {
    linkTransmitter();
    std::size_t before = port.written().size();
    f().CheckBox1->setChecked(true);
    EXPECT_EQ(sentSince(before), command('M'));
    EXPECT_TRUE(state.measuring);
    EXPECT_TRUE(f().Edit2->isVisible());
    EXPECT_TRUE(f().BitBtn2->isVisible());

    // Moves the mark past the M just sent, so that the tick is seen to send A and nothing else.
    before = port.written().size();
    clock.clearPauses();
    window->Timer1Timer();
    EXPECT_EQ(sentSince(before), command('A'));
    EXPECT_EQ(clock.pauses(), (std::vector<int>{20, 20}));
    const QString reading = f().Edit2->text();
    EXPECT_FALSE(reading.isEmpty());
    // The shown text and the stored measurement must be the same number, which guards against a
    // display that is updated apart from the value behind it.
    EXPECT_EQ(reading.toInt(), window->measurement().capacitancePf());
    EXPECT_GT(reading.toInt(), 0);

    // The grid counts data rows from 0 and the table from 1, with the column given first in
    // cellText: grid row 2 is table row 3. The capture goes to column 1 although column 0 is the
    // current one, and column 0 must stay empty.
    f().StringGrid1->setCurrentCell(2, 0);
    window->BitBtn2Click();
    EXPECT_EQ(window->table().cellText(1, 3), reading.toStdString());
    EXPECT_EQ(window->table().cellText(0, 3), "");

    before = port.written().size();
    f().CheckBox1->setChecked(false);
    // Unticking the box sends a single m. Disconnecting, reading, writing or closing the window
    // while measuring sends two, as the tests for those show.
    EXPECT_EQ(sentSince(before), command('m'));
    EXPECT_FALSE(state.measuring);
    EXPECT_FALSE(f().Edit2->isVisible());
    EXPECT_EQ(f().Edit2->text(), reading);  // the last reading stays
}

TEST_F(TransmitterGroup, ShortMeasurementReplyChangesNothing) {
    linkTransmitter();
    f().CheckBox1->setChecked(true);
    // A marker no reply could have put there: if the short reply were taken as a reading, or
    // cleared the field, the text would differ.
    f().Edit2->setText("123");
    simulator.faults().shortReply = 10;
    window->Timer1Timer();
    EXPECT_EQ(f().Edit2->text(), "123");
}

TEST_F(TransmitterGroup, DisconnectWhileMeasuringStopsTwiceAndHidesLastCalibration) {
    linkTransmitter();
    f().CheckBox1->setChecked(true);
    const std::size_t before = port.written().size();
    window->Connectdevice1Click();
    // The button that links also disconnects once a transmitter is linked. No Z or T may follow
    // the two stops, as the exact comparison shows.
    EXPECT_EQ(sentSince(before), concat({command('m'), command('m')}));
    EXPECT_FALSE(state.transmitterLinked);
    EXPECT_FALSE(state.measuring);
    EXPECT_FALSE(f().GroupBox4->isVisible());
    EXPECT_FALSE(f().CheckBox1->isVisible());
    EXPECT_EQ(f().BitBtn10->text(), "Connect");
}

TEST_F(TransmitterGroup, ClosePortKeepsLastCalibrationShown) {
    linkTransmitter();
    // The same handler opens and closes the port. Closing it also drops the link but leaves
    // GroupBox4 in view, unlike a disconnect, which hides it.
    window->OpenPort1Click();
    EXPECT_FALSE(state.portOpen);
    EXPECT_FALSE(state.transmitterLinked);
    EXPECT_TRUE(f().GroupBox4->isVisible());
    EXPECT_FALSE(f().GroupBox3->isVisible());
}

TEST_F(TransmitterGroup, ReadFillsTheTableAndSensorIdFromTheImage) {
    linkTransmitter();
    f().CheckBox1->setChecked(true);
    const std::size_t before = port.written().size();
    window->ReadData1Click();
    // The measurement must be stopped before S goes out. A read asks for the image only, so no T
    // appears here.
    EXPECT_EQ(sentSince(before), concat({command('m'), command('m'), command('S')}));

    CalibrationTable expected;
    // The expected table comes from the same decoder applied to the simulator's image. This checks
    // that the window passes the right image through and shows the result; it does not check the
    // decoding itself.
    const std::string sensorId = decodeImageIntoTable(simulator.state().image, expected);
    for (int row = 1; row <= CalibrationTable::LAST_DATA_ROW; ++row)
        for (int column = 0; column < 2; ++column)
            EXPECT_EQ(window->table().cellText(column, row), expected.cellText(column, row));
    EXPECT_EQ(f().Edit1->text().toStdString(), sensorId);
    EXPECT_EQ(window->deviceImage(), simulator.state().image);
    EXPECT_TRUE(f().Edit1->isVisible());
    EXPECT_TRUE(f().CheckBox1->isVisible());
    EXPECT_FALSE(f().CheckBox1->isChecked());
    EXPECT_FALSE(f().ProgressBar1->isVisible());
    EXPECT_TRUE(f().Edit1->isReadOnly());
}

TEST_F(TransmitterGroup, FailedReadChangesNothingAndSaysSo) {
    linkTransmitter();
    fillTable({{"1", "10"}});
    f().Edit1->setText("KEEP");
    // Held by value, so it stays as it was even if the failing read were to change the window's
    // image.
    const CalibrationImage before = window->deviceImage();
    simulator.faults().shortReply = 300;
    window->ReadData1Click();
    EXPECT_EQ(window->table().cellText(0, 1), "1");
    EXPECT_EQ(f().Edit1->text(), "KEEP");
    EXPECT_EQ(window->deviceImage(), before);
    EXPECT_TRUE(dialogs.lastText().startsWith("Reading failed"));
    EXPECT_TRUE(f().CheckBox1->isVisible());
}

// Starts each write test from a linked transmitter with one read done, five calibration rows and a
// sensor ID typed in. That read leaves a record in the store, so record counts in these tests
// start at 1.
class WriteCalibration : public WindowFixture {
protected:
    void SetUp() override {
        linkTransmitter();
        // Read since linking; the write reads identity and image again all
        // the same.
        window->ReadData1Click();
        // Removes the rows that the read has just brought in, so that the write works from the
        // five rows below and not from a mix of both.
        window->table().clearDataRows();
        fillTable({{"-60.0", "1204"},
                   {"-40.0", "2518"},
                   {"-20.0", "5873"},
                   {"0.0", "12460"},
                   {"20.0", "25790"}});
        f().Edit1->setText("K40217");
        identityBefore = window->identity();
    }
    // The window's identity before any write. Tests derive the expected identity from it, or check
    // that a write that never started left it alone.
    IdentityRecord identityBefore;
};

TEST_F(WriteCalibration, SendsIdentityAndImageAndVerifiesBoth) {
    const std::size_t before = port.written().size();
    dialogs.answers = {Answer::Yes};
    window->Program1Click();

    // Taken from the window after the write, not built separately. The test therefore ties three
    // things together: the window's image, the bytes sent and what the simulator now holds.
    CalibrationImage expectedImage = window->deviceImage();
    ASSERT_EQ(window->deviceImage(), simulator.state().image);
    // A write changes just the laboratory and the date in the identity. Starting from the earlier
    // copy makes the comparison fail if another field moves.
    IdentityRecord expectedIdentity = identityBefore;
    expectedIdentity.setLastCalibrationLaboratory(7);
    expectedIdentity.setLastCalibrationDate(dayCountOf(QDate(2026, 12, 15)));
    const auto& id = expectedIdentity.bytes();
    const auto& image = expectedImage.bytes();
    EXPECT_EQ(sentSince(before),
              concat({command('Z'), command('T'), command('S'), command('f'),
                      Bytes(id.begin(), id.begin() + 64), command('s'),
                      Bytes(image.begin(), image.end()), command('S'), command('T')}));
    EXPECT_EQ(simulator.state().identity, expectedIdentity);
    EXPECT_EQ(f().Edit4->text(), "7");
    EXPECT_EQ(f().Edit5->text(), calibrationDateText(dayCountOf(QDate(2026, 12, 15))));
    EXPECT_FALSE(state.writing);
    EXPECT_TRUE(f().CheckBox1->isVisible());
    EXPECT_FALSE(f().Label5->isVisible());
    // The confirmation is still the last dialog, so a write that verifies ends without a further
    // message.
    EXPECT_EQ(dialogs.shown.back().caption, "The old data will be erased!");
}

TEST_F(WriteCalibration, WhileMeasuringStopsFirstAndStaysStopped) {
    f().CheckBox1->setChecked(true);
    const std::size_t before = port.written().size();
    dialogs.answers = {Answer::Yes};
    window->Program1Click();
    const Bytes sent = sentSince(before);
    // Six commands of three bytes make 18: two stops, the three commands of the reading before the
    // write, and the f that starts it. The identity bytes after f are not compared here.
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 18),
              concat({command('m'), command('m'), command('Z'), command('T'), command('S'),
                      command('f')}));
    EXPECT_FALSE(state.measuring);
    EXPECT_FALSE(f().CheckBox1->isChecked());
}

TEST_F(WriteCalibration, CorruptReadBackFailsWithoutReadingTheIdentity) {
    const QString labBefore = f().Edit4->text();
    const QString dateBefore = f().Edit5->text();
    const std::size_t identityReads = simulator.commandCount('T');
    simulator.faults().corruptReadback = true;
    // The answers follow the order of the questions: yes to erasing the old data, OK to the
    // failure message, no to restoring.
    dialogs.answers = {Answer::Yes, Answer::Ok, Answer::No};
    window->Program1Click();
    // The identity read before the write, none after the image failed.
    EXPECT_EQ(simulator.commandCount('T'), identityReads + 1);
    ASSERT_GE(dialogs.shown.size(), 2u);
    // The offer to restore is the last dialog, so the failure message is the one before it.
    const ShownMessage& failed = dialogs.shown[dialogs.shown.size() - 2];
    EXPECT_EQ(failed.text, "Verification failed!\rTry again.");
    EXPECT_EQ(failed.caption, "");
    // Laboratory and date keep their old texts, since the new identity was never confirmed by a
    // read-back.
    EXPECT_EQ(f().Edit4->text(), labBefore);
    EXPECT_EQ(f().Edit5->text(), dateBefore);
    EXPECT_EQ(f().Label5->text(), "FAILED!");
}

TEST_F(WriteCalibration, ShortReadBackFails) {
    // The read before the write comes whole; the read-back does not.
    const std::size_t imageWrites = simulator.commandCount('s');
    // Runs during the clock's pauses. The count of s commands rises once the new image goes out,
    // so the S before the write gets a whole reply and the S after it a short one.
    clock.duringPause = [&] {
        if (simulator.commandCount('s') > imageWrites) simulator.faults().shortReply = 511;
    };
    dialogs.answers = {Answer::Yes, Answer::Ok, Answer::No};
    window->Program1Click();
    ASSERT_GE(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].text, "Verification failed!\rTry again.");
}

TEST_F(WriteCalibration, NoOrTooFewRowsSendNothing) {
    const CalibrationImage imageBefore = window->deviceImage();
    std::size_t before = port.written().size();
    dialogs.answers = {Answer::No};
    window->Program1Click();
    EXPECT_TRUE(sentSince(before).empty());
    EXPECT_EQ(window->deviceImage(), imageBefore);

    window->table().clearDataRows();
    // Two rows are refused before anything is sent, while other tests here write with four. The
    // mark from the first half still serves, because the declined write sent nothing.
    fillTable({{"-60.0", "1204"}, {"-40.0", "2518"}});
    dialogs.answers = {Answer::Yes};
    window->Program1Click();
    EXPECT_EQ(dialogs.lastText(), "Not enough data!\rDevice not programmed.");
    EXPECT_TRUE(sentSince(before).empty());
}

// Opens the store a second time from its file, so the tests see what was really recorded and not
// what the window holds in memory. The newest record comes first.
std::vector<CalibrationRecord> history(const QString& file) {
    return RecordsStore(RecordsLocation::fromText(file), "test", testStationAccess()).history();
}

// A write reads the transmitter's identity and image first, as a read that
// leaves the table alone, and builds the model on that image.
TEST_F(TransmitterGroup, WriteReadsTheAsFoundImageFirstAndRecordsIt) {
    // Another transmitter's image, read earlier in the same run.
    CalibrationImage otherImage = simulator.state().image;
    // The ID typed below, K40217, has six characters, so it does not reach bytes 6 to 11. An X
    // found there after the write would show that the model was built on this stale image.
    for (std::size_t i = 6; i < 12; ++i) otherImage.setSensorIdByte(i, 'X');
    window->deviceImage() = otherImage;
    linkTransmitter();
    fillTable({{"-60.0", "1204"}, {"-40.0", "2518"}, {"-20.0", "5873"}, {"0.0", "12460"}});
    f().Edit1->setText("K40217");
    const CalibrationTable tableBefore = window->table();
    const sim::SimulatorState before = simulator.state();
    const std::size_t sent = port.written().size();

    dialogs.answers = {Answer::Yes};
    window->Program1Click();
    const Bytes written = sentSince(sent);
    // Makes sure the 12 bytes of four commands exist before the iterators below step that far.
    ASSERT_GE(written.size(), 12u);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 12),
              concat({command('Z'), command('T'), command('S'), command('f')}));
    for (int row = 0; row < CalibrationTable::ROWS; ++row)
        for (int column = 0; column < CalibrationTable::COLUMNS; ++column)
            EXPECT_EQ(window->table().cellText(column, row), tableBefore.cellText(column, row));
    for (std::size_t i = 6; i < 12; ++i)
        EXPECT_EQ(simulator.state().image.sensorIdByte(i), before.image.sensorIdByte(i)) << i;

    const auto records = history(recordsFile());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, RecordKind::Write);
    EXPECT_EQ(records[0].outcome, WriteOutcome::Verified);
    EXPECT_EQ(records[0].laboratory, std::optional<std::uint16_t>(7));
    // The record keeps both sides of the write: the image and identity found beforehand, and the
    // image sent, which by now is what the simulator holds.
    EXPECT_EQ(records[0].foundImage, before.image);
    EXPECT_EQ(records[0].foundIdentity, before.identity);
    EXPECT_EQ(records[0].sentImage, simulator.state().image);
    EXPECT_NE(records[0].tableText.find("K40217\r\n"), std::string::npos);
}

TEST_F(TransmitterGroup, ReadIsRecorded) {
    linkTransmitter();
    window->ReadData1Click();
    const auto records = history(recordsFile());
    // Exactly one record, so linking on its own adds none.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, RecordKind::Read);
    EXPECT_EQ(records[0].serialNumber, 4711);
    EXPECT_EQ(records[0].foundImage, simulator.state().image);
}

TEST_F(WriteCalibration, FailedVerificationOffersTheRestoreAndYesBringsTheCalibrationBack) {
    const sim::SimulatorState before = simulator.state();
    // The line corrupts the read-back, not the read of the calibration as
    // found, and is good again by the time the operator answers.
    const std::size_t imageWrites = simulator.commandCount('s');
    clock.duringPause = [&] {
        if (simulator.commandCount('s') > imageWrites) simulator.faults().corruptReadback = true;
    };
    // Ends the fault when the question appears. The pause hook has to go as well as the flag: the
    // count of s commands stays above its mark, so the next pause would switch the corruption on
    // again and the restore would fail too.
    dialogs.onShown = [&](const ShownMessage& message) {
        if (message.caption != "Restore the calibration") return;
        clock.duringPause = nullptr;
        simulator.faults().corruptReadback = false;
    };
    dialogs.answers = {Answer::Yes, Answer::Ok, Answer::Yes};
    window->Program1Click();

    ASSERT_GE(dialogs.shown.size(), 3u);
    const ShownMessage& question = dialogs.shown[dialogs.shown.size() - 1];
    EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].text, "Verification failed!\rTry again.");
    EXPECT_EQ(question.text, "Write back the calibration the transmitter had before this write?");
    EXPECT_EQ(question.buttons, Buttons::YesNo);
    // Compares the whole state, identity included. A restore must bring back the old laboratory
    // and date, and not stamp its own as a new write does.
    EXPECT_EQ(simulator.state(), before);
    EXPECT_EQ(window->identity(), before.identity);
    EXPECT_EQ(f().Label5->text(), "Verification O.K.");

    const auto records = history(recordsFile());
    ASSERT_EQ(records.size(), 3u);  // the read of the fixture, the write, the restore
    EXPECT_EQ(records[0].kind, RecordKind::Restore);
    // The restore names the write it undoes, which is the record just before it in time and so the
    // next one in this newest-first list.
    EXPECT_EQ(records[0].restoredFrom, records[1].id);
    EXPECT_EQ(records[0].outcome, WriteOutcome::Verified);
    EXPECT_EQ(records[1].outcome, WriteOutcome::ImageMismatch);
}

// The identity check before the write finds the line busy: only the Link
// command, which wakes the transmitter and asks for nothing, goes out; no
// write starts, so none is recorded.
TEST_F(WriteCalibration, OnALineThatNeverGoesQuietNothingIsWritten) {
    const sim::SimulatorState before = simulator.state();
    const std::size_t sent = port.written().size();
    simulator.faults().chatter = true;
    dialogs.answers = {Answer::Yes, Answer::Ok};
    window->Program1Click();

    // One command is three bytes, so a T sent after the Z would already make it six.
    EXPECT_EQ(port.written().size(), sent + 3) << "more than the Link command went out";
    EXPECT_EQ(simulator.state(), before);
    EXPECT_EQ(dialogs.lastText(),
              QString(LINE_BUSY_TEXT) +
                  ": the transmitter was not asked for its identity.\rDevice not programmed.");
    EXPECT_EQ(f().Label5->text(), "FAILED!");
    EXPECT_EQ(window->identity(), identityBefore);
    EXPECT_FALSE(state.writing);
    EXPECT_EQ(history(recordsFile()).size(), 1u);  // the read of the fixture
}

TEST_F(WriteCalibration, RestoreDeclinedSendsNothingMore) {
    simulator.faults().corruptReadback = true;
    dialogs.answers = {Answer::Yes, Answer::Ok, Answer::No};
    // Stays empty if the question is never shown, which tells a missing offer apart from an offer
    // after which nothing was sent.
    std::optional<std::size_t> sentWhenAsked;
    dialogs.onShown = [&](const ShownMessage& shown) {
        if (shown.caption == "Restore the calibration") sentWhenAsked = port.written().size();
    };
    window->Program1Click();
    ASSERT_TRUE(sentWhenAsked) << "the restore was not offered";
    EXPECT_EQ(port.written().size(), *sentWhenAsked);
    // The read of the fixture and the failed write. Declining the restore leaves no record of its
    // own.
    EXPECT_EQ(history(recordsFile()).size(), 2u);
}

TEST_F(TransmitterGroup, StoreThatCannotBeOpenedStopsTheWriteWithNothingSent) {
    // A folder where the records file should be (the window opens the store
    // when it is made).
    window.reset();
    // The window is gone by now, so the file is no longer held by it. The empty suffix is the
    // records file itself, the others the files SQLite keeps beside it; the path must be free
    // before a folder can take its place.
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(recordsFile() + suffix);
    ASSERT_TRUE(QDir().mkpath(recordsFile()));
    makeWindow(settingsFile());
    linkTransmitter();
    fillTable({{"-60.0", "1204"}, {"-40.0", "2518"}, {"-20.0", "5873"}, {"0.0", "12460"}});
    f().Edit1->setText("K40217");
    const sim::SimulatorState before = simulator.state();
    const std::size_t sent = port.written().size();
    dialogs.answers = {Answer::Yes};
    window->Program1Click();
    // Not even the Z goes out: the store is tried before the transmitter is spoken to, so a write
    // that could not be recorded never begins.
    EXPECT_EQ(port.written().size(), sent);
    EXPECT_EQ(simulator.state(), before);
    EXPECT_TRUE(dialogs.lastText().startsWith("Records store " + recordsFile()))
        << dialogs.lastText().toStdString();
    EXPECT_TRUE(dialogs.lastText().endsWith("Device not programmed."));
    EXPECT_FALSE(state.writing);
    EXPECT_EQ(window->identity(), before.identity);
}

// Another transmitter put on the Interface since linking: found by the
// identity read before the write, refused with both serial numbers named.
// The window stays linked to the first until the operator connects again.
TEST_F(TransmitterGroup, AWriteToASwappedTransmitterIsRefusedAndTheLinkStays) {
    linkTransmitter();
    fillTable({{"-60.0", "1204"}, {"-40.0", "2518"}, {"-20.0", "5873"}, {"0.0", "12460"}});
    f().Edit1->setText("K40217");
    const IdentityRecord linked = window->identity();
    // Serial number 4712 takes the place of the linked 4711, without any click that would tell the
    // window.
    simulator = sim::TransmitterSimulator(sim::makePlausibleTransmitter(13021, 4712));
    const sim::SimulatorState before = simulator.state();
    dialogs.answers = {Answer::Yes, Answer::Ok};
    window->Program1Click();
    EXPECT_EQ(simulator.state(), before);
    // Neither the identity nor the image was sent. Unchanged state alone would not show this, as a
    // write of equal data leaves no trace there.
    EXPECT_EQ(simulator.commandCount('f') + simulator.commandCount('s'), 0u);
    EXPECT_TRUE(dialogs.lastText().contains("serial number 4712, not the"))
        << dialogs.lastText().toStdString();
    EXPECT_TRUE(dialogs.lastText().contains("serial number 4711"));
    EXPECT_TRUE(state.transmitterLinked);
    EXPECT_FALSE(state.writing);
    EXPECT_EQ(window->identity(), linked);
    EXPECT_EQ(f().Edit3->text(), "4711");
    EXPECT_TRUE(f().BitBtn12->isVisible());
    // The refusal comes before the write starts, so there is nothing to record.
    EXPECT_TRUE(history(recordsFile()).empty());
}

// Only writes depend on their records: a read the store cannot take fills
// the table all the same, and the operator is told it is not recorded.
TEST_F(TransmitterGroup, AReadWithoutTheStoreLoadsAndSaysItIsNotRecorded) {
    window.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(recordsFile() + suffix);
    ASSERT_TRUE(QDir().mkpath(recordsFile()));
    makeWindow(settingsFile());
    linkTransmitter();
    window->ReadData1Click();
    // The image must reach the window although the store failed; a write under the same condition
    // stops instead.
    EXPECT_EQ(window->deviceImage(), simulator.state().image);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_TRUE(dialogs.lastText().startsWith("Records store " + recordsFile()));
    EXPECT_TRUE(dialogs.lastText().endsWith("The read was not recorded."));
}

TEST_F(TransmitterGroup, SensorIdAsksBeforeItCanBeTyped) {
    linkTransmitter();
    dialogs.answers = {Answer::No};
    window->Edit1Enter();
    EXPECT_EQ(dialogs.shown.back().text, "Are you sure you want to change the Sensor ID?");
    EXPECT_EQ(dialogs.shown.back().caption, "Changing the Sensor ID.");
    // Declining leaves the field locked. The second entry asks again, and only the yes unlocks it.
    EXPECT_TRUE(f().Edit1->isReadOnly());
    dialogs.answers = {Answer::Yes};
    window->Edit1Enter();
    EXPECT_FALSE(f().Edit1->isReadOnly());
}

TEST_F(TransmitterGroup, ClosingTheWindowStopsTheMeasurementAndClosesThePort) {
    linkTransmitter();
    f().CheckBox1->setChecked(true);
    const std::size_t before = port.written().size();
    window->close();
    // Closing has to stop the transmitter while the port is still open, or the two stops could not
    // be sent.
    EXPECT_EQ(sentSince(before), concat({command('m'), command('m')}));
    EXPECT_FALSE(link.isOpen());
}

}  // namespace
}  // namespace kaldra::testing
