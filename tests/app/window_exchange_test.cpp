// What surrounds an exchange: closing the window while one runs, and the
// records store opened when it is needed rather than once at start.

#include <QCoreApplication>
#include <QDir>

#include "app/main_window/status_bar.h"
#include "records/records_store.h"
#include "window_fixture.h"
#include "tests/support/test_station_key.h"

namespace kaldra::testing {
namespace {

class AroundAnExchange : public WindowFixture {
protected:
    // Linked and read: the table holds the transmitter's own calibration.
    void linkAndRead() {
        linkTransmitter();
        window->ReadData1Click();
        ASSERT_FALSE(window->table().cellText(0, 1).empty());
    }

    // Closes the window, once, in the first pause of what runs next.
    void closeDuringNextPause() {
        clock.duringPause = [this] {
            clock.duringPause = nullptr;
            window->close();
        };
    }

    bool statusFieldsSay(const QString& outcome) {
        return window->statusFields().exchangeText().contains(outcome);
    }

    bool closeQuestionAsked() const {
        for (const ShownMessage& message : dialogs.shown)
            if (message.caption == "Exchange under way") return true;
        return false;
    }
};

TEST_F(AroundAnExchange, ClosingDuringAWriteAsksThenStopsBeforeItsFirstByteAndCloses) {
    linkAndRead();
    const sim::SimulatorState before = simulator.state();
    closeDuringNextPause();
    // Write? Yes. End the program? Yes. The box that says the write stopped.
    dialogs.answers = {Answer::Yes, Answer::Yes, Answer::Ok};
    window->Program1Click();

    EXPECT_TRUE(closeQuestionAsked());
    EXPECT_EQ(simulator.state().identity, before.identity);
    EXPECT_EQ(simulator.state().image, before.image);
    EXPECT_FALSE(state.writing);
    QCoreApplication::processEvents();  // the close waited for the exchange's end
    EXPECT_FALSE(window->isVisible());
}

TEST_F(AroundAnExchange, ClosingAnsweredNoLetsTheWriteRunAndKeepsTheWindow) {
    linkAndRead();
    closeDuringNextPause();
    dialogs.answers = {Answer::Yes, Answer::No};
    window->Program1Click();

    EXPECT_TRUE(closeQuestionAsked());
    EXPECT_TRUE(statusFieldsSay("Write: verification O.K."));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
}

// The store was out of reach when the window opened (here: a folder where its
// file belongs); once it is back, the next write is recorded and History can
// be opened, without a restart.
TEST_F(AroundAnExchange, AStoreOutOfReachIsUsedOnceItIsBack) {
    window.reset();
    QFile::remove(recordsFile());
    ASSERT_TRUE(QDir().mkpath(recordsFile()));
    makeWindow(settingsFile());
    EXPECT_FALSE(f().HistoryButton->isEnabled());
    linkTransmitter();
    dialogs.answers = {Answer::Ok};  // the read could not be recorded
    window->ReadData1Click();
    const sim::SimulatorState before = simulator.state();
    dialogs.answers = {Answer::Yes, Answer::Ok};
    window->Program1Click();
    EXPECT_EQ(simulator.state().image, before.image) << "written without a record";

    ASSERT_TRUE(QDir(recordsFile()).removeRecursively());
    dialogs.answers = {Answer::Yes};
    window->Program1Click();
    EXPECT_TRUE(statusFieldsSay("Write: verification O.K."));
    EXPECT_TRUE(f().HistoryButton->isEnabled());
    const RecordsStore store(RecordsLocation::fromText(recordsFile()), "test", testStationAccess());
    const std::vector<CalibrationRecord> records = store.history();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().kind, RecordKind::Write);
    EXPECT_EQ(records.front().outcome, WriteOutcome::Verified);
}

}  // namespace
}  // namespace kaldra::testing
