// The Interface search against a simulated machine in virtual time: a
// handful of ports, some absent, some silent, one with the Interface.

#include "serial/interface_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "serial/port_entry.h"
#include "sim/line_timing.h"
#include "sim/plausible_transmitter.h"
#include "sim/simulated_port.h"
#include "sim/transmitter_simulator.h"
#include "sim/virtual_clock.h"

namespace kaldra {
namespace {

using sim::SimulatedPort;
using Events = std::vector<std::string>;

// The machine's ports by number, named as the system the tests run on names
// them: a bare entry, the same port after a driver name, and the device
// path that opening either of them opens.
#ifdef _WIN32
std::string entry(int number) {
    // Windows counts its COM ports from 1, so port 0 here is COM1.
    return "COM" + std::to_string(number + 1);
}
std::string driverEntry(int number) {
    return "VCP" + std::to_string(number) + ":" + entry(number);
}
std::string devicePath(int number) {
    return "\\\\.\\" + entry(number);
}
#else
std::string entry(int number) {
    return "/dev/ttyUSB" + std::to_string(number);
}
std::string driverEntry(int number) {
    // For port 3 this gives ftdi_sio:/dev/ttyUSB3, the part after the colon being the path that is
    // opened.
    return "ftdi_sio:" + entry(number);
}
std::string devicePath(int number) {
    return entry(number);
}
#endif

// What the simulated machine records as the search opens and closes ports.
std::string opened(int number) {
    return "open " + devicePath(number);
}
std::string openFailed(int number) {
    return "open-failed " + devicePath(number);
}
std::string closed(int number) {
    return "close " + devicePath(number);
}

// Answers the search's questions from preset flags and logs each one. Texts shown go to their own
// list, not the log, so a test can compare the order of steps without the progress texts in
// between.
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
    // The fixture's log, shared with FakeSettings, so one sequence shows how questions, settings
    // access and the found callback follow each other.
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
        // Logged before the failure below, so a test can see that the write was attempted; a
        // failed write leaves stored and writes as they were.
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

// What opening and probing a port meets: Absent fails to open, Unconfigurable opens but fails when
// configured, Silent opens with nothing behind it, and the other three have a simulated
// transmitter, sound or with a fault.
enum class Port { Absent, Silent, Interface, WrongAnswer, Unconfigurable, Chattering };

// Holds one simulated machine per test. addPort sets up the hardware, stored and listPorts set
// what the search is told, and search() runs it; a port can be listed without being added, or
// added without being listed.
class InterfaceSearchTest : public ::testing::Test {
protected:
    // Lays out the machine's ports; each listed one gets what sits behind it.
    void addPort(int number, Port kind) {
        // Silent matches none of the branches and keeps the default behaviour, without a peer.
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
            // A raw pointer to a simulator that devices_ owns; held by unique_ptr, it stays in
            // place when the vector grows.
            behaviour.peer = devices_.back().get();
        }
        // Attached by device path, since a bare entry and a driver entry for the same port both
        // end there.
        port_.attach(devicePath(number), behaviour);
    }

    void listPorts(std::vector<std::string> entries) {
        // Captures the entries by value, as the lister runs after this function has returned.
        lister_ = [entries](std::vector<std::string>& list) {
            list = entries;
            return true;
        };
    }

    SearchResult search() {
        InterfaceSearch search(link_, ui_, settings_, lister_, {entry(0), entry(1)});
        return search.linkInterface([this](const std::string& entry) {
            log_.push_back("found " + entry);
            // Taken inside the callback, because after the search an open link would not show
            // whether the port was already open when the entry was reported.
            foundWithPortOpen_ = link_.isOpen();
        });
    }

    // Members are constructed in the order written here: ui_ and settings_ bind to log_, port_ to
    // clock_, and link_ to port_ and clock_. Moving one above what it refers to would hand over an
    // object not yet constructed.
    std::vector<std::string> log_;
    sim::VirtualClock clock_;
    SimulatedPort port_{clock_};
    SerialLink link_{port_, clock_};
    ScriptedUi ui_{log_};
    FakeSettings settings_{log_};
    // Fails unless listPorts replaces it, which sends the search to the fallback list that
    // search() passes in, ports 0 and 1.
    PortLister lister_ = [](std::vector<std::string>&) { return false; };
    std::vector<std::unique_ptr<sim::TransmitterSimulator>> devices_;
    bool foundWithPortOpen_ = false;
};

TEST_F(InterfaceSearchTest, TheRememberedPortAnswersAndIsNotWrittenAgain) {
    addPort(3, Port::Interface);
    settings_.stored = driverEntry(3);

    const SearchResult result = search();

    EXPECT_EQ(result.outcome, SearchOutcome::Found);
    EXPECT_EQ(result.entry, driverEntry(3));
    EXPECT_FALSE(result.foundInList);
    EXPECT_TRUE(link_.isOpen());
    EXPECT_EQ(ui_.shown, (std::vector<std::string>{SEARCHING_INTERFACE_TEXT, driverEntry(3)}));
    // No list step and no write: the remembered port answered before the list was needed, and its
    // entry is already stored.
    EXPECT_EQ(log_, (std::vector<std::string>{"confirm", "read", "found " + driverEntry(3)}));
    EXPECT_TRUE(settings_.writes.empty());
}

TEST_F(InterfaceSearchTest, FoundOnTheThirdListedPortIsRememberedAfterThePortIsOpen) {
    addPort(0, Port::Absent);
    addPort(1, Port::Silent);
    addPort(2, Port::Interface);
    // Port 3 is listed after the one that answers, so it must not be tried; the events below end
    // with port 2.
    listPorts({entry(0), driverEntry(1), driverEntry(2), entry(3)});

    const SearchResult result = search();

    EXPECT_EQ(result.outcome, SearchOutcome::Found);
    EXPECT_EQ(result.entry, driverEntry(2));
    EXPECT_TRUE(result.foundInList);
    EXPECT_TRUE(foundWithPortOpen_);
    EXPECT_EQ(settings_.writes, (std::vector<std::string>{driverEntry(2)}));
    EXPECT_EQ(log_, (std::vector<std::string>{"confirm", "read", "list", "found " + driverEntry(2),
                                              "write " + driverEntry(2)}));
    EXPECT_EQ(ui_.searchList.size(), 4u);
    // Port 1 is closed before port 2 is opened, and port 2 stays open for the caller.
    EXPECT_EQ(port_.events(), (Events{openFailed(0), opened(1), closed(1), opened(2)}));
}

// How each search ends, over machines laid out in different ways.
struct SearchCase {
    const char* name;
    std::optional<std::string> remembered;
    std::vector<std::pair<int, Port>> ports;         // port number, what is behind it
    std::optional<std::vector<std::string>> listed;  // nullopt: the lister fails
    bool retry;
    SearchOutcome outcome;
    // Filled in without success too: the cases that try one silent or wrong port expect that
    // port's entry.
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
    for (const auto& [number, kind] : c.ports) addPort(number, kind);
    settings_.stored = c.remembered;
    if (c.listed) listPorts(*c.listed);
    // Only matters when no port answers: true ends the search as NotFound, false as Terminate. The
    // search does not start over by itself, as the expected events open each port once.
    ui_.retryAnswer = c.retry;

    const SearchResult result = search();

    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.entry, c.entry);
    EXPECT_EQ(port_.events(), c.events);
    EXPECT_EQ(ui_.shown, c.shown);
    EXPECT_EQ(link_.isOpen(), c.outcome == SearchOutcome::Found);
}

const char* const SEARCHING = SEARCHING_INTERFACE_TEXT;

// Each row gives a machine, then what the search must return and do on it. In the chattering row
// port 0 opens, is not accepted and is closed before port 1 is found, hence open 0, close 0, open
// 1. In the row without a lister port 0 was not added, so its open fails and the fallback list
// goes on to port 1.
INSTANTIATE_TEST_SUITE_P(
    Machines, SearchOutcomeTest,
    ::testing::Values(
        SearchCase{"DollarThenNotAtIsNotTheInterface",
                   std::nullopt,
                   {{0, Port::WrongAnswer}},
                   std::vector<std::string>{entry(0)},
                   true,
                   SearchOutcome::NotFound,
                   entry(0),
                   {opened(0), closed(0)},
                   {SEARCHING, entry(0)}},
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
                   {{0, Port::Silent}},
                   std::vector<std::string>{entry(0)},
                   false,
                   SearchOutcome::Terminate,
                   entry(0),
                   {opened(0), closed(0)},
                   {SEARCHING, entry(0)}},
        SearchCase{"ARememberedPortThatStaysSilentIsClosedBeforeTheList",
                   entry(5),
                   {{5, Port::Silent}, {6, Port::Interface}},
                   std::vector<std::string>{entry(6)},
                   true,
                   SearchOutcome::Found,
                   entry(6),
                   {opened(5), closed(5), opened(6)},
                   {SEARCHING, entry(5), entry(6)}},
        SearchCase{"AnEmptyRememberedNameIsShownAndSkipped",
                   "",
                   {{6, Port::Interface}},
                   std::vector<std::string>{entry(6)},
                   true,
                   SearchOutcome::Found,
                   entry(6),
                   {"open-failed " + devicePathFor(""), opened(6)},
                   {SEARCHING, "", entry(6)}},
        SearchCase{"APortThatOpensButCannotBeConfiguredIsClosedAgain",
                   std::nullopt,
                   {{0, Port::Unconfigurable}, {1, Port::Interface}},
                   std::vector<std::string>{entry(0), entry(1)},
                   true,
                   SearchOutcome::Found,
                   entry(1),
                   {opened(0), closed(0), opened(1)},
                   {SEARCHING, entry(0), entry(1)}},
        SearchCase{"AChatteringLineIsNotTheInterface",
                   std::nullopt,
                   {{0, Port::Chattering}, {1, Port::Interface}},
                   std::vector<std::string>{entry(0), entry(1)},
                   true,
                   SearchOutcome::Found,
                   entry(1),
                   {opened(0), closed(0), opened(1)},
                   {SEARCHING, entry(0), entry(1)}},
        SearchCase{"WithoutAListerTheFallbackListIsTried",
                   std::nullopt,
                   {{1, Port::Interface}},
                   std::nullopt,
                   true,
                   SearchOutcome::Found,
                   entry(1),
                   {openFailed(0), opened(1)},
                   {SEARCHING, entry(0), entry(1)}}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST_F(InterfaceSearchTest, CancelInTheFirstBoxEndsTheProgramWithNothingOpened) {
    addPort(0, Port::Interface);
    settings_.stored = entry(0);
    listPorts({entry(0)});
    ui_.connectAnswer = false;

    const SearchResult result = search();

    EXPECT_EQ(result.outcome, SearchOutcome::Terminate);
    // Confirm stands alone in the log: after a cancel the remembered entry is not even read.
    EXPECT_EQ(log_, (std::vector<std::string>{"confirm"}));
    EXPECT_TRUE(ui_.shown.empty());
    EXPECT_TRUE(port_.events().empty());
}

TEST_F(InterfaceSearchTest, ASettingsFileThatCannotBeWrittenFailsAfterThePortIsOpen) {
    addPort(0, Port::Interface);
    listPorts({entry(0)});
    settings_.writeFails = true;

    EXPECT_THROW(search(), std::runtime_error);
    // The found callback runs before the write, so a settings failure reaches the caller with the
    // port open and already reported.
    EXPECT_EQ(log_.back(), "write " + entry(0));
    EXPECT_TRUE(foundWithPortOpen_);
    EXPECT_TRUE(link_.isOpen());
}

TEST_F(InterfaceSearchTest, TheProbeSendsItsTwoCharactersWithAPauseForEachAnswer) {
    addPort(0, Port::Interface);
    ASSERT_TRUE(link_.openPort(entry(0)));
    // Drops the pauses recorded so far, so the later check covers the probe alone.
    clock_.clearPauses();

    const std::int64_t startUs = clock_.nowUs();
    EXPECT_EQ(probeInterface(link_), ProbeResult::Answered);

    EXPECT_EQ(port_.writtenValues(), (std::vector<std::uint8_t>{'?', '#'}));
    // Each answer ends its wait: a quiet line, one byte on the line, seen at
    // the next look; well inside the two fixed 50 ms waits.
    EXPECT_TRUE(clock_.pauses().empty());
    // Longest time allowed for one answer, in microseconds: the quiet-line wait plus one look
    // interval, both in milliseconds and so times 1000, plus the time of one byte on the line. The
    // probe gets two of these, one per character.
    const std::int64_t stepUs =
        (PROBE_QUIET_LINE_MS + SerialLink::WAIT_SLICE_MS) * 1000 + sim::lineTimeUs(1);
    EXPECT_LE(clock_.nowUs() - startUs, 2 * stepUs);
    EXPECT_EQ(devices_.front()->handshakeCount('?'), 1u);
    EXPECT_EQ(devices_.front()->handshakeCount('#'), 1u);
}

TEST_F(InterfaceSearchTest, InFixedTimingTheProbeWaitsItsFiftyMillisecondsForEachAnswer) {
    addPort(0, Port::Interface);
    ASSERT_TRUE(link_.openPort(entry(0)));
    link_.timing = WaitTiming::Fixed;
    const std::int64_t startUs = clock_.nowUs();
    EXPECT_EQ(probeInterface(link_), ProbeResult::Answered);
    // Two waits of 50 ms make 100,000 microseconds. The match can be exact because the clock is
    // virtual.
    EXPECT_EQ(clock_.nowUs() - startUs, 100'000);
}

TEST_F(InterfaceSearchTest, TheProbeStopsAtAWrongFirstAnswer) {
    addPort(0, Port::Interface);
    devices_.front()->faults().shortReply = 0;
    ASSERT_TRUE(link_.openPort(entry(0)));

    EXPECT_EQ(probeInterface(link_), ProbeResult::NotAnswered);
    // Without the right first answer the # is not sent.
    EXPECT_EQ(port_.writtenValues(), (std::vector<std::uint8_t>{'?'}));
}

// Nothing is sent over the chatter: the probe gives up at its deadline.
TEST_F(InterfaceSearchTest, TheProbeOfAChatteringLineEndsAtItsDeadlineWithNothingSent) {
    addPort(0, Port::Chattering);
    ASSERT_TRUE(link_.openPort(entry(0)));

    const std::int64_t startUs = clock_.nowUs();
    EXPECT_EQ(probeInterface(link_), ProbeResult::LineBusy);

    // The whole deadline passes before the probe gives up, and the result is LineBusy rather than
    // NotAnswered.
    EXPECT_EQ(clock_.nowUs() - startUs, std::int64_t{PROBE_QUIET_LINE_DEADLINE_MS} * 1000);
    EXPECT_TRUE(port_.written().empty());
}

// Answers "?" with "$@" and anything else with "!".
class ChattyDevice : public sim::LinePeer {
public:
    // The @ comes only as a leftover behind the $; the # itself gets an exclamation mark. A probe
    // that kept the leftover would read $ and then @ and take this device for the Interface.
    std::vector<std::uint8_t> receive(std::uint8_t byte, std::int64_t) override {
        if (byte == '?') return {'$', '@'};
        return {'!'};
    }
};

TEST_F(InterfaceSearchTest, TheSecondAnswerMustNotComeFromTheFirstReply) {
    ChattyDevice device;
    port_.attach(devicePath(0), {&device, false, false});
    ASSERT_TRUE(link_.openPort(entry(0)));

    EXPECT_EQ(probeInterface(link_), ProbeResult::NotAnswered);
}

}  // namespace
}  // namespace kaldra
