// kaldra-cli write-batch and identify --all: a calibration station with one
// Interface per transmitter, all written at the same time after one login.

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "calibration/bounded_file_reading.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/laboratory_login.h"
#include "cli/records_access.h"
#include "cli/stop_signal.h"
#include "cli/write_support.h"
#include "platform/calibration_date.h"
#include "platform/installation_files.h"
#include "serial/port_listing.h"
#include "transmitter/transmitter_command.h"
#include "workflow/station.h"

namespace kaldra::cli {

namespace {

// Only --lab, --login-table, --records and --fixed-timing are parsed by writeBatchCommand itself.
// The other options named here are taken off the arguments before that by takeWriteDetails.
const std::string WRITE_BATCH_USAGE = std::string(
    "usage: kaldra-cli write-batch PLAN --lab N [--login-table FILE] [--records STORE]\n"
    "                              [--customer TEXT] [--order TEXT] [--operator NAME]\n"
    "                              [--profile FILE] [--allow-overdue-reference]\n"
    "                              [--force] [--fixed-timing]\n"
    "  Writes several transmitters at once, each behind its own Interface, after one\n"
    "  login. PLAN is a text file with one line per transmitter: its port, a tab, and\n"
    "  its calibration text file (a relative name is taken from PLAN's folder); empty\n"
    "  lines and lines starting with # are skipped. Each write is a whole write of its\n"
    "  own: the calibration found is read and recorded first, then the table's model is\n"
    "  written and verified. One transmitter failing never stops the others.\n"
    "  One line per transmitter on standard output: its port, serial number, record and\n"
    "  outcome. Exit 0 only when every write verified.\n"
    "  The other options are those of kaldra-cli write; --force lets every table of the\n"
    "  plan be written despite its doubts.\n")
    + FIXED_TIMING_HELP + RECORDS_OPTION_HELP;

// The ports are plain operands, so none at all is a valid call.
const std::string IDENTIFY_ALL_USAGE = std::string(
    "usage: kaldra-cli identify --all [PORT...] [--fixed-timing]\n"
    "  Asks every port at once for an Interface and lists each that answers with the\n"
    "  transmitter linked behind it. Without PORTs, every USB serial port the system\n"
    "  lists is asked. Exit 0 when at least one Interface answered.\n")
    + FIXED_TIMING_HELP;

// At most this many ports are asked at the same time: the fallback list
// names 255 ports, most of which do not exist.
constexpr std::size_t PORTS_ASKED_AT_ONCE = 16;


// --- the plan --------------------------------------------------------------

struct PlannedWrite {
    int line = 0;
    // The text before the tab as it stands, spaces included; it also opens the transmitter's line
    // in the report.
    std::string port;
    // Already resolved against the plan's folder, so it can be opened as it is.
    std::string tablePath;
    Calibration calibration;
};

std::runtime_error planError(const std::string& plan, int line, const std::string& what) {
    return std::runtime_error("kaldra-cli: " + plan + " line " + std::to_string(line) + ": " +
                              what);
}

// Makes a plan independent of the folder the command is started in: "a.txt" in "jobs/plan.txt"
// becomes "jobs/a.txt". For a plan named without a folder, path() gives ".", the current one. An
// absolute name is returned unchanged.
std::string tablePathFrom(const std::string& plan, const std::string& table) {
    if (QFileInfo(QFile::decodeName(table.c_str())).isAbsolute()) return table;
    const QString folder = QFileInfo(QFile::decodeName(plan.c_str())).path();
    return QFile::encodeName(QDir(folder).filePath(QFile::decodeName(table.c_str())))
        .toStdString();
}

// Each line "PORT<TAB>TABLE"; every table is read and must make a model and,
// unless forced, raise no doubts, so that a mistake in the plan stops the
// batch before anything is sent.
std::vector<PlannedWrite> readPlan(const std::string& plan, bool force, std::ostream& err) {
    std::istringstream text(readFileContents(plan, PLAN_FILE_BOUND));
    std::vector<PlannedWrite> writes;
    std::map<std::string, int> portLines;
    std::string line;
    // Skipped lines are counted too, so the messages name the line as an editor shows it.
    for (int number = 1; std::getline(text, line); ++number) {
        // The table's name is the last thing on the line, so a \r left from a Windows line end
        // would become part of it and the file would not be found.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Nothing is trimmed here: a # counts in the first column only, and a line of spaces goes
        // on to the next test and is refused.
        if (line.empty() || line.front() == '#') continue;
        const std::size_t tab = line.find('\t');
        // Asks for exactly one tab with text on both sides. "COM3\ta.txt" has its tab at 4 and
        // passes; a tab at 0 means no port, a tab at the end means no table, and a second tab is
        // refused rather than taken as part of a name.
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size() ||
            line.find('\t', tab + 1) != std::string::npos)
            throw planError(plan, number, "not PORT<TAB>TABLE");
        PlannedWrite write{number, line.substr(0, tab), tablePathFrom(plan, line.substr(tab + 1)),
                           {}};
        // emplace leaves an existing entry alone and returns it, so earlier->second is the line
        // that named the port first. The comparison is of text; keepOneWritePerTransmitter deals
        // with one port in two spellings.
        const auto [earlier, added] = portLines.emplace(write.port, number);
        if (!added)
            throw planError(plan, number,
                            "port " + write.port + " is already on line " +
                                std::to_string(earlier->second));
        write.calibration = calibrationFromFile(write.tablePath, err);
        // --force does not help here: without a model there is nothing to write.
        if (!write.calibration.makesModel)
            throw planError(plan, number, write.tablePath + ": " + lines(NOT_ENOUGH_DATA_TEXT));
        const std::string doubts = write.calibration.doubtsMessage();
        // With --force the doubts are passed over without a word at this point, and the table
        // stays in the batch.
        if (!doubts.empty() && !force)
            throw planError(plan, number,
                            write.tablePath + ": " + lines(doubts) + "\nNothing was sent; " +
                                FORCE_OPTION + " writes it all the same.");
        writes.push_back(std::move(write));
    }
    if (writes.empty()) throw std::runtime_error("kaldra-cli: " + plan + " names no transmitter");
    return writes;
}

// --- the station -----------------------------------------------------------

// One transmitter of the batch: its Interface, what it said, and how its
// write ended. What its exchanges tell goes into `messages`, shown with its
// line once all have ended, so the transmitters' texts never mix.
struct Place {
    // planned stays a reference into the vector that readPlan returned, so that vector must
    // outlive the places and must not be changed meanwhile. session is handed messages during
    // construction, so messages has to stay declared before it.
    Place(const PlannedWrite& planned, WaitTiming timing)
        : planned(planned), session(messages, timing, false) {}

    const PlannedWrite& planned;
    std::ostringstream messages;
    DeviceSession session;
    // Also cleared for transmitters that answer on several ports, which is what keeps writeLinked
    // away from them.
    bool linked = false;
    IdentityRecord identity;
    // Empty when no write was tried. outcomeText and reportPlace tell a place that was skipped
    // from one whose write failed by this.
    std::optional<StationResult> result;
};

// Each job fills its own Place, so no lock is needed. What follows reads linked and identity at
// once and depends on runAtOnce returning only when all jobs have ended.
void linkAll(std::vector<std::unique_ptr<Place>>& places) {
    std::vector<std::function<void()>> jobs;
    for (auto& place : places)
        jobs.emplace_back([&place = *place] {
            const FoundTransmitter found = findTransmitter(
                place.session.transmitter(), place.planned.port, place.session.progress());
            // Ends an unfinished progress line, so the failure text below starts on a line of its
            // own. lastMessage depends on that, as it takes the last line whole.
            place.session.progress().endLine();
            place.linked = found.linked();
            place.identity = found.identity;
            if (!place.linked) place.messages << "kaldra-cli: " << found.failureText << '\n';
        });
    runAtOnce(jobs);
}

// Two ports that reach one transmitter (one port named twice, in two
// spellings) would have two tables written into it at once: neither is.
void keepOneWritePerTransmitter(std::vector<std::unique_ptr<Place>>& places) {
    // One entry per place, empty for those not linked, so the indexes that come back fit places.
    std::vector<std::optional<std::int32_t>> serials;
    for (const auto& place : places)
        serials.push_back(place->linked ? std::optional(place->identity.serialNumber())
                                        : std::nullopt);
    for (const auto& [serial, shared] : transmittersOnSeveralPorts(serials))
        for (std::size_t i : shared) {
            Place& place = *places[i];
            // Written last into messages, so lastMessage finds it and the place's line gives it as
            // the reason.
            place.messages << "kaldra-cli: serial number " << serial
                           << " answers on more than one port of the plan; nothing was written\n";
            // This takes the place out of writeLinked. It also keeps the serial number off the
            // start of the place's line, where it stands for a linked transmitter.
            place.linked = false;
            place.session.closePort();
        }
}

// linked and writes grow together, so results[i] belongs to linked[i]. Places that are not linked
// keep an empty result.
void writeLinked(std::vector<std::unique_ptr<Place>>& places, const WriteRequest& request,
                 std::uint16_t laboratory, const StopSignal& stop) {
    std::vector<Place*> linked;
    std::vector<StationWrite> writes;
    // Taken once for the batch, so all its writes carry the same date even around midnight.
    const QDate today = QDate::currentDate();
    for (auto& place : places) {
        if (!place->linked) continue;
        const Calibration& calibration = place->planned.calibration;
        linked.push_back(place.get());
        // Each write gets a function that opens a store for it, not the store runBatch holds,
        // because the writes run at the same time. stop is taken by reference, so a Ctrl-C during
        // the batch is seen by each write that asks.
        writes.push_back({place->session.transmitter(),
                          place->session.progress(),
                          {calibration, laboratory, today, request.details, request.force},
                          [records = request.records] { return openRecordsStore(records); },
                          [&stop] { return stop.requested(); }});
    }
    // The writes refer to the places, to request and to stop, so all of them have to be finished
    // when this returns.
    const std::vector<StationResult> results = writeAll(writes);
    for (std::size_t i = 0; i < linked.size(); ++i) linked[i]->result = results[i];
}

// --- telling how each ended ------------------------------------------------

// The last thing a place's exchanges said: why it was not linked.
std::string lastMessage(const Place& place) {
    // Keeps the last line that is not empty; a place that said nothing gives an empty text.
    std::istringstream in(place.messages.str());
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    constexpr std::string_view PREFIX = "kaldra-cli: ";
    // The text goes in the middle of a line, after "nothing written: ", where the program's name
    // would be out of place: "kaldra-cli: no answer" becomes "no answer".
    if (last.starts_with(PREFIX)) last.erase(0, PREFIX.size());
    return last;
}

// Gives a single line for standard output, and the order of the tests matters. No result means
// nothing was tried, and a fault is told before the report is looked at. What is left after the
// verified and the interrupted writes is told by the first line of the report's text.
std::string outcomeText(const Place& place) {
    if (!place.result) return "nothing written: " + lastMessage(place);
    if (place.result->fault) return *place.result->fault;
    const WriteReport& report = place.result->report;
    if (report.verified()) return "Verification O.K.";
    if (report.status == WriteStatus::Interrupted) return "interrupted; device not programmed";
    std::string text = lines(report.text);
    // Without a line break find gives npos, and substr then returns the whole text.
    return text.substr(0, text.find('\n'));
}

// Lines of text, each indented, so they read as belonging to the line above.
std::string indented(const std::string& text) {
    // Empty lines are dropped and each line kept ends with \n, so an empty text gives an empty
    // result and prints nothing.
    std::string out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out += "  " + line + '\n';
    return out;
}

// Speaks only of writes that have a record: without a record there is no outcome that could be
// missing from the store. It covers an outcome that waits as well as one that is lost.
bool outcomeNotInStore(const Place& place) {
    return place.result && !place.result->fault && place.result->report.record &&
           place.result->report.outcomeKept != OutcomeKept::Stored;
}

// The place's line on standard output; what its exchanges said, and what the
// operator can do next, on standard error. True when its write verified and
// its outcome is kept.
bool reportPlace(Place& place, const std::string& laboratory, Streams io) {
    // The port is dealt with before messages is read below, so that anything said while doing it
    // is still included in the details.
    const bool lostPort = place.result && place.result->report.status == WriteStatus::InterfaceLost;
    if (lostPort)
        place.session.reportInterfaceLost();
    else
        place.session.closePort();
    // Builds the line from the parts that are known: the serial number for a linked place, the
    // record where the write made one, and the outcome at the end in each case.
    io.out << place.planned.port << ": ";
    if (place.linked) io.out << "serial number " << place.identity.serialNumber() << ", ";
    if (place.result && place.result->report.record)
        io.out << "record " << place.result->report.record->id << ", ";
    io.out << outcomeText(place) << std::endl;

    std::ostringstream details;
    details << place.messages.str();
    // Stays false for a place that was not linked or whose write ended in a fault, so either one
    // makes the whole batch exit with 1.
    bool kept = false;
    if (place.result && !place.result->fault) {
        const WriteReport& report = place.result->report;
        // An empty input, so that nothing in reportWriteResult can wait for an answer from the
        // operator. Both output streams lead into details, to be indented and shown under the
        // place's line.
        std::istringstream noInput;
        // An outcome that is only waiting still counts as kept; one that is lost turns a verified
        // write into a failure for the exit code.
        kept = reportWriteResult(report, {noInput, details, details}) == 0 &&
               report.outcomeKept != OutcomeKept::Lost;
        if (report.outcomeNotRecorded) details << lines(*report.outcomeNotRecorded) << '\n';
        // The record is dereferenced without a test, so restorePossible() must be true only where
        // there is one.
        if (report.restorePossible())
            details << "kaldra-cli restore " << report.record->id << " --lab " << laboratory
                    << " --port " << place.planned.port
                    << " writes back the calibration it had before.\n";
    }
    // The first line of the write's text is already on the place's line.
    std::string said = details.str();
    // Removes the repeated line only at the very beginning. If the exchanges said something before
    // it, the text is shown whole.
    if (place.result && !place.result->verified()) {
        const std::string first = outcomeText(place) + '\n';
        if (said.starts_with(first)) said.erase(0, first.size());
    }
    // A verified write's status texts say nothing the line does not; where
    // its outcome waits, when not in the store, they do.
    if (!kept)
        io.err << indented(said) << std::flush;
    else if (outcomeNotInStore(place) && place.result->report.outcomeNotRecorded)
        io.err << indented(lines(*place.result->report.outcomeNotRecorded)) << std::flush;
    return kept;
}

// The store holds every write's record but, when it could not be reached at
// the end of a write, not that write's outcome: it waits in the journal (or
// was lost), as each place's lines above say.
std::string recordedInText(const std::vector<std::unique_ptr<Place>>& places,
                           const RecordsStore& store) {
    // Names the ports as the plan spells them, so the reader can find their lines above.
    std::vector<std::string> ports;
    for (const auto& place : places)
        if (outcomeNotInStore(*place)) ports.push_back(place->planned.port);
    std::string text = "Recorded in " + store.displayName().toStdString();
    if (ports.empty()) return text + ".\n";
    text +=
        ports.size() == 1 ? "; the outcome of the write on " : "; the outcomes of the writes on ";
    // Joins the names as in a sentence. With three ports, i = 1 puts ", " in front and i = 2,
    // where i + 1 equals the size, puts " and ": "A, B and C". With two it is "A and B".
    for (std::size_t i = 0; i < ports.size(); ++i)
        text += (i == 0 ? "" : i + 1 == ports.size() ? " and " : ", ") + ports[i];
    return text + (ports.size() == 1 ? " is" : " are") + " not in it (see above).\n";
}

// The whole plan is read and judged first, then come the conditions, the store and the login, and
// only then is a transmitter asked anything. A refusal at any of these stages leaves all of them
// untouched.
int runBatch(WriteRequest request, const std::string& plan, Streams io) {
    const std::vector<PlannedWrite> planned = readPlan(plan, request.force, io.err);
    if (!takeConditions(request, io)) return 1;
    // No store, no write: found out before the password is asked for.
    const std::unique_ptr<RecordsStore> store = openRecordsStore(request.records);
    const LoginOutcome login = recordedLogin(request, *store, io);
    if (!login.accepted) return 1;

    // Set up after the password prompt and before linking. linkAll does not look at it: a stop
    // asked for during linking takes effect once the writes ask for it.
    const StopSignal stop;
    // Each Place refers to its entry in planned, which is const and so cannot move its entries.
    std::vector<std::unique_ptr<Place>> places;
    for (const PlannedWrite& write : planned)
        places.push_back(std::make_unique<Place>(write, request.timing));
    io.err << "Linking " << places.size()
           << (places.size() == 1 ? " transmitter..." : " transmitters...") << std::endl;
    linkAll(places);
    // Has to stand between the two steps: it needs the serial numbers that linking found, and it
    // must take places out before writeLinked collects them.
    keepOneWritePerTransmitter(places);
    io.err << "Writing..." << std::endl;
    writeLinked(places, request, login.laboratory, stop);

    bool allVerified = true;
    // reportPlace stands on the left of && so that it is called for each place. The other way
    // round, the first failure would keep the remaining places from being reported and their ports
    // from being closed.
    for (auto& place : places)
        allVerified = reportPlace(*place, request.laboratoryText, io) && allVerified;
    io.err << recordedInText(places, *store);
    return allVerified ? 0 : 1;
}

// --- identify --all --------------------------------------------------------

// The ports to ask: those named, else those the system lists, else the
// platform's usual names.
std::vector<std::string> portsToAsk(const std::vector<std::string>& named) {
    // Ports named on the command line are taken as they are, and the system is not asked. A
    // listing that succeeds is used whatever it holds; the fallback is for one that fails.
    if (!named.empty()) return named;
    std::vector<std::string> listed;
    if (listComPorts(listed)) return listed;
    return fallbackPorts();
}

// One per port, filled by a single job and printed after all have ended.
struct Answer {
    std::ostringstream messages;
    // May be true while linked is false: the Interface answers, but no transmitter behind it does.
    bool interfaceAnswered = false;
    bool linked = false;
    // The port is held by another program, perhaps a window with the
    // Interface open: worth telling, unlike a port where nothing answers.
    std::optional<std::string> inUse;
    IdentityRecord identity;
};

// The session lasts for this call only, so whatever is to be told later is copied into answer,
// which outlives it. That includes the question whether the port was in use, which has to be asked
// while the session is still there.
void askPort(const std::string& port, WaitTiming timing, Answer& answer) {
    DeviceSession session(answer.messages, timing, false);
    const FoundTransmitter found =
        findTransmitter(session.transmitter(), port, session.progress());
    answer.interfaceAnswered = found.interfaceAnswered;
    answer.linked = found.linked();
    if (session.transmitter().portInUse()) answer.inUse = found.failureText;
    answer.identity = found.identity;
    // A port where nothing answers leaves no failure text, which keeps a long list of silent ports
    // quiet. identifyAll shows messages in this same case, under the Interface's line.
    if (answer.interfaceAnswered && !answer.linked) answer.messages << found.failureText << '\n';
}

// Codes that have no name or date are replaced by a text, so a transmitter with odd contents is
// still listed.
std::string identityLine(const IdentityRecord& identity) {
    std::ostringstream line;
    line << deviceTypeName(identity.deviceType()).value_or("Unknown Device") << ", serial number "
         << identity.serialNumber() << ", last calibration "
         << isoDateOfDayCount(identity.lastCalibrationDate()).value_or("unknown")
         << " by laboratory " << identity.lastCalibrationLaboratory();
    return line.str();
}

int identifyAll(const std::vector<std::string>& named, WaitTiming timing, Streams io) {
    const std::vector<std::string> ports = portsToAsk(named);
    // Sized once and not changed again, so the jobs can hold references to their entries. The
    // results are printed in the order of the ports, whichever answered first.
    std::vector<Answer> answers(ports.size());
    // Goes through the ports in groups, each begun when the one before has ended. 255 ports make
    // 16 rounds: 15 of 16 ports and a last one of 15, where std::min keeps the index within the
    // list.
    for (std::size_t first = 0; first < ports.size(); first += PORTS_ASKED_AT_ONCE) {
        std::vector<std::function<void()>> jobs;
        for (std::size_t i = first; i < std::min(ports.size(), first + PORTS_ASKED_AT_ONCE); ++i)
            jobs.emplace_back([&, i] { askPort(ports[i], timing, answers[i]); });
        runAtOnce(jobs);
    }
    // Counts Interfaces, not transmitters: one without a transmitter behind it is enough for exit
    // code 0.
    int interfaces = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const Answer& answer = answers[i];
        // Told before the test below, which would otherwise skip the port without a word.
        if (answer.inUse) io.err << "kaldra-cli: " << *answer.inUse << '\n';
        if (!answer.interfaceAnswered) continue;
        ++interfaces;
        io.out << ports[i] << ": ";
        if (answer.linked)
            io.out << identityLine(answer.identity) << '\n';
        else
            io.out << "Interface without a transmitter\n" << indented(answer.messages.str());
    }
    io.out << std::flush;
    if (interfaces == 0) {
        io.err << "kaldra-cli: No response from Interface on any of " << ports.size()
               << (ports.size() == 1 ? " port\n" : " ports\n");
        return 1;
    }
    return 0;
}

}  // namespace

// Mistakes in the options are raised under withUsage, while what goes wrong during the batch is
// dealt with by reportingErrors inside it. The operand count is checked before front() is used,
// which needs a PLAN to be there.
int writeBatchCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, WRITE_BATCH_USAGE, [&] {
        WriteRequest request;
        const Arguments rest = takeWriteDetails(args, request);
        const CommandOptions options = parseCommandOptions(
            rest, {"--lab", "--login-table", "--records"}, {FIXED_TIMING_OPTION});
        request.laboratoryText = std::to_string(laboratoryNumber(requiredValue(options, "--lab")));
        expectOperands(options, {"PLAN"});
        request.records = options.value("--records");
        request.loginTable =
            options.value("--login-table")
                .value_or(QFile::encodeName(installationFiles().loginTable).toStdString());
        return reportingErrors(io, [&] {
            // Worked out inside reportingErrors, so an error from it is reported as a failure of
            // the command.
            request.timing = exchangeTiming(options.flag(FIXED_TIMING_OPTION));
            return runBatch(request, options.operands.front(), io);
        });
    });
}

// Needs neither login nor records store, as it only reads. The operands go straight on as the
// ports to ask, in the order given.
int identifyAllCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, IDENTIFY_ALL_USAGE, [&] {
        const CommandOptions options =
            parseCommandOptions(args, {}, {"--all", FIXED_TIMING_OPTION});
        // --all is parsed as a flag, which may be absent, so its presence has to be tested here.
        if (!options.flag("--all")) throw UsageError("--all missing");
        return reportingErrors(io, [&] {
            return identifyAll(options.operands, exchangeTiming(options.flag(FIXED_TIMING_OPTION)),
                               io);
        });
    });
}

}  // namespace kaldra::cli
