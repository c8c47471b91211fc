// kaldra-cli run: the unattended calibration run of a station. A procedure
// takes every transmitter of the plan through its dew points (as found),
// adjusts those it is to adjust, measures them again (as left), and issues
// each its certificate. Every step is in the records store as it is taken;
// a run cut off goes on with --resume.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>

#include "calibration/file_replacement.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/records_access.h"
#include "cli/stop_signal.h"
#include "cli/write_support.h"
#include "platform/installation_files.h"
#include "platform/interface_settings_file.h"
#include "reference/generator.h"
#include "reference/generator_settings.h"
#include "reference/plateau_capture.h"
#include "reference/reference_instrument.h"
#include "reference/reference_settings.h"
#include "report/laboratory_profile.h"
#include "report/run_certificate.h"
#include "serial/port_entry.h"
#include "serial/sleep_pause.h"
#include "serial/system_line.h"
#include "transmitter/transmitter_command.h"
#include "workflow/calibration_run.h"
#include "workflow/station.h"

namespace kaldra::cli {

namespace {

// --lab stands in both forms because runCommand asks for it before it looks at --resume. PROCEDURE
// and --plan go with the first form alone, as a resumed run takes its ports and its setup from the
// records store.
const std::string RUN_USAGE = std::string(
    "usage: kaldra-cli run PROCEDURE --plan PLAN --lab N [--generator ENTRY]\n"
    "                      [--reference ENTRY] [--certificates FOLDER] [--settings FILE]\n"
    "                      [--customer TEXT] [--order TEXT] [--operator NAME]\n"
    "                      [--profile FILE] [--allow-overdue-reference]\n"
    "                      [--login-table FILE] [--records STORE] [--fixed-timing]\n"
    "       kaldra-cli run --resume RUN --lab N [the same options but PROCEDURE and --plan]\n"
    "  Runs a calibration procedure over a station unattended: the generator is set to\n"
    "  each dew point, and once the reference instrument and every transmitter are\n"
    "  stable, all are captured at once (as found). The transmitters to adjust are then\n"
    "  written with the table their plateaus make, and verified; every point is measured\n"
    "  again (as left), and each transmitter gets its certificate in FOLDER (default:\n"
    "  the current folder). PLAN names one Interface port per line (# starts a comment).\n"
    "  Every step is recorded as it is taken: a run stopped (Ctrl-C) or cut off goes on\n"
    "  from its next step with --resume RUN.\n"
    "  --generator ENTRY  the generator's port (instead of [Generator] Port= of the\n"
    "                     settings file; Kind=manual there asks for each point instead)\n"
    "  --reference ENTRY  the reference instrument's port (instead of [ReferenceInstrument]\n"
    "                     Port= of the settings file)\n"
    "  One line per step on standard output, progress on standard error, and at the end\n"
    "  one line per transmitter with its certificate. Exit 0 only when every\n"
    "  transmitter of the plan ended with a certificate.\n")
    + FIXED_TIMING_HELP + RECORDS_OPTION_HELP;

// Ten seconds, in the microseconds that PauseService::nowUs() counts.
constexpr std::int64_t PROGRESS_LINE_US = 10'000'000;

// Holds one of two forms: procedurePath and planPath together, or resumeRun alone. runCommand sets
// them so, and setupFor and runStation dereference the two paths without a check on the strength
// of it.
struct RunRequest {
    WriteRequest write;  // laboratory, login, details, profile, records, timing
    std::optional<std::string> procedurePath;
    std::optional<std::string> planPath;
    std::optional<std::int64_t> resumeRun;
    std::optional<std::string> generatorPort;
    std::optional<std::string> referencePort;
    // Taken from the command line at each start, so a resumed run puts its remaining certificates
    // in the folder named with --resume, whatever folder the first part of the run used.
    std::string certificateFolder = ".";
    QString settingsFile;
};

// --- the plan --------------------------------------------------------------

std::vector<std::string> readPorts(const std::string& plan) {
    std::istringstream text(readFileContents(plan, PLAN_FILE_BOUND));
    std::vector<std::string> ports;
    std::string line;
    // Counts skipped lines too, so the number in an error message is the one a text editor shows.
    for (int number = 1; std::getline(text, line); ++number) {
        // std::getline takes off the \n alone. In a plan with Windows line ends the \r would stay
        // in the port's name, and a blank line would no longer look blank.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        // A # makes a comment where it is the first character that is not a space or a tab.
        if (first == std::string::npos || line[first] == '#') continue;
        const std::size_t last = line.find_last_not_of(" \t");
        // For "  COM3 " first is 2 and last is 5, so substr(2, 4) gives "COM3".
        const std::string port = line.substr(first, last - first + 1);
        // Compares the text alone. One port in two spellings gets past this test and is found in
        // linkAll, where both would report the same serial number.
        if (std::find(ports.begin(), ports.end(), port) != ports.end())
            throw std::runtime_error("kaldra-cli: " + plan + " line " + std::to_string(number) +
                                     ": port " + port + " is named twice");
        ports.push_back(port);
    }
    if (ports.empty()) throw std::runtime_error("kaldra-cli: " + plan + " names no port");
    return ports;
}

// --- the places ------------------------------------------------------------

// One port of the station; what its exchanges say is kept apart, so the
// places' texts never mix.
struct Place {
    // session is handed messages while it is constructed, and members are constructed in the order
    // of their declaration, so messages has to stay declared before session.
    Place(std::string port, WaitTiming timing)
        : port(std::move(port)), session(messages, timing, false) {}

    std::string port;
    std::ostringstream messages;
    DeviceSession session;
    // Cleared again by linkAll when another port of the plan answers with the same serial number.
    bool linked = false;
    // To be read only while linked is false: a second attempt that succeeds leaves the text of the
    // first one standing.
    std::string failure;
};

// Links every place not linked yet, all at once.
void linkAll(std::vector<std::unique_ptr<Place>>& places) {
    // Each job works on its own Place and on nothing shared, so the jobs need no lock. They hold
    // references to the Places, which stay where they are on the heap.
    std::vector<std::function<void()>> jobs;
    for (auto& place : places)
        if (!place->linked)
            jobs.emplace_back([&place = *place] {
                const FoundTransmitter found = findTransmitter(
                    place.session.transmitter(), place.port, place.session.progress());
                place.linked = found.linked();
                if (!place.linked) place.failure = found.failureText;
            });
    // The serial numbers are read right after this call, so it has to return only once the last
    // job has ended.
    runAtOnce(jobs);
    // One entry per place, empty for those not linked, so that an index into serials is also an
    // index into places. Places linked by an earlier call are included, so a transmitter found on
    // the second attempt is compared with them as well.
    std::vector<std::optional<std::int32_t>> serials;
    for (const auto& place : places)
        serials.push_back(place->linked ? std::optional(place->session.identity().serialNumber())
                                        : std::nullopt);
    // All places of a group are dropped and none is preferred. With serial numbers 1200, none,
    // 1200 the places 0 and 2 both end unlinked, and a second linkAll would ask both again.
    for (const auto& [serial, shared] : transmittersOnSeveralPorts(serials))
        for (std::size_t i : shared) {
            places[i]->linked = false;
            places[i]->failure = "serial number " + std::to_string(serial) +
                                 " answers on more than one port of the plan";
            places[i]->session.closePort();
        }
}

// --- the instruments -------------------------------------------------------

// Waits that end early once Ctrl-C asks the run to stop.
class StoppablePause : public PauseService {
public:
    // Keeps references to both objects, so they have to outlive it; runStation declares them
    // before the clock for that reason.
    StoppablePause(const StopSignal& stop, RunControl& control) : stop_(stop), control_(control) {}
    // A length becomes a point in time on the same clock: 250 ms is now plus 250,000 µs. The
    // widening comes before the multiplication because a 32-bit int would overflow beyond
    // 2,147,483 ms, about 36 minutes.
    void pause(int milliseconds) override { pauseUntil(nowUs() + std::int64_t{milliseconds} * 1000); }
    std::int64_t nowUs() override { return clock_.nowUs(); }
    void pauseUntil(std::int64_t atUs) override {
        // Reads atUs as microseconds since the epoch of steady_clock, so nowUs() has to count from
        // that same epoch or the waits would end at the wrong time.
        const auto deadline = std::chrono::steady_clock::time_point(std::chrono::microseconds(atUs));
        // An early end is told through the flag alone: the pause returns as usual, without an
        // exception, so whoever waited has to look at control before going on. Nothing in this
        // class clears the flag again.
        if (!stop_.sleepUntil(deadline)) control_.stopRequested = true;
    }

private:
    const StopSignal& stop_;
    RunControl& control_;
    // Gives the time only; the waiting itself is done by stop_, which can be woken.
    SleepPause clock_;
};

// The generator's set point, asked of the operator at a generator set by hand.
GeneratorReply askOperator(double dewPointC, Streams io) {
    // The prompt goes to the error stream, which keeps standard output to the lines of the run,
    // and is flushed by std::endl before the read blocks.
    io.err << "Set the generator to " << fixedDecimalText(dewPointC, 2)
           << " °C, then press Enter to continue." << std::endl;
    std::string line;
    // What is typed does not matter, a bare Enter is enough. The read fails when the input has
    // ended, as with standard input redirected from an empty file, and the run then gets a failed
    // reply instead of taking the point as set.
    if (!std::getline(io.in, line)) return {false, std::nullopt, "No operator to set the generator"};
    return {true, std::nullopt, {}};
}

// Separates the two kinds of news: steps go to standard output, one line each, and progress goes
// to standard error, thinned out by time.
class PrintingObserver : public RunObserver {
public:
    PrintingObserver(Streams io, PauseService& clock) : io_(io), clock_(clock) {}

    // std::endl flushes each line, so a program reading the output through a pipe sees a step when
    // it is taken and not when a buffer fills.
    void stepTaken(const std::string& line) override { io_.out << line << std::endl; }

    void progressed(const RunProgress& progress) override {
        const std::int64_t nowUs = clock_.nowUs();
        // The first call prints, as lastUs_ is still empty. After that the time counts from the
        // last line printed, not from the last call: calls at 0, 4, 9 and 12 s print at 0 and 12,
        // and the next line comes at 22 s at the earliest.
        if (lastUs_ && nowUs - *lastUs_ < PROGRESS_LINE_US) return;
        lastUs_ = nowUs;
        io_.err << progress.step << ": reference "
                << (progress.referenceC ? fixedDecimalText(*progress.referenceC, 2) + " °C" : "--")
                << " (" << progress.referenceState << ")";
        for (std::size_t i = 0; i < progress.places.size(); ++i)
            io_.err << "; place " << i + 1 << " " << progress.places[i].state;
        // Rounds up to whole minutes: 60 s gives 119 / 60 = 1 and 61 s gives 120 / 60 = 2, so a
        // wait still under way does not show as 0 min.
        if (progress.secondsLeft)
            io_.err << "; about " << (*progress.secondsLeft + 59) / 60 << " min left";
        io_.err << std::endl;
    }

private:
    Streams io_;
    PauseService& clock_;
    std::optional<std::int64_t> lastUs_;
};

// The places' exchanges say nothing while the run is under way: the run's
// own lines tell each step.
class SilentObserver : public ExchangeObserver {};

// --- the command -----------------------------------------------------------

RunSetup setupFor(const RunRequest& request, std::uint16_t laboratory) {
    // Used for a new run only. A resumed run takes its whole setup, the date included, from what
    // resumedRunState returns.
    RunSetup setup;
    // Rethrown with the program's name in front, so it reads like the other errors that leave
    // runStation.
    try {
        setup.procedure = readRunProcedure(QFile::decodeName(request.procedurePath->c_str()));
    } catch (const ProcedureError& error) {
        throw std::runtime_error(std::string("kaldra-cli: ") + error.what());
    }
    setup.laboratory = laboratory;
    // Taken once, so a run that goes on past midnight keeps the date of its start.
    setup.date = QDate::currentDate();
    setup.details = request.write.details;
    // The stability values of the settings file are the base, and the procedure works out from
    // them the ones this run uses.
    setup.stability = setup.procedure.stabilityOver(stabilitySettingsFrom(request.settingsFile));
    return setup;
}

// The procedure adjusts only what fails the tolerance: without one, it
// cannot tell.
void refuseWithoutTolerance(const RunSetup& setup) {
    // The other adjust rules pass without a tolerance. For this one the run is refused now, before
    // any transmitter is linked, rather than at the first decision hours later.
    if (setup.procedure.adjust != AdjustRule::WhenOutOfTolerance) return;
    if (setup.details.conditions && setup.details.conditions->tolerance) return;
    throw std::runtime_error(
        "kaldra-cli: the procedure adjusts only transmitters out of tolerance, and the "
        "laboratory profile states no tolerance ([Conformity] Tolerance=)");
}

// --generator wins over the settings file: it sets the port and turns the kind to Command even
// where the file says manual, while the other values of the file stay. With neither the option nor
// the section there is nothing to drive, and the run is refused.
GeneratorSettings generatorFor(const RunRequest& request) {
    std::optional<GeneratorSettings> settings = generatorSettingsFrom(request.settingsFile);
    if (request.generatorPort) {
        if (!settings) settings = GeneratorSettings{};
        settings->kind = GeneratorKind::Command;
        settings->port = devicePathFor(*request.generatorPort);
    }
    if (!settings)
        throw std::runtime_error(
            "kaldra-cli: no generator: name its port with --generator, or set [Generator] in " +
            QFile::encodeName(request.settingsFile).toStdString());
    return *settings;
}

// The folder comes as bytes in the file system's encoding and the file name as UTF-8, so each is
// decoded in its own way before they are joined, and the result is encoded again for the file
// calls. "certs" and "17.pdf" give "certs/17.pdf". The folder is not created here.
std::string certificatePath(const RunRequest& request, const std::string& fileName) {
    return QFile::encodeName(QDir(QFile::decodeName(request.certificateFolder.c_str()))
                                 .filePath(QString::fromStdString(fileName)))
        .toStdString();
}

// Goes from what is cheap to refuse to what is not: conditions, store, login, procedure, settings
// and plan are settled before linkAll talks to the first transmitter. Then the instruments are
// opened, the run is started or taken up again, and CalibrationRun carries it out. The last part
// reports from the state the run has left behind.
int runStation(RunRequest request, Streams io) {
    if (!takeConditions(request.write, io)) return 1;
    const std::unique_ptr<RecordsStore> store = openRecordsStore(request.write.records);
    std::optional<RunState> resumed;
    if (request.resumeRun) resumed = resumedRunState(*store, *request.resumeRun);
    // Checked before the login, so nobody types a password for a run that cannot go on.
    if (resumed && resumed->ended) {
        io.err << "kaldra-cli: run " << *request.resumeRun << " has ended: " << resumed->endText
               << '\n';
        return 1;
    }
    const LoginOutcome login = recordedLogin(request.write, *store, io);
    if (!login.accepted) return 1;
    RunSetup setup = resumed ? resumed->setup : setupFor(request, login.laboratory);
    // Skipped when resuming, since the setup then comes from a run that was already started.
    if (!resumed) refuseWithoutTolerance(setup);
    // Read afresh on a resume too, so certificates issued after it follow the profile as it stands
    // now.
    const LaboratoryProfile profile = readLaboratoryProfile(request.write.profilePath);
    const GeneratorSettings generatorSettings = generatorFor(request);
    // With --reference the given port is used together with the file. Without it, a missing
    // section gives default settings, whose port the next test finds empty.
    ReferenceSettings referenceSettings =
        request.referencePort
            ? referenceSettingsFrom(request.settingsFile, devicePathFor(*request.referencePort))
            : referenceSettingsFrom(request.settingsFile).value_or(ReferenceSettings{});
    if (referenceSettings.port.empty())
        throw std::runtime_error("kaldra-cli: no reference instrument: name its port with "
                                 "--reference, or set [ReferenceInstrument] Port=");

    std::vector<std::string> ports;
    // The recorded places give both the ports and their order, so places[i] here is place i of the
    // run. The plan file is not read, and planPath is empty in this case.
    if (resumed)
        for (const RunPlace& place : resumed->setup.places) ports.push_back(place.port);
    else
        ports = readPorts(*request.planPath);
    // Held by pointer so that a Place does not move when the vector grows: its session works with
    // its own messages stream, and the run later keeps pointers to the sessions.
    std::vector<std::unique_ptr<Place>> places;
    for (const std::string& port : ports)
        places.push_back(std::make_unique<Place>(port, request.write.timing));
    // An ordinary sleep, because the stop signal is set up only after linking; StoppablePause is
    // not there yet.
    const auto waitCutOffSilence = [&] {
        io.err << "Waiting " << CUT_OFF_WRITE_SILENCE_MS / 1000
               << " s: a write may have been cut off, and until then its transmitter stores "
                  "what it receives as calibration data."
               << std::endl;
        std::this_thread::sleep_for(std::chrono::milliseconds(CUT_OFF_WRITE_SILENCE_MS));
    };
    // Has to come before linkAll: linking sends bytes, and a transmitter still in a cut off write
    // would store them as calibration data.
    if (resumed && mayHoldCutOffWrite(*resumed)) waitCutOffSilence();
    io.err << "Linking " << places.size()
           << (places.size() == 1 ? " transmitter..." : " transmitters...") << std::endl;
    linkAll(places);
    // A transmitter cut off in the middle of a long reply may still be
    // sending it: one more silence, and the places not linked are asked again.
    const bool allLinked = std::all_of(places.begin(), places.end(),
                                       [](const auto& place) { return place->linked; });
    // A new run goes on without the places that did not link. A resumed run has them in its state
    // already, so they get this second chance; the linked ones are left alone by linkAll.
    if (resumed && !allLinked) {
        waitCutOffSilence();
        linkAll(places);
    }

    // stop and control are declared before the clock that refers to them, and so are destroyed
    // after it.
    const StopSignal stop;
    RunControl control;
    StoppablePause clock(stop, control);
    // Declared before the instrument that talks through it, so it is destroyed after it. The
    // generator and its port below follow the same order.
    const std::unique_ptr<SerialDevice> referencePort = systemSerialDevice();
    ReferenceInstrument reference(*referencePort, clock, referenceSettings);
    if (!reference.open())
        throw std::runtime_error("kaldra-cli: cannot open the reference instrument on " +
                                 referenceSettings.port);
    const std::unique_ptr<SerialDevice> generatorPort = systemSerialDevice();
    Generator generator(*generatorPort, clock, generatorSettings);
    // A generator set by hand has no port to open; its points go to askOperator instead.
    if (generatorSettings.kind == GeneratorKind::Command && !generator.open())
        throw std::runtime_error("kaldra-cli: cannot open the generator on " +
                                 generatorSettings.port);

    SilentObserver silent;
    // Gathers the plan's transmitters that do not take part, with the reason. One entry is enough
    // to make the exit code 1 at the end.
    std::vector<std::string> leftOut;
    RunState state;
    std::vector<TransmitterSession*> sessions;
    if (resumed) {
        // The recorded state is moved out, so nothing below may read resumed. Its ports and setup
        // were taken earlier.
        state = std::move(*resumed);
        // Places that did not link are included, since sessions[i] has to belong to place i of the
        // state.
        for (auto& place : places) sessions.push_back(&place->session.transmitter());
    } else {
        // linkedPorts and linked run in parallel: the same index means the same transmitter.
        std::vector<std::string> linkedPorts;
        std::vector<TransmitterSession*> linked;
        for (auto& place : places) {
            if (!place->linked) {
                leftOut.push_back(place->port + ": " + place->failure);
                continue;
            }
            linkedPorts.push_back(place->port);
            linked.push_back(&place->session.transmitter());
        }
        setup.places.clear();
        std::optional<StartedRun> started =
            startCalibrationRun(setup, linkedPorts, linked, *store, silent, leftOut);
        // Printed before the test for a started run, so the reasons are seen even when no
        // transmitter could join.
        for (const std::string& line : leftOut) io.out << line << std::endl;
        if (!started) {
            io.err << "kaldra-cli: no transmitter of the plan could join the run\n";
            return 1;
        }
        state = std::move(started->state);
        // The sessions are taken from the same result as the state, not from linked, as the start
        // may have left out some of the linked ones.
        sessions = std::move(started->sessions);
    }
    // Tells the run's number at the outset, because --resume needs it if the process is cut off
    // later.
    io.out << "Run " << state.runId << ": " << state.setup.procedure.name << ", "
           << state.placeCount() << (state.placeCount() == 1 ? " transmitter" : " transmitters")
           << std::endl;

    PrintingObserver observer(io, clock);
    // The members are given by position, so their order has to follow RunServices. Most of the
    // functions refer to locals of runStation, which is sound because run.run() returns before
    // those locals go. The store opener holds its own copy of the records option.
    RunServices services{
        reference,
        [&](double dewPointC) {
            if (generatorSettings.kind == GeneratorKind::Manual) return askOperator(dewPointC, io);
            return generator.setDewPoint(dewPointC);
        },
        clock,
        [records = request.write.records] { return openRecordsStore(records); },
        [&](RecordsStore& runStore, const RunState& runState, int place) {
            const RunPlace& of = runState.setup.places[static_cast<std::size_t>(place)];
            // The certificate is issued first, since the file's name comes from it, and its PDF is
            // written afterwards.
            const IssuedCertificate issued = issueRunCertificate(
                runStore, runState, place, profile,
                deviceTypeName(of.deviceType).value_or("Unknown Device"), '.');
            const std::string path = certificatePath(request, issued.fileName);
            replaceFileContents(path, issued.pdf.toStdString());
            // Without a number, 0 and an empty text stand in its place. The path goes in with its
            // folder, so the closing lines can say where the file is.
            return RunCertificate{place, issued.number ? issued.number->recordId : 0,
                                  issued.number ? issued.number->number.toStdString() : "",
                                  path};
        },
        [&silent](int) -> ExchangeObserver& { return silent; }};
    // The run works on this very state: the lines below read the certificates and failures from
    // it.
    CalibrationRun run(state, sessions, services, observer, control);
    const RunOutcome outcome = run.run();
    reference.close();
    generator.close();
    for (auto& place : places) place->session.closePort();

    // A transmitter left out at the start has no place in the state, so the loop below would miss
    // it; it is counted here.
    bool everyCertificate = leftOut.empty();
    for (int place = 0; place < state.placeCount(); ++place) {
        const RunPlace& of = state.setup.places[static_cast<std::size_t>(place)];
        io.out << of.port << ": serial number " << of.serialNumber << ", ";
        // A certificate is looked for first, then a failure. A place with neither belongs to a run
        // that stopped before reaching its end.
        if (const RunCertificate* certificate = state.certificateOf(place))
            io.out << "certificate " << certificate->number << " in " << certificate->fileName;
        else if (const RunFailure* failure = state.failureOf(place))
            io.out << "left out: " << failure->reason;
        else
            io.out << "no certificate yet";
        io.out << std::endl;
        everyCertificate = everyCertificate && state.certificateOf(place) != nullptr;
    }
    if (outcome.end != RunEnd::Completed) {
        io.err << "kaldra-cli: " << outcome.text << '\n';
        // A run that was aborted gets no hint to go on. Any other unfinished end gets the command
        // to type, with the run's number and the laboratory's.
        if (outcome.end != RunEnd::Aborted)
            io.err << "kaldra-cli run --resume " << state.runId << " --lab "
                   << request.write.laboratoryText << " continues it.\n";
        return 1;
    }
    // A completed run can still hold places that failed, so completion alone does not give 0.
    return everyCertificate ? 0 : 1;
}

}  // namespace

// takeWriteDetails takes its options first and hands back the rest, which parseCommandOptions then
// checks against the list here. Mistakes in the options are raised under withUsage, while failures
// of the run itself are dealt with by reportingErrors inside it.
int runCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, RUN_USAGE, [&] {
        RunRequest request;
        const Arguments rest = takeWriteDetails(args, request.write);
        const CommandOptions options = parseCommandOptions(
            rest,
            {"--lab", "--login-table", "--records", "--plan", "--resume", "--generator",
             "--reference", "--certificates", "--settings"},
            {FIXED_TIMING_OPTION});
        // The number is checked and turned back into text, so the hint that continues a run shows
        // it in plain form.
        request.write.laboratoryText =
            std::to_string(laboratoryNumber(requiredValue(options, "--lab")));
        request.write.records = options.value("--records");
        request.write.loginTable =
            options.value("--login-table")
                .value_or(QFile::encodeName(installationFiles().loginTable).toStdString());
        // The recorded run already fixes procedure and plan, so an operand or --plan beside
        // --resume is refused rather than ignored. Run numbers start at 1.
        if (const auto resume = options.value("--resume")) {
            expectOperands(options, {});
            if (options.value("--plan")) throw UsageError("--plan does not go with --resume");
            request.resumeRun = wholeNumber(*resume, "--resume", 1,
                                            std::numeric_limits<std::int64_t>::max());
        } else {
            // Has to come before front(), which needs at least one operand.
            expectOperands(options, {"PROCEDURE"});
            request.procedurePath = options.operands.front();
            request.planPath = requiredValue(options, "--plan");
        }
        request.generatorPort = options.value("--generator");
        request.referencePort = options.value("--reference");
        request.certificateFolder = options.value("--certificates").value_or(".");
        request.settingsFile = options.value("--settings")
                                   ? QFile::decodeName(options.value("--settings")->c_str())
                                   : installationFiles().settingsFile;
        return reportingErrors(io, [&] {
            request.write.timing = exchangeTiming(options.flag(FIXED_TIMING_OPTION));
            return runStation(request, io);
        });
    });
}

}  // namespace kaldra::cli
