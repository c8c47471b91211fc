// kaldra-cli identify, read, write and measure: the window's transmitter
// operations without the window, over the same transmitter code.

#include <QDate>
#include <QFile>
#include <QString>
#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <utility>

#include "calibration/calibration_file.h"
#include "calibration/calibration_model.h"
#include "calibration/calibration_table.h"
#include "calibration/file_replacement.h"
#include "calibration/image_decoding.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/laboratory_login.h"
#include "cli/output_file.h"
#include "cli/password_prompt.h"
#include "cli/records_access.h"
#include "cli/stop_signal.h"
#include "cli/write_support.h"
#include "login/login_check.h"
#include "login/login_table_file.h"
#include "platform/calibration_date.h"
#include "platform/decimal_separator.h"
#include "platform/installation_files.h"
#include "platform/interface_settings_file.h"
#include "report/laboratory_profile.h"
#include "transmitter/transmitter_command.h"
#include "transmitter/transmitter_operations.h"
#include "workflow/measurement_run.h"
#include "workflow/transmitter_workflow.h"

namespace kaldra::cli {

namespace {

const std::string IDENTIFY_USAGE = std::string(
    "usage: kaldra-cli identify [--port ENTRY] [--fixed-timing]\n"
    "       kaldra-cli identify --all [PORT...] [--fixed-timing]\n"
    "  Links the transmitter and prints its type, serial number and last calibration.\n"
    "  --all         every Interface that answers, with its transmitter, one a line\n"
    "  --port ENTRY  the Interface's port (\"/dev/ttyUSB0\", \"ftdi_sio:/dev/ttyUSB0\");\n"
    "                without it the remembered port and then every USB serial port are tried\n")
    + FIXED_TIMING_HELP;

const std::string READ_USAGE = std::string(
    "usage: kaldra-cli read [--port ENTRY] [-o TABLE] [--image FILE] [--fixed-timing]\n"
    "                       [--records STORE]\n"
    "  Reads the transmitter's calibration and writes it as a calibration text file\n"
    "  (numbers in the user's locale, lines ending in CR LF).\n"
    "  --port ENTRY  the Interface's port; without it the port is searched for\n"
    "  -o TABLE      write the file to TABLE; without it, to standard output\n"
    "  --image FILE  also keep the 512 image bytes, raw, in FILE\n")
    + STANDARD_OUTPUT_HELP + FIXED_TIMING_HELP + "  The read is recorded in the records store.\n"
    + RECORDS_OPTION_HELP;

const std::string WRITE_USAGE = std::string(
    "usage: kaldra-cli write [--port ENTRY] [--login-table FILE] [--fixed-timing]\n"
    "                        [--records STORE] [--customer TEXT] [--order TEXT]\n"
    "                        [--operator NAME] [--profile FILE]\n"
    "                        [--allow-overdue-reference] [--force] --lab N TABLE\n"
    "  Programs the transmitter with the calibration text file TABLE (line 1 the sensor\n"
    "  ID) and verifies it by reading identity and image back. The calibration found on\n"
    "  the transmitter is read first and kept in the records store with the write; no\n"
    "  write starts unless that record is stored.\n"
    "  --lab N             the laboratory that calibrates, 0 to 19; its password is read\n"
    "                      from the terminal without echo, or as one line of standard input\n"
    "  --login-table FILE  the login table (default: the installation's, see kaldra-cli paths)\n"
    "  --port ENTRY        the Interface's port; without it the port is searched for\n"
    "  --customer TEXT, --order TEXT, --operator NAME\n"
    "                      for whom and by whom the calibration is made: kept with the\n"
    "                      write's record and stated on its certificate\n"
    "  --profile FILE      the laboratory profile (default: the installation's, see\n"
    "                      kaldra-cli paths): the reference standard, uncertainty and\n"
    "                      tolerance the write is made under, kept with its record\n"
    "  --allow-overdue-reference\n"
    "                      write even though the profile's reference standard is past its\n"
    "                      calibration due date; the record notes it\n")
    + FORCE_HELP + FIXED_TIMING_HELP + RECORDS_OPTION_HELP;

const std::string RESTORE_USAGE = std::string(
    "usage: kaldra-cli restore RECORD --lab N [--port ENTRY] [--login-table FILE]\n"
    "                       [--fixed-timing] [--records STORE]\n"
    "  Writes back the calibration that record RECORD found on the transmitter (identity\n"
    "  bytes 0 to 63 and image, unchanged), verifies it and records it as a restore. Only\n"
    "  to the transmitter with the record's serial number; the login is that of write.\n"
    "  --lab N             the laboratory that restores, 0 to 19; its password as for write\n"
    "  --login-table FILE  the login table (default: the installation's, see kaldra-cli paths)\n"
    "  --port ENTRY        the Interface's port; without it the port is searched for\n")
    + FIXED_TIMING_HELP + RECORDS_OPTION_HELP;

const std::string MEASURE_USAGE = std::string(
    "usage: kaldra-cli measure [--port ENTRY] [--count N] [--fixed-timing]\n"
    "  Measures the sensor's capacitance live: one reading in pF a line every 3 s, until\n"
    "  N readings were taken or the command is interrupted (Ctrl-C). The transmitter is\n"
    "  always switched back from measuring.\n"
    "  --port ENTRY  the Interface's port; without it the port is searched for\n")
    + FIXED_TIMING_HELP;

constexpr const char* NO_READING_TEXT = "No reply from the transmitter";

// Larger numbers are refused as bad usage: nine digits always fit an int.
constexpr std::int64_t MOST_COUNT = 999'999'999;

// --- arguments -------------------------------------------------------------

struct DeviceOptions {
    std::map<std::string, std::string> values;  // option name to value
    std::vector<std::string> operands;
    bool fixedTiming = false;

    // nullopt means the option was not given. The lookup uses find because operator[] would insert
    // an empty value and cannot be called on a const map.
    std::optional<std::string> value(const std::string& name) const {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
};

// Every option but --fixed-timing takes a value and may be given once;
// anything not starting with "-" is an operand. Throws UsageError.
DeviceOptions parseOptions(const Arguments& args, const std::set<std::string>& optionNames) {
    // optionNames holds the options that take a value, so the word after one of them is its value
    // and not an operand. FIXED_TIMING_OPTION is the one flag and is accepted by every command
    // that parses here.
    const CommandOptions parsed = parseCommandOptions(args, optionNames, {FIXED_TIMING_OPTION});
    DeviceOptions options;
    options.values = parsed.values;
    options.operands = parsed.operands;
    options.fixedTiming = parsed.flag(FIXED_TIMING_OPTION);
    return options;
}

// Names the first operand in the error: "identify a b" complains about "a".
void expectNoOperand(const DeviceOptions& options) {
    if (!options.operands.empty()) throw unexpectedWord(options.operands.front());
}

WaitTiming timingFor(const DeviceOptions& options) {
    return exchangeTiming(options.fixedTiming);
}


// --- identify --------------------------------------------------------------

void printIdentity(const IdentityRecord& identity, std::ostream& out) {
    // A device type without a name prints as "Unknown Device" and a day count that gives no date
    // as "unknown", so the output keeps its four lines either way. The final flush puts them ahead
    // of the warning that identify may print next on the error stream.
    out << "type: " << deviceTypeName(identity.deviceType()).value_or("Unknown Device") << '\n'
        << "serial number: " << identity.serialNumber() << '\n'
        << "last calibration laboratory: " << identity.lastCalibrationLaboratory() << '\n'
        << "last calibration date: "
        << isoDateOfDayCount(identity.lastCalibrationDate()).value_or("unknown") << '\n'
        << std::flush;
}

// A transmitter whose last write was cut off may hold part of a calibration;
// the records say so, when they can be read. Nothing is created to find out.
void warnOfCutOffWrite(const IdentityRecord& identity, const std::optional<std::string>& records,
                       std::ostream& err) {
    // Whatever goes wrong with the store is dropped here, because identify and read must work
    // without one. The lack of a warning is therefore no proof that the last write was completed.
    try {
        const std::unique_ptr<RecordsStore> store =
            openRecordsStore(records, RecordsAccess::Mode::ReadOnly);
        // Looked up by serial number, so the warning concerns the linked transmitter even when the
        // store holds records of others. The id printed is the RECORD operand that restore takes.
        if (const auto cutOff = cutOffLastWrite(*store, identity.serialNumber()))
            err << "warning: " << cutOffWriteText(*cutOff) << " kaldra-cli restore "
                << cutOff->source.id << " --lab N writes back the calibration it had.\n";
    } catch (const std::exception&) {
    }
}

// --- read ------------------------------------------------------------------

struct ReadOutputs {
    // Without a value the table goes to standard output.
    std::optional<std::string> table;
    // Without a value no image is written at all.
    std::optional<std::string> image;
};

// Decodes before writing anything, so an image that cannot be decoded throws while both outputs
// are still untouched. The table uses the user's decimal separator, as the usage text promises.
int saveReadCalibration(const CalibrationImage& image, const ReadOutputs& outputs, Streams io) {
    CalibrationTable table(userDecimalSeparator());
    const std::string sensorId = decodeImageIntoTable(image, table);
    // The string is built from a pair of iterators, so zero bytes within the image are kept and do
    // not end it early.
    if (outputs.image)
        writeOutput(*outputs.image, std::string(image.bytes().begin(), image.bytes().end()),
                    io.out);
    writeOutput(outputs.table.value_or(STANDARD_OUTPUT),
                savableCalibrationFileText(table, sensorId), io.out);
    return 0;
}

// The store is opened when the read is to be recorded; a store out of reach
// does not stop the read, it makes the command fail once the table is saved.
int readCalibration(const std::optional<std::string>& port, WaitTiming timing,
                    const ReadOutputs& outputs, const std::optional<std::string>& records,
                    Streams io) {
    // Comes before the port is opened, so a name that is refused here ends the command before the
    // transmitter is involved.
    checkRecordsName(records);
    std::unique_ptr<RecordsStore> store;
    ReadReport report;
    {
        // The session lives in its own block: its destructor closes the port before anything is
        // saved, so slow output does not hold the Interface. report and store are declared outside
        // because they are needed afterwards.
        DeviceSession session(io.err, timing);
        if (!session.openInterface(port) || !session.linkTransmitter()) return 1;
        // Opens a read-only store of its own and lets it go again before the read asks for the one
        // that records.
        warnOfCutOffWrite(session.identity(), records, io.err);
        report = session.transmitter().read(
            session.progress(),
            [&]() -> RecordsStore& {
                // Opened on the first call and kept, so further calls get the same store, and it
                // is still there for displayName() below.
                if (!store) store = openRecordsStore(records);
                return *store;
            },
            std::nullopt);
        // Handled inside the block because the report goes through the session, which first ends
        // its progress line.
        if (report.status == ReadStatus::InterfaceLost) {
            session.reportInterfaceLost();
            return 1;
        }
    }
    // Every other status than Loaded brings its own text, and nothing is saved: there is no
    // complete image to decode.
    if (report.status != ReadStatus::Loaded) {
        printError(io.err, lines(report.failureText));
        return 1;
    }
    // Only a warning: the calibration is still saved and the exit code does not change.
    if (report.rowBreakingOrder)
        io.err << "warning: " << lines(rowBreakingOrderText(*report.rowBreakingOrder)) << '\n';
    // A record id can only come from a store opened through the callback above, so store is set in
    // this branch. The other branch relies on the read to fill notRecordedText whenever it gives
    // no id.
    if (report.recordId)
        io.err << "Recorded as record " << *report.recordId << " in "
               << store->displayName().toStdString() << ".\n";
    else
        printError(io.err, lines(*report.notRecordedText));
    // The read happened: its table is saved even when it is not recorded.
    const int saved = saveReadCalibration(report.image, outputs, io);
    // With the table saved but no record made, the result is still 1, so a script notices that the
    // record is lacking. An exception while saving also ends as 1, through reportingErrors.
    return report.recordId ? saved : 1;
}

// --- write -----------------------------------------------------------------

RecordsOnDemand recordsIn(RecordsStore& store) {
    // Fits a store that is already open to the on-demand form the transmitter code takes. The
    // function returned holds a reference, so the store must outlive it.
    return [&store]() -> RecordsStore& { return store; };
}

// Asks the signal anew at each call, so a stop that comes during the operation is seen. It refers
// to stop, which must outlive the function returned.
std::function<bool()> stopAsked(const StopSignal& stop) {
    return [&stop] { return stop.requested(); };
}

int programTransmitter(const WriteRequest& request, std::uint16_t laboratory,
                       const Calibration& calibration, RecordsStore& store, Streams io) {
    // Made before the port is opened and kept until the report is done, so a stop asked for while
    // the port is searched for or linked is known when the write first asks.
    const StopSignal stop;
    DeviceSession session(io.err, request.timing);
    // The session has already printed why it failed, so the exit code is all that is left to give.
    if (!session.openInterface(request.port) || !session.linkTransmitter()) return 1;
    // The date is the computer's local date at this moment, after password and linking, not that
    // of the command's start. force travels on with the request, because the transmitter code is
    // given it as well as the table check earlier.
    const WriteReport report = session.transmitter().write(
        session.progress(), recordsIn(store),
        {calibration, laboratory, QDate::currentDate(), request.details, request.force},
        stopAsked(stop));
    // Called while the session is still alive, since reporting uses it together with the store.
    return reportWrite(report, session, store, io);
}

// Goes from table to conditions, store, password and only then the port. Each step returns or
// throws on failure, so a write refused early never reaches the transmitter. Keep the port last
// when adding a step.
int writeCalibrationTable(WriteRequest request, Streams io) {
    // A table that will not be written is found out before anything else.
    const Calibration calibration = calibrationFromFile(request.tablePath, io.err);
    if (!tableMayBeWritten(calibration, request.force, io)) return 1;
    if (!takeConditions(request, io)) return 1;
    // No store, no write: found out before the password is asked for.
    const std::unique_ptr<RecordsStore> store = openRecordsStore(request.records);
    // Needs the open store, which it is handed along with the request. The laboratory used from
    // here on is the one in the outcome, not the text in the request.
    const LoginOutcome login = recordedLogin(request, *store, io);
    if (!login.accepted) return 1;
    return programTransmitter(request, login.laboratory, calibration, *store, io);
}

// --- restore ---------------------------------------------------------------

int restoreToTransmitter(const WriteRequest& request, const CalibrationRecord& source,
                         std::uint16_t laboratory, RecordsStore& store, Streams io) {
    // Must outlive the restore call below, because stopAsked keeps a reference to it.
    const StopSignal stop;
    DeviceSession session(io.err, request.timing);
    if (!session.openInterface(request.port) || !session.linkTransmitter()) return 1;
    // Takes the whole source record rather than a calibration from a file. Unlike write it is
    // passed no date, details or force.
    const WriteReport report = session.transmitter().restore(
        session.progress(), recordsIn(store), source, laboratory, stopAsked(stop));
    return reportWrite(report, session, store, io);
}

int restoreRecord(const WriteRequest& request, Streams io) {
    // A restore needs the record it writes back: a store that is not there
    // is not made for it.
    const std::unique_ptr<RecordsStore> store =
        openRecordsStore(request.records, RecordsAccess::Mode::ReadWrite, MissingStore::Refused);
    // Empty when the store has no record of that number. This and the next check run before the
    // login, so nobody types a password for a restore that cannot happen.
    const std::optional<CalibrationRecord> source = store->record(request.recordId);
    if (!source) {
        io.err << "kaldra-cli: " << store->displayName().toStdString() << " holds no record "
               << request.recordId << ". Nothing was sent.\n";
        return 1;
    }
    // A record may exist without an image found on the transmitter; then there is nothing to write
    // back.
    if (!source->foundImage) {
        io.err << "kaldra-cli: record " << request.recordId
               << " holds no calibration as found on the transmitter. Nothing was sent.\n";
        return 1;
    }
    const LoginOutcome login = recordedLogin(request, *store, io);
    if (!login.accepted) return 1;
    return restoreToTransmitter(request, *source, login.laboratory, *store, io);
}

// --- measure ---------------------------------------------------------------

int measureLive(const std::optional<std::string>& port, WaitTiming timing, int count,
                Streams io) {
    const StopSignal stop;
    DeviceSession session(io.err, timing);
    if (!session.openInterface(port) || !session.linkTransmitter()) return 1;
    // A stop during the search or linking ends the command as a success without a reading; the
    // session's destructor closes the port.
    if (stop.requested()) return 0;

    // Ticks are set by adding to the last deadline, not to the time now, so the time a reading
    // takes does not add up. With 3 s between ticks and 0.4 s a reading they fall at 3, 6 and 9 s,
    // not at 3.4, 6.8 and 10.2 s. The steady clock keeps them even when the system time is
    // changed.
    auto nextTick = std::chrono::steady_clock::now();
    const auto awaitTick = [&] {
        nextTick += std::chrono::milliseconds(MEASUREMENT_INTERVAL_MS);
        return stop.sleepUntil(nextTick);
    };
    // Kept outside the callback because the exit code at the end depends on it.
    bool outputLost = false;
    // A missed reading goes to the error stream, which keeps standard output to readings alone,
    // and returns true like a printed one. Only a failed output stream returns false.
    const auto report = [&](std::optional<std::int32_t> picofarads) {
        if (!picofarads) {
            printError(io.err, NO_READING_TEXT);
            return true;
        }
        // The endl flushes, so a reader at the other end of a pipe gets each value at once and a
        // failed write shows in the stream's state on the next line.
        io.out << *picofarads << " pF" << std::endl;
        outputLost = !io.out;
        return !outputLost;
    };
    const MeasurementTally tally = runMeasurement(session.transmitter(), count, awaitTick, report);
    if (tally.interfaceLost) session.reportInterfaceLost();
    session.closePort();
    // Success needs all three: no reading missed, output intact and the Interface still there. One
    // missed reading among ten is enough for exit code 1.
    return tally.missed == 0 && !outputLost && !tally.interfaceLost ? 0 : 1;
}

}  // namespace

int identifyCommand(const Arguments& args, Streams io) {
    // Looked for anywhere among the words and before parsing, because --all goes with PORT
    // operands, which the parse below refuses. The arguments are passed on whole, --all included.
    if (std::find(args.begin(), args.end(), "--all") != args.end())
        return identifyAllCommand(args, io);
    return withUsage(io.err, IDENTIFY_USAGE, [&] {
        const DeviceOptions options = parseOptions(args, {"--port"});
        expectNoOperand(options);
        return reportingErrors(io, [&] {
            DeviceSession session(io.err, timingFor(options));
            if (!session.openInterface(options.value("--port")) || !session.linkTransmitter())
                return 1;
            // The port is released before printing; the session keeps the identity, which is still
            // read from it below.
            session.closePort();
            printIdentity(session.identity(), io.out);
            // identify has no --records option, so no store name is passed.
            warnOfCutOffWrite(session.identity(), std::nullopt, io.err);
            return 0;
        });
    });
}

int readCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, READ_USAGE, [&] {
        const DeviceOptions options = parseOptions(args, {"--port", "-o", "--image", "--records"});
        expectNoOperand(options);
        // A missing -o counts as standard output, while a missing --image counts as nothing. So
        // "read --image -" is refused, since table and raw bytes would mix, but "read -o t.txt
        // --image -" passes.
        if (!atMostOneStandardOutput(
                {options.value("-o").value_or(STANDARD_OUTPUT), options.value("--image")}))
            throw UsageError("only one output may be standard output (-)");
        // Begins after the usage checks: a UsageError thrown inside would be caught as an ordinary
        // error and give 1 instead of 2.
        return reportingErrors(io, [&] {
            return readCalibration(options.value("--port"), timingFor(options),
                                   {options.value("-o"), options.value("--image")},
                                   options.value("--records"), io);
        });
    });
}

// The options write and restore share: a laboratory to log in as, and one
// operand (the table file, or the record). Throws UsageError when they are
// wrong.
std::pair<WriteRequest, std::string> loginRequestFrom(const Arguments& args,
                                                      const std::string& operandName,
                                                      WriteRequest request = {}) {
    // request comes in by value with what the caller has already filled in; only the fields set
    // below are replaced, so write's details survive.
    const DeviceOptions options =
        parseOptions(args, {"--port", "--login-table", "--lab", "--records"});
    const std::optional<std::string> lab = options.value("--lab");
    if (!lab) throw UsageError("--lab missing");
    const std::uint16_t laboratory = laboratoryNumber(*lab);
    // The second operand is named, as the first one is in its place: "write a.txt b.txt --lab 3"
    // complains about "b.txt".
    if (options.operands.size() > 1) throw unexpectedWord(options.operands[1]);
    if (options.operands.empty()) throw UsageError(operandName + " missing");
    request.port = options.value("--port");
    request.records = options.value("--records");
    request.timing = timingFor(options);
    // The installation's path is a QString; encodeName turns it into the bytes the file system
    // uses, the form in which a path from the command line already comes.
    request.loginTable = options.value("--login-table")
                             ? *options.value("--login-table")
                             : QFile::encodeName(installationFiles().loginTable).toStdString();
    // Made from the checked number, so later steps get its plain decimal form and not the text as
    // typed.
    request.laboratoryText = std::to_string(laboratory);
    // The operand goes back as text because its meaning differs: a path for write, a record number
    // for restore.
    return std::pair{request, options.operands.front()};
}

// The options only write takes are taken out first; the rest are those
// write shares with restore.
int writeCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, WRITE_USAGE, [&] {
        WriteRequest details;
        // Must run before loginRequestFrom, whose parse knows only the shared options and would
        // refuse --customer or --force as unknown.
        const Arguments loginArgs = takeWriteDetails(args, details);
        auto [request, tablePath] = loginRequestFrom(loginArgs, "TABLE", details);
        request.tablePath = tablePath;
        return reportingErrors(io, [&] { return writeCalibrationTable(request, io); });
    });
}

int restoreCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, RESTORE_USAGE, [&] {
        auto [request, recordText] = loginRequestFrom(args, "RECORD");
        // Zero and text that is no number are bad usage, exit code 2. A well-formed number without
        // a record is found out only in restoreRecord and gives 1.
        request.recordId =
            wholeNumber(recordText, "RECORD", 1, std::numeric_limits<std::int64_t>::max());
        return reportingErrors(io, [&] { return restoreRecord(request, io); });
    });
}

int measureCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, MEASURE_USAGE, [&] {
        const DeviceOptions options = parseOptions(args, {"--port", "--count"});
        expectNoOperand(options);
        // Zero stands for no limit: it stays when --count is not given, and the range below starts
        // at 1, so it cannot be entered.
        int count = 0;
        if (const auto countText = options.value("--count"))
            count = int(wholeNumber(*countText, "--count", 1, MOST_COUNT));
        return reportingErrors(io, [&] {
            return measureLive(options.value("--port"), timingFor(options), count, io);
        });
    });
}

}  // namespace kaldra::cli
