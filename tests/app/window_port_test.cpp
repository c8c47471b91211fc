#include <QFile>
#include <QTextStream>

#include "app/main_window/status_bar.h"
#include "window_fixture.h"
#include "workflow/transmitter_workflow.h"

namespace kaldra::testing {
namespace {

class InterfaceGroup : public WindowFixture {
protected:
    void writeSettings(const QString& contents) {
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents.toUtf8());
    }
    QString settingsContents() {
        QFile file(settingsFile());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll());
    }
};

TEST_F(InterfaceGroup, RememberedPortIsFoundAtOnceAndNotWrittenAgain) {
    const QString settings = "; kept as written\n[ComPort]\nName=sim:/dev/ttySIM0\n";
    writeSettings(settings);
    portList = {};  // a search through the list would find nothing
    openPort();
    EXPECT_EQ(f().Label2->text().toStdString(), SIM_ENTRY);
    EXPECT_TRUE(f().Label2->isVisible());
    EXPECT_EQ(f().BitBtn9->text(), "Close Port");
    EXPECT_TRUE(f().GroupBox3->isVisible());
    EXPECT_EQ(f().BitBtn10->text(), "Connect");
    EXPECT_EQ(settingsContents(), settings);
    EXPECT_EQ(dialogs.shown.front().caption, "Linking with Interface");
}

TEST_F(InterfaceGroup, PortFoundInTheListIsRemembered) {
    portList = {"sim:/dev/ttyNONE1", "sim:/dev/ttyQUIET", SIM_ENTRY};
    port.attach("/dev/ttyQUIET", {});
    openPort();
    EXPECT_EQ(f().ComboBox1->count(), 3);
    QSettings settings(settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("ComPort/Name").toString().toStdString(), SIM_ENTRY);
}

TEST_F(InterfaceGroup, TheSettingsFileChoosesTheTimingAtOpenPort) {
    openPort();
    EXPECT_EQ(link.timing, WaitTiming::ReplyDriven);
    window->OpenPort1Click();
    writeSettings("[ComPort]\nName=sim:/dev/ttySIM0\n[Exchanges]\nTiming=fixed\n");
    openPort();
    EXPECT_EQ(link.timing, WaitTiming::Fixed);
}

TEST_F(InterfaceGroup, CancelAtTheFirstBoxEndsTheProgram) {
    dialogs.answers = {Answer::Cancel};
    window->OpenPort1Click();
    EXPECT_TRUE(terminated);
    EXPECT_FALSE(state.portOpen);
    EXPECT_TRUE(port.events().empty());
}

// The entry last tried would pass for the port in use.
TEST_F(InterfaceGroup, NoResponseRetryLeavesThePortClosedShowingNoEntry) {
    portList = {"sim:/dev/ttyQUIET"};
    port.attach("/dev/ttyQUIET", {});
    dialogs.answers = {Answer::Ok, Answer::Retry};
    window->OpenPort1Click();
    EXPECT_FALSE(state.portOpen);
    EXPECT_FALSE(terminated);
    EXPECT_EQ(dialogs.shown.back().caption, "Communication problem");
    EXPECT_EQ(f().Label2->text(), "");
    EXPECT_FALSE(f().Label2->isVisible());
    EXPECT_EQ(f().BitBtn9->text(), "Open Port");
    EXPECT_FALSE(link.isOpen());
}

TEST_F(InterfaceGroup, SettingsThatCannotBeWrittenAreReportedWithThePortOpen) {
    makeWindow("/dev/null/kaldra/Kaldra-config.ini");
    dialogs.answers = {Answer::Ok};
    window->guarded([this] { window->OpenPort1Click(); });
    EXPECT_TRUE(state.portOpen);
    EXPECT_EQ(f().BitBtn9->text(), "Close Port");
    EXPECT_EQ(dialogs.lastText(), "Unable to write to /dev/null/kaldra/Kaldra-config.ini");
}

TEST_F(InterfaceGroup, ClosePortIsIgnoredWhileWriting) {
    openPort();
    state.writing = true;
    window->OpenPort1Click();
    EXPECT_TRUE(state.portOpen);
    state.writing = false;
    window->OpenPort1Click();
    EXPECT_FALSE(state.portOpen);
    EXPECT_FALSE(link.isOpen());
    EXPECT_FALSE(f().Label2->isVisible());
    EXPECT_FALSE(f().GroupBox3->isVisible());
    EXPECT_EQ(f().BitBtn9->text(), "Open Port");
}

struct UnplugCase {
    const char* what;
    std::int64_t unplugAfterUs;
    std::function<void(TForm1&, Ui::TForm1&)> start;  // the exchange the unplug cuts short
};

// An Interface pulled out mid-exchange: the exchange ends, the port is closed
// as Close Port closes it, a box says why, and Open Port finds it once back.
TEST_F(InterfaceGroup, AnUnpluggedInterfaceClosesThePortAndIsFoundAgain) {
    const std::vector<UnplugCase> cases = {
        {"read", 1'050'000, [](TForm1& w, Ui::TForm1&) { w.ReadData1Click(); }},
        {"write", 1'050'000,
         [](TForm1& w, Ui::TForm1&) {
             for (int row = 1; row <= 3; ++row) {
                 w.table().setCellText(0, row, std::to_string(row * 10));
                 w.table().setCellText(1, row, std::to_string(row * 5000));
             }
             w.Program1Click();
         }},
        {"measurement", 150'000,
         [](TForm1& w, Ui::TForm1& f) {
             f.CheckBox1->setChecked(true);
             w.Timer1Timer();
         }},
    };
    for (const UnplugCase& c : cases) {
        linkTransmitter();
        const std::int64_t unplugUs = clock.nowUs() + c.unplugAfterUs;
        port.unplugAt(unplugUs);
        dialogs.shown.clear();
        c.start(*window, f());

        ASSERT_FALSE(dialogs.shown.empty()) << c.what;
        EXPECT_EQ(dialogs.lastText(),
                  "The Interface was disconnected.\rConnect it again, then press Open Port.")
            << c.what;
        EXPECT_EQ(dialogs.shown.back().caption, "Communication problem") << c.what;
        EXPECT_EQ(dialogs.shown.size(), c.what == std::string("write") ? 2u : 1u) << c.what;
        EXPECT_LT(clock.nowUs() - unplugUs, 1'100'000) << c.what;
        EXPECT_FALSE(state.portOpen) << c.what;
        EXPECT_FALSE(state.transmitterLinked) << c.what;
        EXPECT_FALSE(state.measuring) << c.what;
        EXPECT_FALSE(state.writing) << c.what;
        EXPECT_FALSE(link.isOpen()) << c.what;
        EXPECT_FALSE(window->exchangeRunning()) << c.what;
        EXPECT_EQ(window->linkView().state, LinkState::PortClosed) << c.what;
        EXPECT_EQ(f().BitBtn9->text(), "Open Port") << c.what;
        EXPECT_FALSE(f().GroupBox3->isVisible()) << c.what;
        EXPECT_FALSE(f().ProgressBar1->isVisible()) << c.what;

        // Plugged in again a while later; a transmitter cut off mid-block has
        // given up on it by then.
        clock.advanceUs(10'000'000);
        port.attach(SIM_PATH, {&simulator});
        ASSERT_NO_FATAL_FAILURE(openPort()) << c.what;
        EXPECT_EQ(f().BitBtn9->text(), "Close Port") << c.what;
        window->OpenPort1Click();
    }
}

// A transmitter whose write block was cut off stores what it hears next as
// calibration data until the line has been silent for 5 s. Plugged in again
// at once, the Interface is not probed before then.
TEST_F(InterfaceGroup, AfterACutOffWriteNothingIsSentUntilTheTransmitterHasGivenUp) {
    linkTransmitter();
    fillTable({{"10", "5000"}, {"20", "10000"}, {"30", "15000"}});
    // Well into the image block: the identity check, the as-found read, the
    // identity block and the first image bytes are through by then.
    const std::int64_t unplugUs = clock.nowUs() + 8'000'000;
    port.unplugAt(unplugUs);
    window->Program1Click();
    ASSERT_FALSE(state.portOpen);
    // After the Interface's box, what the cut-off write may have left.
    ASSERT_GE(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].text,
              "The Interface was disconnected.\rConnect it again, then press Open Port.");
    EXPECT_EQ(dialogs.lastText().toStdString(), CUT_OFF_WRITE_TEXT);
    const std::size_t storedBytes = simulator.dataByteCount();
    const std::size_t sentBytes = port.writtenValues().size();

    port.attach(SIM_PATH, {&simulator});
    QString shownWhileWaiting;
    clock.duringPauseUntil = [&] {
        if (shownWhileWaiting.isEmpty()) shownWhileWaiting = window->statusFields().exchangeText();
    };
    ASSERT_NO_FATAL_FAILURE(openPort());
    EXPECT_TRUE(shownWhileWaiting.endsWith(QString(CUT_OFF_WAIT_TEXT).arg(6)))
        << shownWhileWaiting.toStdString();
    EXPECT_EQ(simulator.dataByteCount(), storedBytes) << "the probe was stored as calibration";
    EXPECT_EQ(simulator.abandonedWriteCount(), 1u);
    EXPECT_GT(port.writtenValues().size(), sentBytes);
    EXPECT_GE(clock.nowUs() - unplugUs, 6'000'000);
}

}  // namespace
}  // namespace kaldra::testing
