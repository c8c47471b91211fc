// The calibration run's window apart from a run: the timeline it draws from
// a run's journal, the offer of a run that did not end, and what the window
// takes from the settings and the procedure file before a start.

#include "app/run/run_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <fstream>
#include <functional>

#include "app/run/run_resume.h"
#include "app/run/run_timeline.h"
#include "app/station/station_window.h"
#include "scripted_dialogs.h"
#include "serial/sleep_pause.h"
#include "sim/plausible_transmitter.h"
#include "sim/simulated_port.h"
#include "sim/transmitter_simulator.h"
#include "sim/virtual_clock.h"
#include "tests/support/event_wait.h"
#include "tests/support/fake_reference_device.h"
#include "window_fixture.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

// --- the timeline ------------------------------------------------------------

// A run of two places over -10, 0 and 10 °C, as far as its journal goes.
RunState begunRun() {
    // The baseline of the timeline tests: a run that has begun and has nothing journalled yet.
    // Cases add to it through takePlateaus(), decide(), write() and certify(), which assume its
    // three points a pass and its two places.
    RunState state;
    // An id other than 0 marks the run as begun. The "not begun" case sets it back to 0, and then
    // no step is under way.
    state.runId = 4;
    state.setup.procedure.name = "Three points";
    state.setup.procedure.asFoundPoints = {-10, 0, 10};
    state.setup.procedure.asLeftPoints = {-10, 0, 10};
    // The helpers below loop over places 0 and 1, so this count and their loops have to change
    // together.
    state.setup.places.resize(2);
    return state;
}

// Journals the first count points of a pass, numbered from 0. With the three points of begunRun(),
// a count of 3 finishes the pass, while 2 leaves the third point under way.
void takePlateaus(RunState& state, RunPass pass, int count) {
    for (int point = 0; point < count; ++point) {
        RunPlateau plateau;
        plateau.pass = pass;
        plateau.point = point;
        // Both places have an entry in the plateau, so no place is left behind at this point.
        plateau.places = {{0, {}}, {1, {}}};
        state.plateaus.push_back(plateau);
    }
}

// Gives both places the same decision. With adjust true the Adjust step stays under way until
// write() has been applied as well; with false the decisions alone finish it.
void decide(RunState& state, bool adjust) {
    for (int place = 0; place < 2; ++place) state.decisions.push_back({place, adjust, "why"});
}

// One write for each place, numbered 10 and 11; certify() uses the same numbers for the same
// places.
void write(RunState& state) {
    for (int place = 0; place < 2; ++place) state.writes.push_back({place, place + 10, true, {}});
}

// One certificate for each place, K-0 and K-1. The "completed" case also sets ended, as a finished
// run has both.
void certify(RunState& state) {
    for (int place = 0; place < 2; ++place)
        state.certificates.push_back({place, place + 10, "K-" + std::to_string(place), "f.pdf"});
}

// One letter a step, as laid out: D done, C under way, T to do; '|' between
// the as-found points, Adjust, the as-left points and Certificates.
std::string states(const std::vector<TimelineStep>& steps) {
    // Eight steps in four groups become a text such as "DDC|T|TTT|T", so a failed comparison shows
    // at a glance which step differs.
    std::string text;
    // The tests on i > 0 keep steps[i - 1] in range at the first step. A change of kind and a
    // change of pass are alternatives, so a step that differs in both still gets a single bar.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0 && steps[i].kind != steps[i - 1].kind)
            text += '|';
        else if (i > 0 && steps[i].pass != steps[i - 1].pass)
            text += '|';
        // A state that is neither Done nor Current comes out as T.
        text += steps[i].state == TimelineState::Done      ? 'D'
                : steps[i].state == TimelineState::Current ? 'C'
                                                           : 'T';
    }
    return text;
}

// One row of the table: journal changes a fresh begunRun(), expected is the text states() should
// give for it, and name tells the row in a failure.
struct TimelineCase {
    const char* name;
    std::function<void(RunState&)> journal;
    const char* expected;
};

TEST(RunTimeline, EachStepIsDoneUnderWayOrToDoAsTheJournalTells) {
    // The rows follow a run from before its start to its end, then two runs that broke off. A run
    // still going has exactly one C; the rows not begun, completed, aborted or without places have
    // none.
    const TimelineCase cases[] = {
        {"not begun", [](RunState& state) { state.runId = 0; }, "TTT|T|TTT|T"},
        {"begun", [](RunState&) {}, "CTT|T|TTT|T"},
        {"two points taken", [](RunState& state) { takePlateaus(state, RunPass::AsFound, 2); },
         "DDC|T|TTT|T"},
        {"deciding", [](RunState& state) { takePlateaus(state, RunPass::AsFound, 3); },
         "DDD|C|TTT|T"},
        {"writing",
         [](RunState& state) {
             // Decided but not written looks the same as not yet decided: Adjust is still under
             // way, because both places were to be adjusted and neither has a write.
             takePlateaus(state, RunPass::AsFound, 3);
             decide(state, true);
         },
         "DDD|C|TTT|T"},
        {"as left under way",
         [](RunState& state) {
             // The order follows a real run, and the single as-left plateau moves the C to the
             // second as-left point.
             takePlateaus(state, RunPass::AsFound, 3);
             decide(state, true);
             write(state);
             takePlateaus(state, RunPass::AsLeft, 1);
         },
         "DDD|D|DCT|T"},
        {"left as found, measured again",
         [](RunState& state) {
             // Nothing is to be adjusted, so Adjust is done without a write, and the first as-left
             // point is under way at once.
             takePlateaus(state, RunPass::AsFound, 3);
             decide(state, false);
         },
         "DDD|D|CTT|T"},
        {"certificates",
         [](RunState& state) {
             // Both passes are complete and no certificate is journalled, which leaves
             // Certificates as the step under way.
             takePlateaus(state, RunPass::AsFound, 3);
             decide(state, true);
             write(state);
             takePlateaus(state, RunPass::AsLeft, 3);
         },
         "DDD|D|DDD|C"},
        {"completed",
         [](RunState& state) {
             takePlateaus(state, RunPass::AsFound, 3);
             decide(state, true);
             write(state);
             takePlateaus(state, RunPass::AsLeft, 3);
             certify(state);
             state.ended = true;
         },
         "DDD|D|DDD|D"},
        {"aborted after a point",
         [](RunState& state) {
             // One point was taken before the end. It stays done, and the second point goes back
             // to to-do, since an ended run has nothing under way.
             takePlateaus(state, RunPass::AsFound, 1);
             state.ended = true;
         },
         "DTT|T|TTT|T"},
        {"every place left out",
         [](RunState& state) {
             // The run is not marked as ended here. With both places among the failures there is
             // nobody left to measure, so no step is under way either.
             takePlateaus(state, RunPass::AsFound, 1);
             state.failures = {{0, "gone"}, {1, "gone"}};
         },
         "DTT|T|TTT|T"},
    };
    for (const TimelineCase& test : cases) {
        // A new state for each row, so that entries of one row don't carry over into the next.
        RunState state = begunRun();
        test.journal(state);
        EXPECT_EQ(states(runTimeline(state)), test.expected) << test.name;
    }
}

TEST(RunTimeline, NamesEachPointByItsDewPoint) {
    RunState state = begunRun();
    // One as-left point against three as-found ones shows that each pass is laid out from its own
    // list: 3 + 1 + 1 + 1 = 6 steps, with Adjust at index 3 and the as-left point at index 4.
    state.setup.procedure.asLeftPoints = {-5.5};
    const std::vector<TimelineStep> steps = runTimeline(state);
    // Stops the test here if the count is off, as the lines below index up to steps[5].
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].label, "-10.00 °C");
    EXPECT_EQ(steps[3].label, "Adjust");
    EXPECT_EQ(steps[4].label, "-5.50 °C");
    EXPECT_EQ(steps[4].pass, RunPass::AsLeft);
    EXPECT_EQ(steps[5].label, "Certificates");
    // Told apart without their colours.
    EXPECT_TRUE(timelineText(steps[0]).startsWith("▶"));
    // The run has begun with no plateau, so step 0 is under way and step 1 is still to do; the two
    // signs differ accordingly.
    EXPECT_TRUE(timelineText(steps[1]).startsWith("○"));
}

// --- the run that did not end --------------------------------------------------

class UnfinishedRuns : public ::testing::Test {
protected:
    // Opens the store on a file in the test's own folder, so that runs of one test are not seen by
    // another.
    std::unique_ptr<RecordsStore> openStore() const {
        return std::make_unique<RecordsStore>(
            RecordsLocation::fromText(folder.filePath("records.sqlite")), "kaldra", testStationAccess());
    }
    // Journals the start of a run and no end, which is what makes it unfinished. begin() puts the
    // new run's id into state, from where it is returned.
    std::int64_t beginRun(const std::string& name) {
        RunState state;
        state.setup.procedure.name = name;
        state.setup.procedure.asFoundPoints = {-10, 0, 10};
        state.setup.procedure.asLeftPoints = {-10, 0, 10};
        RunJournal(*store, state).begin();
        return state.runId;
    }

    QTemporaryDir folder;
    // Declared after folder because its initializer calls openStore(), which needs the folder's
    // path. Members go in reverse order, so the store is closed before the folder is removed.
    std::unique_ptr<RecordsStore> store = openStore();
};

// Two unfinished runs are ended one after the other, newest first: the offer moves from the newer
// to the older, then to nothing.
TEST_F(UnfinishedRuns, TheNewestRunThatDidNotEndIsOffered) {
    EXPECT_FALSE(newestUnfinishedRun(*store));
    const std::int64_t older = beginRun("Older");
    const std::int64_t newer = beginRun("Newer");
    std::optional<UnfinishedRun> offered = newestUnfinishedRun(*store);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->runId, newer);
    EXPECT_EQ(offered->procedureName, "Newer");

    // Any RUN_ENDED entry takes a run out of the offer, whatever its reason: "Completed" here and
    // "Aborted by the operator" below work alike.
    store->appendRunEntry(newer, RUN_ENDED, endedBody("Completed"));
    offered = newestUnfinishedRun(*store);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->runId, older);
    store->appendRunEntry(older, RUN_ENDED, endedBody("Aborted by the operator"));
    EXPECT_FALSE(newestUnfinishedRun(*store));
}

TEST(ResumeOffer, NamesTheRunItsProcedureAndWhenItStartedInTheLocalTime) {
    // The start is held in UTC and converted only for the text: 08:30 UTC in a zone 3600 seconds
    // ahead reads 09:30.
    const UnfinishedRun run{12, "Five points",
                            QDateTime(QDate(2026, 12, 18), QTime(8, 30), Qt::UTC)};
    struct {
        QTimeZone zone;
        const char* expected;
    } const cases[] = {
        {QTimeZone::utc(),
         "Run 12 (Five points, started 2026-12-18 08:30) did not end. Resume it now?"},
        {QTimeZone(3600),
         "Run 12 (Five points, started 2026-12-18 09:30) did not end. Resume it now?"},
    };
    for (const auto& test : cases) EXPECT_EQ(resumeOfferText(run, test.zone), test.expected);
}

// The main window at start: a run of the store that did not end is offered,
// and Yes opens its window to resume it with the journal's places.
class ResumeAtStart : public testing::WindowFixture {
protected:
    // A line with no transmitter behind its port, enough for a station to exist. Members are built
    // in the order declared, so clock_ has to come before port_ and both before link_, which is
    // given the two.
    struct NoLine : StationLine {
        NoLine() : link_(port_, clock_) {}
        SerialLink& link() override { return link_; }
        sim::VirtualClock clock_;
        sim::SimulatedPort port_{clock_};
        SerialLink link_;
    };

    std::int64_t leaveUnfinishedRun() {
        // The store is local, so it is closed again before the test makes the main window on the
        // same records file.
        RecordsStore store(RecordsLocation::fromText(recordsFile()), "kaldra", testStationAccess());
        RunState state;
        state.setup.procedure.name = "Three points";
        state.setup.procedure.asFoundPoints = {-10, 0, 10};
        state.setup.procedure.asLeftPoints = {-10, 0, 10};
        // One place with its port; the resumed window is expected to show this port, not one from
        // the settings.
        state.setup.places = {{"/dev/ttySIM7", 13021, 3000007, "K1", 1}};
        state.setup.details.customer = "Acme";
        RunJournal(store, state).begin();
        return state.runId;
    }
};

TEST_F(ResumeAtStart, OffersTheRunThatDidNotEndAndOpensItsWindowOnYes) {
    const std::int64_t runId = leaveUnfinishedRun();
    // Without a station line no run is offered, as the next test shows, so this is set before the
    // window is made.
    stationLine = [] { return std::make_unique<NoLine>(); };
    // No comes first on purpose: declining doesn't end the run in the journal, so the second
    // window can offer the same run again.
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
        dialogs.shown.clear();
        dialogs.answers = {answer};
        makeWindow(settingsFile());
        // Lets the window's queued work run before the boxes are counted.
        QCoreApplication::processEvents();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_TRUE(
            dialogs.shown[0].text.startsWith(QString("Run %1 (Three points, started ").arg(runId)))
            << dialogs.shown[0].text.toStdString();
        if (answer == Answer::No) {
            EXPECT_EQ(window->runWindow(), nullptr);
            continue;
        }
        RunWindow* run = window->runWindow();
        ASSERT_NE(run, nullptr);
        EXPECT_TRUE(run->isVisible());
        EXPECT_EQ(run->startButton()->text(), "Resume");
        EXPECT_EQ(run->portsField()->toPlainText(), "/dev/ttySIM7");
        // The places of a resumed run come from its journal, so the operator can see the ports but
        // not change them.
        EXPECT_FALSE(run->portsField()->isEnabled());
        EXPECT_EQ(run->customerField()->text(), "Acme");
        EXPECT_EQ(run->runState().runId, runId);
    }
}

TEST_F(ResumeAtStart, NothingIsOfferedWithoutAStation) {
    leaveUnfinishedRun();
    dialogs.shown.clear();
    makeWindow(settingsFile());
    // Queued work has to run here too; otherwise an offer still waiting in the event loop would
    // pass unnoticed and the empty list would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.shown.empty());
}

// --- before the start ------------------------------------------------------------

class RunWindowSetup : public ::testing::Test {
protected:
    std::string path(const char* name) const { return folder.filePath(name).toStdString(); }

    // The makers of line, device and records are left empty, so this window serves for tests that
    // end before a run needs them. Tests that rely on settings write the file before calling this.
    std::unique_ptr<RunWindow> openWindow() {
        return std::make_unique<RunWindow>(
            RunWindowServices{
                .dialogs = dialogs,
                .laboratory = 7,
                .newLine = {},
                .newDevice = {},
                .openRecords = {},
                .settingsFile = QString::fromStdString(path("Kaldra-config.ini")),
                .laboratoryProfile = [] { return std::optional(LaboratoryProfile{}); },
                .parties = {"Acme", "4471", "Ann"},
                .certificateFolder = folder.path(),
            },
            std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"});
    }

    QTemporaryDir folder;
    testing::ScriptedDialogs dialogs;
};

TEST_F(RunWindowSetup, TakesThePortsThePartiesAndTheInstrumentsFromWhereTheyAreKept) {
    // No generator port is given: Kind=manual ticks the by-hand box, and the generator's port
    // field is disabled with it.
    std::ofstream(path("Kaldra-config.ini"))
        << "[ReferenceInstrument]\nPort=/dev/ttyUSB7\n[Generator]\nKind=manual\n";
    const auto window = openWindow();
    // The ports come from the list handed to the constructor, one to a line, while the reference
    // port comes from the settings file.
    EXPECT_EQ(window->portsField()->toPlainText(), "/dev/ttyUSB0\n/dev/ttyUSB1");
    EXPECT_EQ(window->referenceField()->text(), "/dev/ttyUSB7");
    EXPECT_TRUE(window->generatorByHandBox()->isChecked());
    EXPECT_FALSE(window->generatorField()->isEnabled());
    EXPECT_EQ(window->customerField()->text(), "Acme");
    EXPECT_EQ(window->orderField()->text(), "4471");
    EXPECT_EQ(window->operatorField()->text(), "Ann");
    EXPECT_EQ(window->certificatesField()->text(), folder.path());
    EXPECT_EQ(window->startButton()->text(), "Start");
    // With no run going there is nothing to pause, abort or resume, so these three stay disabled.
    EXPECT_FALSE(window->pauseButton()->isEnabled());
    EXPECT_FALSE(window->abortButton()->isEnabled());
    EXPECT_FALSE(window->resumeButton()->isEnabled());
}

TEST_F(RunWindowSetup, AProcedureThatCannotBeRunIsNamedInTheWindowAndNothingStarts) {
    // "warm" is no number, so the file is refused. The message has to name the file, the key and
    // the offending value, enough for an operator to find the spot.
    std::ofstream(path("bad.ini")) << "[Procedure]\nName=Bad\nAsFound=-10, warm, 10\n";
    const auto window = openWindow();
    window->procedureField()->setText(QString::fromStdString(path("bad.ini")));
    EXPECT_FALSE(window->start());
    EXPECT_FALSE(window->running());
    const QString shown = window->procedureLabel()->text();
    EXPECT_TRUE(shown.contains("bad.ini")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("AsFound")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("warm")) << shown.toStdString();
    // The error goes into the procedure label instead of a message box.
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(RunWindowSetup, AProcedureReadShowsItsPointsAndTheStepsToCome) {
    // The points are out of order and no AsLeft is given. The timeline below still has three
    // as-left points, so the as-found points serve for both passes.
    std::ofstream(path("three.ini"))
        << "[Procedure]\nName=Three points\nAsFound=10, -10, 0\nAdjust=never\n";
    const auto window = openWindow();
    window->procedureField()->setText(QString::fromStdString(path("three.ini")));
    // QLineEdit sends editingFinished on Return or loss of focus, not on setText(), so the test
    // sends it as if the operator had left the field.
    emit window->procedureField()->editingFinished();
    const QString shown = window->procedureLabel()->text();
    EXPECT_TRUE(shown.contains("Three points")) << shown.toStdString();
    // Lowest first, as the chamber runs them.
    EXPECT_TRUE(shown.contains("as found -10.00, 0.00, 10.00 °C")) << shown.toStdString();
    // No run has begun, hence no C. Adjust=never does not remove the Adjust step from the layout.
    EXPECT_EQ(states(window->timeline()), "TTT|T|TTT|T");
}

TEST_F(RunWindowSetup, ARunNeedsItsPortsAndInstrumentsBeforeItStarts) {
    // Gives the generator's port but no reference port; the loop fills that field itself. Together
    // with the procedure this makes a complete setup, from which each case spoils one thing.
    std::ofstream(path("Kaldra-config.ini")) << "[Generator]\nPort=/dev/ttyUSB9\n";
    std::ofstream(path("three.ini")) << "[Procedure]\nName=Three\nAsFound=-10, 0, 10\n";
    struct {
        const char* name;
        std::function<void(RunWindow&)> change;
        const char* told;
    } const cases[] = {
        {"no ports", [](RunWindow& window) { window.portsField()->clear(); },
         "Name the Interface ports"},
        {"a port twice",
         [](RunWindow& window) { window.portsField()->setPlainText("/dev/a\n/dev/b\n/dev/a"); },
         "The port /dev/a is named twice."},
        {"no reference", [](RunWindow& window) { window.referenceField()->clear(); },
         "Name the reference instrument's port."},
        {"no generator", [](RunWindow& window) { window.generatorField()->clear(); },
         "Name the generator's port"},
    };
    // A new window for each case, so that a field cleared in one is filled again in the next.
    for (const auto& test : cases) {
        const auto window = openWindow();
        window->procedureField()->setText(QString::fromStdString(path("three.ini")));
        window->referenceField()->setText("/dev/ttyUSB8");
        // Applied last, after the fields are filled, so that the refusal can be put down to this
        // one change.
        test.change(*window);
        // The script object is shared by the cases, so boxes of the previous case have to go
        // before this one's are counted.
        dialogs.shown.clear();
        EXPECT_FALSE(window->start()) << test.name;
        EXPECT_FALSE(window->running()) << test.name;
        // A refused start tells its reason in exactly one box, and it stops at the first problem
        // found.
        ASSERT_EQ(dialogs.shown.size(), 1u) << test.name;
        EXPECT_TRUE(dialogs.lastText().startsWith(test.told)) << dialogs.lastText().toStdString();
    }
}

// A run with a generator set by hand, on a thread of its own: the run waits
// at its first point for the operator, who aborts it or closes the window.
// The transmitter answers in virtual time of its own line; the reference is
// never read before the answer.
class ManualGeneratorRun : public RunWindowSetup {
protected:
    // Each line has a virtual clock of its own but refers to the fixture's transmitter, which has
    // to outlive it. The clock is declared before the port, and the port before the link, as each
    // is built from those above it.
    struct SimulatedLine : StationLine {
        explicit SimulatedLine(sim::TransmitterSimulator& transmitter)
            : port(clock, "/dev/ttySIM1", transmitter), serialLink(port, clock) {}
        SerialLink& link() override { return serialLink; }
        sim::VirtualClock clock;
        sim::SimulatedPort port;
        SerialLink serialLink;
    };

    // Opens a further store on the same file each time. The window gets one through openRecords,
    // and the test opens its own to see what the run left behind.
    std::unique_ptr<RecordsStore> openStore() const {
        return std::make_unique<RecordsStore>(
            RecordsLocation::fromText(folder.filePath("records.sqlite")), "kaldra", testStationAccess());
    }

    // Starts a run and returns once it waits for the operator at the first point. It may also
    // return with the run already over, so callers check running() first.
    std::unique_ptr<RunWindow> startAtThePrompt() {
        std::ofstream(path("Kaldra-config.ini"))
            << "[ReferenceInstrument]\nPort=" << testing::REFERENCE_PATH
            << "\n[Generator]\nKind=manual\n";
        std::ofstream(path("three.ini")) << "[Procedure]\nName=Three\nAsFound=-10, 0, 10\n";
        auto window = std::make_unique<RunWindow>(
            RunWindowServices{
                .dialogs = dialogs,
                .laboratory = 7,
                .newLine = [this] { return std::make_unique<SimulatedLine>(transmitter); },
                .newDevice =
                    [this] {
                        // The fake reference uses referenceClock, a real pause and not the line's
                        // virtual clock.
                        return std::make_unique<testing::FakeReferenceDevice>(
                            referenceClock, testing::settledChamber);
                    },
                .openRecords = [this] { return openStore(); },
                .settingsFile = QString::fromStdString(path("Kaldra-config.ini")),
                .laboratoryProfile = [] { return std::optional(LaboratoryProfile{}); },
                .parties = {},
                .certificateFolder = folder.path(),
            },
            std::vector<std::string>{"/dev/ttySIM1"});
        // A child widget counts as visible in Qt only while its window is shown, so without this
        // the wait for the prompt below could not succeed.
        window->show();
        window->procedureField()->setText(QString::fromStdString(path("three.ini")));
        // EXPECT and not ASSERT, because the fatal form needs a function that returns void.
        EXPECT_TRUE(window->start());
        // The second condition ends the wait early when the run stops before asking, instead of
        // using up the time allowed.
        EXPECT_TRUE(testing::processEventsUntil(
            [&] { return window->promptLabel()->isVisible() || !window->running(); }));
        return window;
    }

    sim::TransmitterSimulator transmitter{sim::makePlausibleTransmitter(13021, 3000001)};
    SleepPause referenceClock;
};

// Two ways out at the prompt: aborting ends the run in the journal, so it is not offered again,
// while closing the window only stops it and leaves it to be resumed.
TEST_F(ManualGeneratorRun, AsksForEachPointAndTheOperatorAbortsOrStopsTheRun) {
    struct {
        const char* name;
        std::function<void(RunWindow&)> answer;
        RunEnd end;
        bool resumable;
    } const cases[] = {
        {"abort",
         [this](RunWindow& window) {
             // Yes is scripted outright, since an empty script answers No to a question whose
             // default is No. The box that tells the outcome comes after it and takes the default
             // answer.
             dialogs.answers = {Answer::Yes};
             window.promptAbortButton()->click();
         },
         RunEnd::Aborted, false},
        // Yes to the question: the window stays until the run has stopped.
        {"close", [](RunWindow& window) { window.close(); }, RunEnd::Stopped, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto window = startAtThePrompt();
        ASSERT_TRUE(window->running()) << window->logView()->toPlainText().toStdString();
        EXPECT_EQ(window->promptLabel()->text(),
                  "Set the generator to -10.00 °C, then press Continue.");
        // Kept from before the answer, to be compared with the run the store offers afterwards.
        const std::int64_t runId = window->runState().runId;
        ASSERT_NE(runId, 0);
        // Cleared just before the answer, so that shown[0] is the question the answer brings up.
        dialogs.shown.clear();
        test.answer(*window);
        // The run is on another thread and ends some time after the click or the close, so its
        // outcome is read only after running() turns false.
        ASSERT_TRUE(testing::processEventsUntil([&] { return !window->running(); }));
        ASSERT_TRUE(window->outcome());
        EXPECT_EQ(window->outcome()->end, test.end) << window->outcome()->text;
        EXPECT_FALSE(window->promptLabel()->isVisible());
        // The operator did not press Continue, so the first point was not measured.
        EXPECT_TRUE(window->runState().plateaus.empty());
        // Read through a newly opened store, so it tells what is in the file and not what the
        // window remembers.
        const auto unfinished = newestUnfinishedRun(*openStore());
        EXPECT_EQ(unfinished.has_value(), test.resumable);
        if (test.resumable) {
            EXPECT_EQ(unfinished->runId, runId);
            // The window goes once the run has stopped. After an abort it stays open, with the
            // outcome told in a last box.
            EXPECT_FALSE(window->isVisible());
            ASSERT_FALSE(dialogs.shown.empty());
            EXPECT_EQ(dialogs.shown[0].text, RUN_CLOSE_QUESTION);
        } else {
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(dialogs.shown[0].text, RUN_ABORT_QUESTION);
            EXPECT_TRUE(dialogs.lastText().startsWith("Aborted by the operator"))
                << dialogs.lastText().toStdString();
        }
        // The next case begins with no run left over.
        const auto store = openStore();
        // Both cases share one records file. The abort has already ended its run, so there is
        // something to clear only after the close.
        if (const auto left = newestUnfinishedRun(*store))
            store->appendRunEntry(left->runId, RUN_ENDED, endedBody("cleared by the test"));
    }
}

}  // namespace
}  // namespace kaldra
