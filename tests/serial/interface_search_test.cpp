// The Interface search against a simulated machine in virtual time: a
// handful of ports, some absent, some silent, one with the Interface.

#include "serial/interface_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/plausible_transmitter.h"
#include "sim/line_timing.h"
#include "sim/simulated_port.h"
#include "sim/transmitter_simulator.h"
#include "sim/virtual_clock.h"

namespace kaldra {
namespace {

using sim::SimulatedPort;
using Events = std::vector<std::string>;

class ScriptedUi : public SearchUi {
public:
    bool confirmConnect() override {
        log.push_back("confirm");
        return connectAnswer;
    }
    void showSearchText(const std::string& text) override { shown.push_back(text); }
    void setSearchList(const std::vector<std::string>& entries) override {
        log.push_back("list");
        searchList = entries;
    }
    bool askRetry() override {
        log.push_back("retry?");
        return retryAnswer;
    }

    bool connectAnswer = true;
    bool retryAnswer = true;
    std::vector<std::string> shown;
    std::vector<std::string> searchList;
    std::vector<std::string>& log;

    explicit ScriptedUi(std::vector<std::string>& sharedLog) : log(sharedLog) {}
};

class FakeSettings : public RememberedPort {
public:
    explicit FakeSettings(std::vector<std::string>& sharedLog) : log(sharedLog) {}

    std::optional<std::string> read() override {
        log.push_back("read");
        return stored;
    }
    void write(const std::string& entry) override {
        log.push_back("write " + entry);
        if (writeFails) throw std::runtime_error("Unable to write to Kaldra-config.ini");
        stored = entry;
        writes.push_back(entry);
    }

    std::optional<std::string> stored;
    bool writeFails = false;
    std::vector<std::string> writes;
    std::vector<std::string>& log;
};

enum class Port { Absent, Silent, Interface, WrongAnswer, Unconfigurable, Chattering };

class InterfaceSearchTest : public ::testing::Test {
protected:
    // Lays out the machine's ports; each listed one gets what sits behind it.
    void addPort(const std::string& path, Port kind) {
        SimulatedPort::Behaviour behaviour;
        if (kind == Port::Absent) behaviour.openFails = true;
        if (kind == Port::Unconfigurable) behaviour.configureFails = true;
        if (kind == Port::Interface || kind == Port::WrongAnswer || kind == Port::Chattering) {
            sim::SimulatorFaults faults;
            faults.badHandshake = kind == Port::WrongAnswer;
            // Something on the line keeps sending, though the Interface is there.
            faults.chatter = kind == Port::Chattering;
            devices_.push_back(std::make_unique<sim::TransmitterSimulator>(
                sim::makePlausibleTransmitter(sim::DEFAULT_DEVICE_TYPE, 1), faults));
            behaviour.peer = devices_.back().get();
        }
        port_.attach(path, behaviour);
    }

    void listPorts(std::vector<std::string> entries) {
        lister_ = [entries](std::vector<std::string>& list) {
            list = entries;
            return true;
        };
    }

    SearchResult search() {
        InterfaceSearch search(link_, ui_, settings_, lister_, {"/dev/ttyUSB0", "/dev/ttyUSB1"});
        return search.linkInterface([this](const std::string& entry) {
            log_.push_back("found " + entry);
            foundWithPortOpen_ = link_.isOpen();
        });
    }

    std::vector<std::string> log_;
    sim::VirtualClock clock_;
    SimulatedPort port_{clock_};
    SerialLink link_{port_, clock_};
    ScriptedUi ui_{log_};
    FakeSettings settings_{log_};
    PortLister lister_ = [](std::vector<std::string>&) { return false; };
    std::vector<std::unique_ptr<sim::TransmitterSimulator>> devices_;
    bool foundWithPortOpen_ = false;
};

TEST_F(InterfaceSearchTest, TheRememberedPortAnswersAndIsNotWrittenAgain) {
    addPort("/dev/ttyUSB3", Port::Interface);
    settings_.stored = "ftdi_sio:/dev/ttyUSB3";

    const SearchResult result = search();

    EXPECT_EQ(result.outcome, SearchOutcome::Found);
    EXPECT_EQ(result.entry, "ftdi_sio:/dev/ttyUSB3");
    EXPECT_FALSE(result.foundInList);
    EXPECT_TRUE(link_.isOpen());
    EXPECT_EQ(ui_.shown,
              (std::vector<std::string>{SEARCHING_INTERFACE_TEXT, "ftdi_sio:/dev/ttyUSB3"}));
    EXPECT_EQ(log_, (std::vector<std::string>{"confirm", "read", "found ftdi_sio:/dev/ttyUSB3"}));
    EXPECT_TRUE(settings_.writes.empty());
}

TEST_F(InterfaceSearchTest, FoundOnTheThirdListedPortIsRememberedAfterThePortIsOpen) {
    addPort("/dev/ttyUSB0", Port::Absent);
    addPort("/dev/ttyUSB1", Port::Silent);
    addPort("/dev/ttyUSB2", Port::Interface);
    listPorts({"/dev/ttyUSB0", "ftdi_sio:/dev/ttyUSB1", "ftdi_sio:/dev/ttyUSB2", "/dev/ttyUSB3"});

    const SearchResult result = search();

    EXPECT_EQ(result.outcome, SearchOutcome::Found);
    EXPECT_EQ(result.entry, "ftdi_sio:/dev/ttyUSB2");
    EXPECT_TRUE(result.foundInList);
    EXPECT_TRUE(foundWithPortOpen_);
    EXPECT_EQ(settings_.writes, (std::vector<std::string>{"ftdi_sio:/dev/ttyUSB2"}));
    EXPECT_EQ(log_,
              (std::vector<std::string>{"confirm", "read", "list", "found ftdi_sio:/dev/ttyUSB2",
                                        "write ftdi_sio:/dev/ttyUSB2"}));
    EXPECT_EQ(ui_.searchList.size(), 4u);
    EXPECT_EQ(port_.events(), (Events{"open-failed /dev/ttyUSB0", "open /dev/ttyUSB1",
                                      "close /dev/ttyUSB1", "open /dev/ttyUSB2"}));
}

// How each search ends, over machines laid out in different ways.
struct SearchCase {
    const char* name;
    std::optional<std::string> remembered;
    std::vector<std::pair<std::string, Port>> ports;
    std::optional<std::vector<std::string>> listed;  // nullopt: the lister fails
    bool retry;
    SearchOutcome outcome;
    std::string entry;
    Events events;
    std::vector<std::string> shown;
};
// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class SearchOutcomeTest : public InterfaceSearchTest,
                          public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchOutcomeTest, EndsAsExpected) {
    const SearchCase& c = GetParam();
    for (const auto& [path, kind] : c.ports) addPort(path, kind);
    settings_.stored = c.remembered;
    if (c.listed) listPorts(*c.listed);
    ui_.retryAnswer = c.retry;

    const SearchResult result = search();

    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.entry, c.entry);
    EXPECT_EQ(port_.events(), c.events);
    EXPECT_EQ(ui_.shown, c.shown);
    EXPECT_EQ(link_.isOpen(), c.outcome == SearchOutcome::Found);
}

const char* const SEARCHING = SEARCHING_INTERFACE_TEXT;

INSTANTIATE_TEST_SUITE_P(
    Machines, SearchOutcomeTest,
    ::testing::Values(
        SearchCase{"DollarThenNotAtIsNotTheInterface",
                   std::nullopt,
                   {{"/dev/ttyUSB0", Port::WrongAnswer}},
                   std::vector<std::string>{"/dev/ttyUSB0"},
                   true,
                   SearchOutcome::NotFound,
                   "/dev/ttyUSB0",
                   {"open /dev/ttyUSB0", "close /dev/ttyUSB0"},
                   {SEARCHING, "/dev/ttyUSB0"}},
        SearchCase{"EmptyListAsksAtOnce",
                   std::nullopt,
                   {},
                   std::vector<std::string>{},
                   true,
                   SearchOutcome::NotFound,
                   "",
                   {},
                   {SEARCHING}},
        SearchCase{"CancelInTheNoResponseBoxEndsTheProgram",
                   std::nullopt,
                   {{"/dev/ttyUSB0", Port::Silent}},
                   std::vector<std::string>{"/dev/ttyUSB0"},
                   false,
                   SearchOutcome::Terminate,
                   "/dev/ttyUSB0",
                   {"open /dev/ttyUSB0", "close /dev/ttyUSB0"},
                   {SEARCHING, "/dev/ttyUSB0"}},
        SearchCase{"ARememberedPortThatStaysSilentIsClosedBeforeTheList",
                   "/dev/ttyUSB5",
                   {{"/dev/ttyUSB5", Port::Silent}, {"/dev/ttyUSB6", Port::Interface}},
                   std::vector<std::string>{"/dev/ttyUSB6"},
                   true,
                   SearchOutcome::Found,
                   "/dev/ttyUSB6",
                   {"open /dev/ttyUSB5", "close /dev/ttyUSB5", "open /dev/ttyUSB6"},
                   {SEARCHING, "/dev/ttyUSB5", "/dev/ttyUSB6"}},
        SearchCase{"AnEmptyRememberedNameIsShownAndSkipped",
                   "",
                   {{"/dev/ttyUSB6", Port::Interface}},
                   std::vector<std::string>{"/dev/ttyUSB6"},
                   true,
                   SearchOutcome::Found,
                   "/dev/ttyUSB6",
                   {"open-failed ", "open /dev/ttyUSB6"},
                   {SEARCHING, "", "/dev/ttyUSB6"}},
        SearchCase{"APortThatOpensButCannotBeConfiguredIsClosedAgain",
                   std::nullopt,
                   {{"/dev/ttyUSB0", Port::Unconfigurable}, {"/dev/ttyUSB1", Port::Interface}},
                   std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"},
                   true,
                   SearchOutcome::Found,
                   "/dev/ttyUSB1",
                   {"open /dev/ttyUSB0", "close /dev/ttyUSB0", "open /dev/ttyUSB1"},
                   {SEARCHING, "/dev/ttyUSB0", "/dev/ttyUSB1"}},
        SearchCase{"AChatteringLineIsNotTheInterface",
                   std::nullopt,
                   {{"/dev/ttyUSB0", Port::Chattering}, {"/dev/ttyUSB1", Port::Interface}},
                   std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"},
                   true,
                   SearchOutcome::Found,
                   "/dev/ttyUSB1",
                   {"open /dev/ttyUSB0", "close /dev/ttyUSB0", "open /dev/ttyUSB1"},
                   {SEARCHING, "/dev/ttyUSB0", "/dev/ttyUSB1"}},
        SearchCase{"WithoutAListerTheFallbackListIsTried",
                   std::nullopt,
                   {{"/dev/ttyUSB1", Port::Interface}},
                   std::nullopt,
                   true,
                   SearchOutcome::Found,
                   "/dev/ttyUSB1",
                   {"open-failed /dev/ttyUSB0", "open /dev/ttyUSB1"},
                   {SEARCHING, "/dev/ttyUSB0", "/dev/ttyUSB1"}}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST_F(InterfaceSearchTest, CancelInTheFirstBoxEndsTheProgramWithNothingOpened) {
    addPort("/dev/ttyUSB0", Port::Interface);
    settings_.stored = "/dev/ttyUSB0";
    listPorts({"/dev/ttyUSB0"});
    ui_.connectAnswer = false;

    const SearchResult result = search();

    EXPECT_EQ(result.outcome, SearchOutcome::Terminate);
    EXPECT_EQ(log_, (std::vector<std::string>{"confirm"}));
    EXPECT_TRUE(ui_.shown.empty());
    EXPECT_TRUE(port_.events().empty());
}

TEST_F(InterfaceSearchTest, ASettingsFileThatCannotBeWrittenFailsAfterThePortIsOpen) {
    addPort("/dev/ttyUSB0", Port::Interface);
    listPorts({"/dev/ttyUSB0"});
    settings_.writeFails = true;

    EXPECT_THROW(search(), std::runtime_error);
    EXPECT_EQ(log_.back(), "write /dev/ttyUSB0");
    EXPECT_TRUE(foundWithPortOpen_);
    EXPECT_TRUE(link_.isOpen());
}

TEST_F(InterfaceSearchTest, TheProbeSendsItsTwoCharactersWithAPauseForEachAnswer) {
    addPort("/dev/ttyUSB0", Port::Interface);
    ASSERT_TRUE(link_.openPort("/dev/ttyUSB0"));
    clock_.clearPauses();

    const std::int64_t startUs = clock_.nowUs();
    EXPECT_EQ(probeInterface(link_), ProbeResult::Answered);

    EXPECT_EQ(port_.writtenValues(), (std::vector<std::uint8_t>{'?', '#'}));
    // Each answer ends its wait: a quiet line, one byte on the line, seen at
    // the next look; well inside the two fixed 50 ms waits.
    EXPECT_TRUE(clock_.pauses().empty());
    const std::int64_t stepUs =
        (PROBE_QUIET_LINE_MS + SerialLink::WAIT_SLICE_MS) * 1000 + sim::lineTimeUs(1);
    EXPECT_LE(clock_.nowUs() - startUs, 2 * stepUs);
    EXPECT_EQ(devices_.front()->handshakeCount('?'), 1u);
    EXPECT_EQ(devices_.front()->handshakeCount('#'), 1u);
}

TEST_F(InterfaceSearchTest, InFixedTimingTheProbeWaitsItsFiftyMillisecondsForEachAnswer) {
    addPort("/dev/ttyUSB0", Port::Interface);
    ASSERT_TRUE(link_.openPort("/dev/ttyUSB0"));
    link_.timing = WaitTiming::Fixed;
    const std::int64_t startUs = clock_.nowUs();
    EXPECT_EQ(probeInterface(link_), ProbeResult::Answered);
    EXPECT_EQ(clock_.nowUs() - startUs, 100'000);
}

TEST_F(InterfaceSearchTest, TheProbeStopsAtAWrongFirstAnswer) {
    addPort("/dev/ttyUSB0", Port::Interface);
    devices_.front()->faults().shortReply = 0;
    ASSERT_TRUE(link_.openPort("/dev/ttyUSB0"));

    EXPECT_EQ(probeInterface(link_), ProbeResult::NotAnswered);
    EXPECT_EQ(port_.writtenValues(), (std::vector<std::uint8_t>{'?'}));
}

// Nothing is sent over the chatter: the probe gives up at its deadline.
TEST_F(InterfaceSearchTest, TheProbeOfAChatteringLineEndsAtItsDeadlineWithNothingSent) {
    addPort("/dev/ttyUSB0", Port::Chattering);
    ASSERT_TRUE(link_.openPort("/dev/ttyUSB0"));

    const std::int64_t startUs = clock_.nowUs();
    EXPECT_EQ(probeInterface(link_), ProbeResult::LineBusy);

    EXPECT_EQ(clock_.nowUs() - startUs, std::int64_t{PROBE_QUIET_LINE_DEADLINE_MS} * 1000);
    EXPECT_TRUE(port_.written().empty());
}

// Answers "?" with "$@" and anything else with "!".
class ChattyDevice : public sim::LinePeer {
public:
    std::vector<std::uint8_t> receive(std::uint8_t byte, std::int64_t) override {
        if (byte == '?') return {'$', '@'};
        return {'!'};
    }
};

TEST_F(InterfaceSearchTest, TheSecondAnswerMustNotComeFromTheFirstReply) {
    ChattyDevice device;
    port_.attach("/dev/ttyUSB0", {&device, false, false});
    ASSERT_TRUE(link_.openPort("/dev/ttyUSB0"));

    EXPECT_EQ(probeInterface(link_), ProbeResult::NotAnswered);
}

}  // namespace
}  // namespace kaldra
