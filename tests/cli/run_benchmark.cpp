// Whole calibration runs of kaldra-cli against kaldra-sim's station, in real
// time at --time-scale 60, for figures and trials that take minutes:
//
//   kaldra_run_benchmark timing        a 5-point run of 1 and of 4 transmitters:
//                                      each run's time against the chamber's own
//                                      settling and the writes
//   kaldra_run_benchmark kill-trials N N runs of 2 transmitters, each killed
//                                      (SIGKILL) at a random moment and resumed
//   kaldra_run_benchmark kill-at S     one such run, killed S seconds in
//
// Prints figures; asserts nothing about time.

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "login/login_check.h"
#include "login/login_table_file.h"
#include "records/records_store.h"
#include "sim/chamber.h"
#include "sim/chamber_readings.h"
#include "sim/state_file.h"
#include "tests/support/built_programs.h"
#include "tests/support/simulator_process.h"
#include "workflow/calibration_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kaldra::testing::builtProgram;

// Station stores this password's check value in the login table and runCli types the password into
// the program, so both sides must use this one constant.
constexpr const char* PASSWORD = "Taupunkt7";
// Must list the same points as AsFound in PROCEDURE. The settling figure and the expected number
// of plateaus, 2 * 5 = 10, are both computed from here and not from the procedure text.
const std::vector<double> POINTS = {-40, -20, 0, 10, 20};
// The procedure's stability rule in real minutes at --time-scale 60: three
// simulated minutes, 0.05 degrees C a simulated minute.
constexpr double WINDOW_SIMULATED_MINUTES = 3.0;
// The same limit as DewPoint=3 in PROCEDURE: 3 degrees a real minute, spread over 60 simulated
// minutes, is 0.05.
constexpr double DRIFT_PER_SIMULATED_MINUTE = 0.05;

// Minutes=0.05 is 3 real seconds, which is the 3 simulated minutes of WINDOW_SIMULATED_MINUTES.
// Adjust=always makes each run write to its transmitters, which both the write timing and the kill
// trials depend on.
const char* PROCEDURE =
    "[Procedure]\nName=Five points\nAsFound=-40, -20, 0, 10, 20\nAdjust=always\n"
    "[Stability]\nMinutes=0.05\nDewPoint=3\nCapacitance=6\nSettleTimeoutMinutes=2\n";

// Measured on the steady clock, so a change of the system time during a run cannot distort a
// figure.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The chamber's own settling over the run's points, as found then as left,
// from where it idles: at --time-scale 60 a simulated minute is a second.
double chamberSettlingSeconds() {
    // Each step starts where the last one ended, so the sum covers ten moves: from idle to -40, up
    // to 20, then from 20 back down to -40 and up again.
    double from = kaldra::sim::IDLE_CHAMBER_DEW_POINT_C;
    double minutes = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (const double point : POINTS) {
            minutes += kaldra::sim::settlingMinutes(from, point,
                                                    kaldra::sim::DEFAULT_CHAMBER_LAG_MINUTES,
                                                    WINDOW_SIMULATED_MINUTES,
                                                    DRIFT_PER_SIMULATED_MINUTE);
            from = point;
        }
    return minutes;
}

// One simulated laboratory in its own temporary folder: the simulator process, the files
// kaldra-cli needs and the argument lists that point it at them. The simulator lives as long as
// the object, so a run that is killed and one that resumes it meet the same transmitters, in
// whatever state the first left them.
class Station {
public:
    // Whatever an earlier station of this name left is deleted first, so old records or
    // transmitter states cannot leak into a run. Two stations alive at once therefore need
    // different names.
    Station(int transmitters, const std::string& name) : folder_(fs::temp_directory_path() / name) {
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "certificates");
        // The 7 must match the --lab value in arguments().
        kaldra::writeCheckValue(path("logins.ini"), 7, kaldra::passwordSum(PASSWORD));
        std::ofstream(path("procedure.ini")) << PROCEDURE;
        std::vector<std::string> arguments;
        std::ofstream plan(path("plan.txt"));
        for (int i = 1; i <= transmitters; ++i) {
            const std::string t = path("t" + std::to_string(i));
            // Each transmitter gets its own bias, 0.6 for the first up to 1.2 for the fourth. Its
            // state file is the link path with .bin added, and killTrial relies on that name when
            // it reads the image back.
            arguments.insert(arguments.end(), {"--transmitter", "link=" + t + ",state=" + t +
                                                                    ".bin,bias=" +
                                                                    std::to_string(0.4 + 0.2 * i)});
            plan << t << "\n";
        }
        arguments.insert(arguments.end(), {"--generator", path("generator"), "--reference",
                                           path("reference"), "--time-scale", "60"});
        if (!simulator_.start(builtProgram("kaldra-sim"), arguments))
            throw std::runtime_error("kaldra-sim did not start");
        // Takes one line of simulator output for each transmitter and one more, five for four
        // transmitters, before the station is handed to a run.
        for (int i = 0; i < transmitters + 1; ++i) simulator_.nextLine();
    }
    ~Station() {
        // The simulator is stopped before its folder goes, because its links and state files are
        // in there.
        simulator_.terminate();
        fs::remove_all(folder_);
    }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // Puts the subcommand and its own words first and the station's common options after them, so
    // a started and a resumed run work on the same records, links and login.
    QStringList arguments(const std::vector<std::string>& first) const {
        QStringList list;
        for (const std::string& word : first) list << QString::fromStdString(word);
        // The station creates neither none.ini nor none-lab.ini; these options only keep the
        // settings and profile paths inside its folder.
        for (const std::string& word :
             {std::string("--lab"), std::string("7"), std::string("--login-table"),
              path("logins.ini"), std::string("--records"), path("records.sqlite"),
              std::string("--generator"), path("generator"), std::string("--reference"),
              path("reference"), std::string("--certificates"), path("certificates"),
              std::string("--settings"), path("none.ini"), std::string("--profile"),
              path("none-lab.ini")})
            list << QString::fromStdString(word);
        return list;
    }
    QStringList startArguments() const {
        return arguments({"run", path("procedure.ini"), "--plan", path("plan.txt")});
    }
    // The records file is new with each station, so the run to resume is number 1.
    QStringList resumeArguments() const { return arguments({"run", "--resume", "1"}); }

private:
    fs::path folder_;
    kaldra::testing::SimulatorProcess simulator_;
};

// kaldra-cli with the password on its input; each line of its output to
// `line` with the seconds since it started.
struct CliRun {
    // Stays -1 unless the program ended by itself; a killed or crashed one has no exit code of its
    // own.
    int exitCode = -1;
    std::string err;
    double seconds = 0;
    bool killed = false;
};

// Polls the process until it is gone, cutting its output into lines as it arrives. The callback
// runs on this thread between reads, so it may change the caller's locals without locking.
CliRun runCli(const QStringList& arguments,
              const std::function<void(const std::string&, double)>& line,
              std::optional<double> killAfterSeconds = std::nullopt) {
    QProcess process;
    process.start(builtProgram("kaldra-cli"), arguments);
    process.waitForStarted();
    process.write((std::string(PASSWORD) + "\n").c_str());
    // Ends the program's input after the one password line, so a further read gets end of file and
    // does not wait.
    process.closeWriteChannel();
    const Clock::time_point start = Clock::now();
    CliRun run;
    std::string pending;
    while (process.state() != QProcess::NotRunning) {
        // Waits at most 100 ms, so the kill time below is still checked while the program prints
        // nothing.
        process.waitForReadyRead(100);
        pending += process.readAllStandardOutput().toStdString();
        // Output can arrive in the middle of a line. Only text up to a newline is handed on; the
        // rest waits in pending for the next read.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            line(pending.substr(0, end), secondsSince(start));
            pending.erase(0, end + 1);
        }
        if (killAfterSeconds && secondsSince(start) >= *killAfterSeconds) {
            process.kill();
            run.killed = true;
        }
    }
    process.waitForFinished();
    run.err = process.readAllStandardError().toStdString();
    // QProcess's exit code is only meaningful after a normal exit, so any other end is reported as
    // -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.seconds = secondsSince(start);
    return run;
}

struct Timed {
    double runSeconds = 0;
    double writeSeconds = 0;
    int exitCode = -1;
};

// Takes the write time from the program's own output: from the first line ending in ": writing" to
// the last "written and verified". Writes that overlap are thus counted once: a start at 40 s with
// ends at 48 s and 52 s gives 12 s.
Timed timedRun(int transmitters) {
    Station station(transmitters, "kaldra-run-benchmark-" + std::to_string(transmitters));
    std::optional<double> firstWriting;
    double lastWritten = 0;
    const CliRun run = runCli(station.startArguments(), [&](const std::string& line, double at) {
        if (line.ends_with(": writing") && !firstWriting) firstWriting = at;
        if (line.find("written and verified") != std::string::npos) lastWritten = at;
    });
    // With no ": writing" line there is no start to measure from, and the write time is 0.
    return {run.seconds, firstWriting ? lastWritten - *firstWriting : 0, run.exitCode};
}

int timing() {
    const double settling = chamberSettlingSeconds();
    std::printf("chamber's own settling over the run's 10 plateaus: %.1f s\n", settling);
    double ratios[2] = {0, 0};
    double seconds[2] = {0, 0};
    const int sizes[2] = {1, 4};
    for (int i = 0; i < 2; ++i) {
        const Timed timed = timedRun(sizes[i]);
        seconds[i] = timed.runSeconds;
        // 1.00 would mean the run took no longer than settling and writing need. A run of 90 s
        // against 60 s of settling and 15 s of writes gives 1.20.
        ratios[i] = timed.runSeconds / (settling + timed.writeSeconds);
        std::printf("%d transmitter%s: run %.1f s (exit %d), writes %.1f s, settling and writes "
                    "%.1f s: %.2fx\n",
                    sizes[i], sizes[i] == 1 ? "" : "s", timed.runSeconds, timed.exitCode,
                    timed.writeSeconds, settling + timed.writeSeconds, ratios[i]);
    }
    // The second figure divides the time for four transmitters by the time for one, so a value
    // near 1 means the added ones cost little.
    std::printf("run: %.2fx the chamber's settling and the writes; 4 at once: %.2fx one\n",
                ratios[0], seconds[1] / seconds[0]);
    return 0;
}

// One trial: the run killed at `killAt` seconds, then resumed to its end.
bool killTrial(int trial, double killAt) {
    Station station(2, "kaldra-run-trial-" + std::to_string(trial));
    std::string lastStep;
    const CliRun first = runCli(
        station.startArguments(), [&](const std::string& line, double) { lastStep = line; },
        killAt);
    // Opens the records afresh on each call. The store used for the check below is a temporary,
    // gone before the second process starts; the one kept in opened is made only after that
    // process has ended.
    const auto store = [&] {
        return std::make_unique<kaldra::RecordsStore>(
            kaldra::RecordsLocation::fromText(
                QString::fromStdString(station.path("records.sqlite"))),
            "benchmark");
    };
    // Killed before the run began in the journal (while the transmitters
    // were read), there is nothing to resume: the run is started again.
    const bool begun = fs::exists(station.path("records.sqlite")) && !store()->runs().empty();
    std::string resumedSaid;
    const CliRun resumed = runCli(begun ? station.resumeArguments() : station.startArguments(),
                                  [&](const std::string& line, double) { resumedSaid += line + "\n"; });
    const auto opened = store();
    kaldra::RecordsStore& records = *opened;
    const kaldra::RecordsCheck check = records.verifyRecords();
    const kaldra::RunState state = kaldra::resumedRunState(records, 1);
    bool plateausOnce = state.plateaus.size() == 2 * POINTS.size();
    const std::vector<kaldra::RunEntry> entries = records.runEntries(1);
    int plateauEntries = 0;
    // Counts the raw journal entries besides the plateaus in the rebuilt state. Both must come to
    // 10, so a plateau journalled twice fails the trial.
    for (const kaldra::RunEntry& entry : entries) plateauEntries += entry.kind == "plateau";
    plateausOnce = plateausOnce && plateauEntries == static_cast<int>(2 * POINTS.size());
    bool holdsKnownCalibration = true;
    for (int place = 0; place < state.placeCount(); ++place) {
        // Places count from 0 but state files from 1: place 0 is t1.bin.
        const auto held = kaldra::sim::readStateFile(station.path("t" + std::to_string(place + 1) + ".bin"));
        const auto left = kaldra::calibrationLeft(records, state, place);
        const auto found = kaldra::calibrationFound(records, state, place);
        // The image held must equal the calibration left or the one found, byte for byte. A
        // mixture from an interrupted write matches neither.
        holdsKnownCalibration = holdsKnownCalibration && held &&
                                ((left && held->image == *left) || (found && held->image == *found));
    }
    // The kill itself is required too: a run that finished before killAt tested no resumption and
    // does not pass.
    const bool ok = first.killed && resumed.exitCode == 0 && state.ended && plateausOnce &&
                    check.intact() && holdsKnownCalibration;
    std::printf("trial %d: killed at %.1f s (after \"%s\"), %s: exit %d, %d plateau entries, "
                "records %s, transmitters %s: %s\n",
                trial, killAt, lastStep.c_str(), begun ? "resumed" : "started again",
                resumed.exitCode, plateauEntries,
                check.intact() ? "intact" : "DAMAGED",
                holdsKnownCalibration ? "hold a known calibration" : "HOLD SOMETHING ELSE",
                ok ? "ok" : "FAILED");
    if (!ok) std::printf("  what the run said:\n%s%s\n", resumedSaid.c_str(), resumed.err.c_str());
    return ok;
}

int killTrials(int trials) {
    // Seeded from the clock, so each invocation tries other moments. killTrial prints the moment
    // used, and kill-at can aim at it again.
    std::mt19937 random(static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    // A run of two transmitters takes about two minutes: kill anywhere in it.
    std::uniform_real_distribution<double> moment(3.0, 110.0);
    int failed = 0;
    for (int trial = 1; trial <= trials; ++trial) failed += killTrial(trial, moment(random)) ? 0 : 1;
    std::printf("kill trials: %d of %d completed with every plateau once, the records intact and "
                "every transmitter holding a known calibration\n",
                trials - failed, trials);
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Each figure as it comes, also into a file or a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "timing";
    if (mode == "timing") return timing();
    if (mode == "kill-trials") return killTrials(argc > 2 ? std::atoi(argv[2]) : 10);
    // Plays a single trial, at 60 seconds if no time is given. Exit code 1 means a failed trial,
    // while 2 below is kept for an unknown mode.
    if (mode == "kill-at") return killTrial(1, std::atof(argc > 2 ? argv[2] : "60")) ? 0 : 1;
    std::cerr << "usage: kaldra_run_benchmark timing | kill-trials [N]\n";
    return 2;
}
