// kaldra-cli identify, read, write and measure: the window's transmitter
// operations without the window, over the same transmitter code.

#include <QDate>
#include <QFile>
#include <QString>
#include <algorithm>
#include <chrono>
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
#include "calibration/image_file.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/laboratory_login.h"
#include "cli/measurement_run.h"
#include "cli/password_prompt.h"
#include "cli/records_access.h"
#include "cli/stop_signal.h"
#include "login/login_check.h"
#include "login/login_table_file.h"
#include "platform/calibration_date.h"
#include "platform/decimal_separator.h"
#include "platform/installation_files.h"
#include "platform/interface_settings_file.h"
#include "recording/recorded_operations.h"
#include "transmitter/transmitter_operations.h"

namespace kaldra::cli {

namespace {

// Every device command takes it.
constexpr const char* FIXED_TIMING_HELP =
    "  --fixed-timing  wait the transmitter's fixed times for every reply instead of\n"
    "                  ending each wait when the reply is complete (also \"Timing=fixed\"\n"
    "                  in section [Exchanges] of Kaldra-config.ini)\n";

const std::string IDENTIFY_USAGE = std::string(
    "usage: kaldra-cli identify [--port ENTRY] [--fixed-timing]\n"
    "  Links the transmitter and prints its type, serial number and last calibration.\n"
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
    + FIXED_TIMING_HELP + "  The read is recorded in the records store.\n" + RECORDS_OPTION_HELP;

const std::string WRITE_USAGE = std::string(
    "usage: kaldra-cli write [--port ENTRY] [--login-table FILE] [--fixed-timing]\n"
    "                        [--records STORE] --lab N TABLE\n"
    "  Programs the transmitter with the calibration text file TABLE (line 1 the sensor\n"
    "  ID) and verifies it by reading identity and image back. The calibration found on\n"
    "  the transmitter is read first and kept in the records store with the write; no\n"
    "  write starts unless that record is stored.\n"
    "  --lab N             the laboratory that calibrates; its password is read from the\n"
    "                      terminal without echo, or as one line of standard input\n"
    "  --login-table FILE  the login table (default: the installation's, see kaldra-cli paths)\n"
    "  --port ENTRY        the Interface's port; without it the port is searched for\n")
    + FIXED_TIMING_HELP + RECORDS_OPTION_HELP;

const std::string RESTORE_USAGE = std::string(
    "usage: kaldra-cli restore RECORD --lab N [--port ENTRY] [--login-table FILE]\n"
    "                       [--fixed-timing] [--records STORE]\n"
    "  Writes back the calibration that record RECORD found on the transmitter (identity\n"
    "  bytes 0 to 63 and image, unchanged), verifies it and records it as a restore. Only\n"
    "  to the transmitter with the record's serial number; the login is that of write.\n"
    "  --lab N             the laboratory that restores; its password as for write\n"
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

constexpr const char* READ_FAILED_TEXT =
    "Reading failed: the transmitter did not send its whole calibration.";
constexpr const char* NOT_ASKED_FOR_TEXT = ": the calibration was not asked for.";
constexpr const char* NO_READING_TEXT = "No reply from the transmitter";
constexpr const char* IMAGE_MISMATCH_TEXT =
    "kaldra-cli: the calibration read back is missing or differs from the one sent";
constexpr const char* IDENTITY_MISMATCH_TEXT =
    "kaldra-cli: the identity read back is missing or differs from the one sent";

constexpr const char* FIXED_TIMING_OPTION = "--fixed-timing";

// Longer numbers are refused as bad usage; nine digits always fit an int.
constexpr std::size_t MAX_NUMBER_DIGITS = 9;

// --- arguments -------------------------------------------------------------

struct DeviceOptions {
    std::map<std::string, std::string> values;  // option name to value
    std::vector<std::string> operands;
    bool fixedTiming = false;

    std::optional<std::string> value(const std::string& name) const {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
};

// Every option but --fixed-timing takes a value and may be given once;
// anything not starting with "-" is an operand.
std::optional<DeviceOptions> parseOptions(const Arguments& args,
                                          const std::set<std::string>& optionNames) {
    DeviceOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == FIXED_TIMING_OPTION && !options.fixedTiming)
            options.fixedTiming = true;
        else if (optionNames.contains(arg) && i + 1 < args.size() && !options.values.contains(arg))
            options.values[arg] = args[++i];
        else if (!arg.empty() && arg[0] != '-')
            options.operands.push_back(arg);
        else
            return std::nullopt;
    }
    return options;
}

bool isDecimal(const std::string& text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// --fixed-timing, or "Timing=fixed" in the settings file beside the program,
// gives the fixed waits for replies.
WaitTiming timingFor(const DeviceOptions& options) {
    if (options.fixedTiming) return WaitTiming::Fixed;
    return InterfaceSettingsFile(installationFiles().settingsFile).exchangeTiming();
}

int badUsage(Streams io, const std::string& usage) {
    io.err << usage;
    return 2;
}

// --- identify --------------------------------------------------------------

void printIdentity(const IdentityRecord& identity, std::ostream& out) {
    out << "type: " << deviceTypeName(identity.deviceType()).value_or("Unknown Device") << '\n'
        << "serial number: " << identity.serialNumber() << '\n'
        << "last calibration laboratory: " << identity.lastCalibrationLaboratory() << '\n'
        << "last calibration date: "
        << isoDateOfDayCount(identity.lastCalibrationDate()).value_or("unknown") << '\n'
        << std::flush;
}

// --- read ------------------------------------------------------------------

struct ReadOutputs {
    std::optional<std::string> table;
    std::optional<std::string> image;
};

int saveReadCalibration(const CalibrationImage& image, const ReadOutputs& outputs, Streams io) {
    CalibrationTable table(userDecimalSeparator());
    const std::string sensorId = decodeImageIntoTable(image, table);
    if (outputs.image) writeImageFile(*outputs.image, image);
    if (outputs.table)
        saveCalibrationFile(*outputs.table, table, sensorId);
    else
        io.out << calibrationFileText(table, sensorId) << std::flush;
    return 0;
}

int readCalibration(const std::optional<std::string>& port, WaitTiming timing,
                    const ReadOutputs& outputs, const std::optional<std::string>& records,
                    Streams io) {
    // A store that cannot be opened stops the read before the port is touched.
    const std::unique_ptr<RecordsStore> store = openRecordsStore(records);
    CalibrationImage image;
    IdentityRecord identity;
    {
        DeviceSession session(io.err, timing);
        if (!session.openInterface(port) || !session.linkTransmitter()) return 1;
        const ReadResult result = readCalibrationImage(session.link(), image, session.progress());
        if (result == ReadResult::InterfaceLost) {
            session.reportInterfaceLost();
            return 1;
        }
        session.closePort();
        if (result == ReadResult::LineBusy) {
            io.err << LINE_BUSY_TEXT << NOT_ASKED_FOR_TEXT << '\n';
            return 1;
        }
        if (result != ReadResult::Loaded) {
            io.err << READ_FAILED_TEXT << '\n';
            return 1;
        }
        identity = session.identity();
    }
    if (image.segmentCount() > CalibrationImage::MAX_SEGMENTS) {
        io.err << "The transmitter's calibration holds " << image.segmentCount()
               << " segments; a table has room for " << CalibrationImage::MAX_SEGMENTS << ".\n";
        return 1;
    }
    io.err << "Data loaded.\n";
    if (const std::optional<int> row = rowBreakingOrder(image)) {
        std::string warning = rowBreakingOrderText(*row);
        std::replace(warning.begin(), warning.end(), '\r', '\n');
        io.err << "warning: " << warning << '\n';
    }
    // The read happened: it is recorded even when its table cannot be saved.
    const std::int64_t id = store->append(readRecordOf(identity, image, std::nullopt));
    io.err << "Recorded as record " << id << " in " << store->displayName().toStdString() << ".\n";
    return saveReadCalibration(image, outputs, io);
}

// --- write -----------------------------------------------------------------

struct WriteRequest {
    std::optional<std::string> port;
    std::optional<std::string> records;
    WaitTiming timing = WaitTiming::ReplyDriven;
    std::string loginTable;  // the file name's bytes
    std::string laboratoryText;
    std::string tablePath;       // write
    std::int64_t recordId = 0;   // restore
};

// The login check of write and restore, with the attempt recorded (never
// anything of the password).
LoginOutcome recordedLogin(const WriteRequest& request, RecordsStore& store, Streams io) {
    const LoginOutcome login = laboratoryLogin(request.loginTable, request.laboratoryText, io);
    store.appendLoginAttempt(login.laboratory, login.accepted);
    return login;
}

struct Calibration {
    CalibrationTable table{userDecimalSeparator()};
    std::string sensorId;
    std::string fileText;  // the table file's bytes, kept with the write's record
};

// Sends what `record` holds once it is stored; says how it ended.
int runRecordedWrite(RecordsStore& store, DeviceSession& session, const CalibrationRecord& record,
                     Streams io) {
    RecordedWrite write;
    try {
        write = recordedWrite(store, session.link(), record, session.progress());
    } catch (const RecordsError& error) {
        session.closePort();
        io.err << error.what() << "\nDevice not programmed.\n";
        return 1;
    }
    if (write.result == WriteResult::InterfaceLost)
        session.reportInterfaceLost();
    else
        session.closePort();
    io.err << "Recorded as record " << write.recordId << " in "
           << store.displayName().toStdString() << ".\n";
    if (write.outcomeError) io.err << *write.outcomeError << "\n";
    if (write.result == WriteResult::LineBusy) {
        io.err << LINE_BUSY_TEXT << ": nothing was sent.\n";
        return 1;
    }
    if (write.result == WriteResult::InterfaceLost) {
        io.err << "Verification failed!\nThe transmitter may hold a partly written calibration.\n";
        return 1;
    }
    if (write.result != WriteResult::Verified) {
        io.err << "Verification failed!\n"
               << (write.result == WriteResult::ImageMismatch ? IMAGE_MISMATCH_TEXT
                                                              : IDENTITY_MISMATCH_TEXT)
               << '\n';
        return 1;
    }
    io.err << "Verification O.K.\n";
    return write.outcomeError ? 1 : 0;
}

// The transmitter's own image, read before anything is sent: the copy the
// records keep, and the base the new calibration is built on.
std::optional<CalibrationImage> readAsFound(DeviceSession& session, const StopSignal& stop,
                                            Streams io) {
    CalibrationImage image;
    const ReadResult read = readCalibrationImage(session.link(), image, session.progress());
    if (read == ReadResult::InterfaceLost) {
        session.reportInterfaceLost();
        io.err << "Device not programmed.\n";
        return std::nullopt;
    }
    if (read == ReadResult::LineBusy) {
        io.err << LINE_BUSY_TEXT << NOT_ASKED_FOR_TEXT << "\nDevice not programmed.\n";
        return std::nullopt;
    }
    if (read != ReadResult::Loaded) {
        io.err << READ_FAILED_TEXT << "\nDevice not programmed.\n";
        return std::nullopt;
    }
    if (stop.requested()) {
        io.err << "kaldra-cli: interrupted; device not programmed\n";
        return std::nullopt;
    }
    return image;
}

// The table must make a model before anything goes to the transmitter.
bool modelBuilds(const Calibration& calibration, Streams io) {
    CalibrationImage scratch;
    if (buildCalibrationModel(calibration.table, calibration.sensorId, scratch)) return true;
    io.err << "Not enough data!\nDevice not programmed.\n";
    return false;
}

// Bytes 6 to 11 of the sensor ID are not the table's: they carry over from
// this transmitter's own image, read just before.
int programTransmitter(const WriteRequest& request, std::uint16_t laboratory,
                       const Calibration& calibration, RecordsStore& store, Streams io) {
    const StopSignal stop;
    DeviceSession session(io.err, request.timing);
    if (!session.openInterface(request.port) || !session.linkTransmitter()) return 1;
    const std::optional<CalibrationImage> asFound = readAsFound(session, stop, io);
    if (!asFound) return 1;
    CalibrationImage image = *asFound;
    if (!buildCalibrationModel(calibration.table, calibration.sensorId, image)) return 1;
    IdentityRecord identity = session.identity();
    identity.setLastCalibrationDate(dayCountOf(QDate::currentDate()));
    identity.setLastCalibrationLaboratory(laboratory);
    // Once the first byte is sent the write runs to its end: a transmitter
    // left half-programmed is worse than a late exit.
    return runRecordedWrite(store, session,
                            writeRecordOf(session.identity(), *asFound, identity, image,
                                          calibration.fileText, laboratory),
                            io);
}

int writeCalibrationTable(const WriteRequest& request, Streams io) {
    // No store, no write: found out before the password is asked for.
    const std::unique_ptr<RecordsStore> store = openRecordsStore(request.records);
    const LoginOutcome login = recordedLogin(request, *store, io);
    if (!login.accepted) return 1;
    Calibration calibration;
    calibration.fileText = readFileContents(request.tablePath);
    loadCalibrationText(calibration.fileText, calibration.table, calibration.sensorId);
    if (!modelBuilds(calibration, io)) return 1;
    return programTransmitter(request, login.laboratory, calibration, *store, io);
}

// --- restore ---------------------------------------------------------------

int restoreToTransmitter(const WriteRequest& request, const CalibrationRecord& source,
                         std::uint16_t laboratory, RecordsStore& store, Streams io) {
    const StopSignal stop;
    DeviceSession session(io.err, request.timing);
    if (!session.openInterface(request.port) || !session.linkTransmitter()) return 1;
    const IdentityRecord& linked = session.identity();
    if (linked.serialNumber() != source.serialNumber) {
        session.closePort();
        io.err << "Restore refused: record " << source.id << " is of the transmitter with serial "
               << "number " << source.serialNumber << ", the linked transmitter has serial number "
               << linked.serialNumber() << ". Nothing was sent.\n";
        return 1;
    }
    const std::optional<CalibrationImage> asFound = readAsFound(session, stop, io);
    if (!asFound) return 1;
    const std::optional<RestoreContent> content = restoreContentOf(source, linked);
    return runRecordedWrite(store, session,
                            restoreRecordOf(source, linked, asFound, *content, laboratory), io);
}

int restoreRecord(const WriteRequest& request, Streams io) {
    const std::unique_ptr<RecordsStore> store = openRecordsStore(request.records);
    const std::optional<CalibrationRecord> source = store->record(request.recordId);
    if (!source) {
        io.err << "kaldra-cli: " << store->displayName().toStdString() << " holds no record "
               << request.recordId << ". Nothing was sent.\n";
        return 1;
    }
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
    if (stop.requested()) return 0;

    auto nextTick = std::chrono::steady_clock::now();
    const auto awaitTick = [&] {
        nextTick += std::chrono::milliseconds(MEASUREMENT_INTERVAL_MS);
        return stop.sleepUntil(nextTick);
    };
    bool outputLost = false;
    const auto report = [&](std::optional<std::int32_t> picofarads) {
        if (!picofarads) {
            io.err << NO_READING_TEXT << std::endl;
            return true;
        }
        io.out << *picofarads << " pF" << std::endl;
        outputLost = !io.out;
        return !outputLost;
    };
    const MeasurementTally tally = runMeasurement(session.link(), count, awaitTick, report);
    if (tally.interfaceLost) session.reportInterfaceLost();
    session.closePort();
    return tally.missed == 0 && !outputLost && !tally.interfaceLost ? 0 : 1;
}

// Errors of files and numbers end a command with their text.
template <typename Run>
int reportingErrors(Streams io, Run run) {
    try {
        return run();
    } catch (const std::exception& error) {
        io.err << error.what() << '\n';
        return 1;
    }
}

}  // namespace

int identifyCommand(const Arguments& args, Streams io) {
    const auto options = parseOptions(args, {"--port"});
    if (!options || !options->operands.empty()) return badUsage(io, IDENTIFY_USAGE);
    return reportingErrors(io, [&] {
        DeviceSession session(io.err, timingFor(*options));
        if (!session.openInterface(options->value("--port")) || !session.linkTransmitter())
            return 1;
        session.closePort();
        printIdentity(session.identity(), io.out);
        return 0;
    });
}

int readCommand(const Arguments& args, Streams io) {
    const auto options = parseOptions(args, {"--port", "-o", "--image", "--records"});
    if (!options || !options->operands.empty()) return badUsage(io, READ_USAGE);
    return reportingErrors(io, [&] {
        return readCalibration(options->value("--port"), timingFor(*options),
                               {options->value("-o"), options->value("--image")},
                               options->value("--records"), io);
    });
}

// The options write and restore share: a laboratory to log in as, and one
// operand (the table file, or the record). Nothing when they are wrong.
std::optional<std::pair<WriteRequest, std::string>> loginRequestFrom(const Arguments& args) {
    const auto options = parseOptions(args, {"--port", "--login-table", "--lab", "--records"});
    if (!options || options->operands.size() != 1 || !options->value("--lab") ||
        !isDecimal(*options->value("--lab"), MAX_NUMBER_DIGITS))
        return std::nullopt;
    WriteRequest request;
    request.port = options->value("--port");
    request.records = options->value("--records");
    request.timing = timingFor(*options);
    request.loginTable = options->value("--login-table")
                             ? *options->value("--login-table")
                             : QFile::encodeName(installationFiles().loginTable).toStdString();
    request.laboratoryText = *options->value("--lab");
    return std::pair{request, options->operands.front()};
}

int writeCommand(const Arguments& args, Streams io) {
    auto parsed = loginRequestFrom(args);
    if (!parsed) return badUsage(io, WRITE_USAGE);
    auto& [request, tablePath] = *parsed;
    request.tablePath = tablePath;
    return reportingErrors(io, [&] { return writeCalibrationTable(request, io); });
}

int restoreCommand(const Arguments& args, Streams io) {
    auto parsed = loginRequestFrom(args);
    if (!parsed || !isDecimal(parsed->second, MAX_NUMBER_DIGITS))
        return badUsage(io, RESTORE_USAGE);
    auto& [request, recordText] = *parsed;
    request.recordId = std::stoll(recordText);
    return reportingErrors(io, [&] { return restoreRecord(request, io); });
}

int measureCommand(const Arguments& args, Streams io) {
    const auto options = parseOptions(args, {"--port", "--count"});
    if (!options || !options->operands.empty()) return badUsage(io, MEASURE_USAGE);
    int count = 0;
    if (const auto countText = options->value("--count")) {
        if (!isDecimal(*countText, MAX_NUMBER_DIGITS) || std::stoi(*countText) == 0)
            return badUsage(io, MEASURE_USAGE);
        count = std::stoi(*countText);
    }
    return reportingErrors(io, [&] { return measureLive(options->value("--port"), timingFor(*options), count, io); });
}

}  // namespace kaldra::cli
