// kaldra-cli capture: the calibration points taken unattended. The chamber
// is run through the dew points of the list (by its own controller or by
// hand); at each, once the reference hygrometer and the transmitter have
// settled, the plateau's mean dew point and capacitance become the next
// table row.

#include <QFile>
#include <QString>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "calibration/calibration_file.h"
#include "calibration/calibration_table.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/output_file.h"
#include "cli/records_access.h"
#include "cli/write_support.h"
#include "cli/stop_signal.h"
#include "platform/decimal_separator.h"
#include "platform/installation_files.h"
#include "platform/interface_settings_file.h"
#include "reference/plateau_capture.h"
#include "reference/reference_instrument.h"
#include "reference/reference_settings.h"
#include "reference/stability.h"
#include "serial/port_entry.h"
#include "serial/system_line.h"
#include "transmitter/calibration_image.h"
#include "workflow/measurement_run.h"

namespace kaldra::cli {

namespace {

// The default of 60 minutes stands here, in DEFAULT_TIMEOUT_MINUTES and in the text takeTimeout
// sets; change all three together.
const std::string CAPTURE_USAGE = std::string(
    "usage: kaldra-cli capture --port ENTRY --reference ENTRY --points LIST -o TABLE\n"
    "                          [--timeout-minutes N] [--settings FILE] [--fixed-timing]\n"
    "                          [--records STORE]\n"
    "  Takes calibration points unattended: for each dew point of LIST in turn, waits\n"
    "  until the reference instrument reads within 1 degree C of it and both the\n"
    "  reference and the transmitter are stable, then takes the means over the\n"
    "  stability window as the next table row. The table file TABLE (line 1 the\n"
    "  transmitter's sensor ID) is written at the end, and also when the run stops\n"
    "  early, with the rows taken so far.\n"
    "  --port ENTRY       the Interface's port\n"
    "  --reference ENTRY  the reference instrument's port (instead of [ReferenceInstrument]\n"
    "                     Port= of the settings file)\n"
    "  --points LIST      dew points in degrees C, comma-separated: -40,-20,0,20\n"
    "  -o TABLE           the table file to write\n"
    "  --timeout-minutes N  how long a point may take to settle (default 60)\n"
    "  --settings FILE    the settings file with [ReferenceInstrument] and [Stability]\n"
    "                     (default: the installation's Kaldra-config.ini)\n"
    "  --fixed-timing     wait the transmitter's fixed times for every reply\n"
    "  Progress goes to standard error; each row taken, with its standard deviations,\n"
    "  to standard output. The transmitter's calibration, read at the start for its\n"
    "  sensor ID, is recorded in the records store.\n")
    + RECORDS_OPTION_HELP;

// The reference instrument wants to be polled about this often.
constexpr std::int64_t REFERENCE_POLL_US = 100'000;
// Checked only when the run's loop is awake, so a slow measurement can stretch the gap between two
// progress lines.
constexpr std::int64_t PROGRESS_INTERVAL_US = 1'000'000;
constexpr double DEFAULT_TIMEOUT_MINUTES = 60.0;

// Filled in two stages: captureRequestFrom takes the command line, then takeSettings adds what the
// settings file holds. CaptureRun keeps a reference to it, so it must outlive the run.
struct CaptureRequest {
    std::string port;
    std::string tablePath;
    std::optional<std::string> records;
    // Runs parallel to pointTexts: the same index means the same point, and the list's order is
    // the order of the table rows.
    std::vector<double> points;
    std::vector<std::string> pointTexts;  // as given, for messages
    // Kept beside the number so that the timeout message repeats the user's own figure, "1.50"
    // rather than a reformatted 1.5.
    std::string timeoutText;
    double timeoutMinutes = DEFAULT_TIMEOUT_MINUTES;
    ReferenceSettings reference;
    StabilitySettings stability;
    WaitTiming timing = WaitTiming::ReplyDriven;
};

// --- numbers ---------------------------------------------------------------

// A plain decimal number with a decimal point, whatever the locale.
std::optional<double> plainNumber(const std::string& text) {
    // std::from_chars ignores the locale but takes no leading plus, so "+5" is read from its
    // second character. A lone "+" is not skipped and fails. The fixed format stops at the e of
    // "1e3", and the comparison of the end pointer then refuses the text, as it does any trailing
    // characters. "inf" and "nan" do parse, which is why isfinite is asked.
    double value = 0;
    const char* end = text.data() + text.size();
    const char* start = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
    const auto result = std::from_chars(start, end, value, std::chars_format::fixed);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}


// Negative times count as 0, and minutes are not carried into hours: 125,000,000 µs is 125 s and
// gives "2:05", while 90 minutes give "90:00".
std::string minutesAndSeconds(std::int64_t us) {
    const std::int64_t seconds = std::max<std::int64_t>(us, 0) / 1'000'000;
    const std::int64_t rest = seconds % 60;
    return std::to_string(seconds / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

// --- arguments -------------------------------------------------------------

bool takePoints(const std::string& list, CaptureRequest& request) {
    std::size_t start = 0;
    // The bound includes list.size() so that an empty last item is seen: after "-40," start is 4,
    // equal to the size, and the empty text is refused by plainNumber. For "-40,-20" the second
    // search finds no comma, the end is clamped to 7, and start becomes 8, which ends the loop.
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string text = list.substr(start, comma - start);
        const std::optional<double> point = plainNumber(text);
        // One bad item refuses the whole list. The request may by then hold some points, so the
        // caller must drop it, as captureRequestFrom does by throwing.
        if (!point || *point < LOWEST_REFERENCE_DEW_POINT_C ||
            *point > HIGHEST_REFERENCE_DEW_POINT_C)
            return false;
        request.points.push_back(*point);
        request.pointTexts.push_back(text.starts_with("+") ? text.substr(1) : text);
        start = comma + 1;
    }
    // Each point needs a data row of its own. The caller's error text states the limit as 21, so
    // it has to follow these constants.
    const int rows = CalibrationTable::LAST_DATA_ROW - CalibrationTable::FIRST_DATA_ROW + 1;
    return !request.points.empty() && static_cast<int>(request.points.size()) <= rows;
}

// Without the option the number keeps its default from CaptureRequest and only the text is set.
// Fractions such as 0.5 are accepted; zero, negative values and anything that is not a plain
// number return false.
bool takeTimeout(const std::optional<std::string>& text, CaptureRequest& request) {
    if (!text) {
        request.timeoutText = "60";
        return true;
    }
    const std::optional<double> minutes = plainNumber(*text);
    if (!minutes || *minutes <= 0) return false;
    request.timeoutMinutes = *minutes;
    request.timeoutText = text->starts_with("+") ? text->substr(1) : *text;
    return true;
}

// Throws UsageError. The settings file is read later: a bad value in it
// is a failure, not a usage error.
CaptureRequest captureRequestFrom(const CommandOptions& options) {
    // The required options are fetched before the list and the timeout are parsed, so a missing
    // option is reported ahead of a malformed one. An empty list of operand names means that any
    // operand is refused.
    CaptureRequest request;
    expectOperands(options, {});
    request.port = requiredValue(options, "--port");
    // Held here only until takeSettings passes it on with the settings file.
    request.reference.port = devicePathFor(requiredValue(options, "--reference"));
    const std::string points = requiredValue(options, "--points");
    request.tablePath = requiredValue(options, "-o");
    request.records = options.value("--records");
    if (!takePoints(points, request))
        throw UsageError("--points must be 1 to 21 dew points in degrees C, comma-separated");
    if (!takeTimeout(options.value("--timeout-minutes"), request))
        throw UsageError("--timeout-minutes must be a number of minutes above 0");
    return request;
}

// Runs after captureRequestFrom and outside usage handling, so an exception about the file's
// contents ends as an ordinary failure without the usage text.
void takeSettings(const CommandOptions& options, CaptureRequest& request) {
    const QString settingsFile = options.value("--settings")
                                     ? QFile::decodeName(options.value("--settings")->c_str())
                                     : installationFiles().settingsFile;
    // The whole reference struct is replaced, so the port from the command line has to go in as an
    // argument; it would be lost otherwise.
    request.reference = referenceSettingsFrom(settingsFile, request.reference.port);
    request.stability = stabilitySettingsFrom(settingsFile);
    // The flag wins; the settings file decides the timing only when the flag is absent.
    request.timing = options.flag("--fixed-timing")
                         ? WaitTiming::Fixed
                         : InterfaceSettingsFile(settingsFile).exchangeTiming();
}

// --- the run ---------------------------------------------------------------

enum class RunEnd { AllCaptured, TimedOut, ReferenceLost, InterfaceLost, Interrupted };

// The trends of both instruments, the rule over them and the rows taken.
class CaptureRun {
public:
    // Keeps references to everything but the streams, so the request, session, reference, clock
    // and stop signal must all outlive it. When the table itself goes to standard output, the row
    // lines go to the error stream, so that the output holds the table alone. The interval is
    // widened to 64 bits before milliseconds become microseconds.
    CaptureRun(const CaptureRequest& request, DeviceSession& session,
               ReferenceInstrument& reference, PauseService& clock, const StopSignal& stop,
               Streams io)
        : request_(request),
          session_(session),
          reference_(reference),
          clock_(clock),
          stop_(stop),
          io_(io),
          rowsOut_(request.tablePath == STANDARD_OUTPUT ? io.err : io.out),
          plateaus_(request.stability),
          capacitanceIntervalUs_(std::int64_t{measurementIntervalMs(request.stability.minutes)} *
                                 1000),
          table_(userDecimalSeparator()) {}

    RunEnd run();
    // Valid after any end of run(): it holds the rows taken up to then.
    const CalibrationTable& table() const { return table_; }
    // The count of rows taken and the index of the point being waited for are the same number,
    // since each capture advances it by one.
    std::size_t captured() const { return point_; }

private:
    void pollReference(std::int64_t nowUs);
    void measureCapacitance(std::int64_t nowUs);
    void capture(std::int64_t nowUs);
    void printProgress(std::int64_t nowUs);

    const CaptureRequest& request_;
    DeviceSession& session_;
    ReferenceInstrument& reference_;
    PauseService& clock_;
    const StopSignal& stop_;
    Streams io_;
    std::ostream& rowsOut_;
    PlateauCapture plateaus_;
    std::int64_t capacitanceIntervalUs_;
    CalibrationTable table_;
    // Index into points and pointTexts, and the offset of the next table row. It equals
    // points.size() once all are captured and must not be used as an index then.
    std::size_t point_ = 0;
    // Start of the current point's timeout, set again at each capture, so time spent on one point
    // does not shorten the next.
    std::int64_t pointStartUs_ = 0;
    // For the progress line only; empty until the first reading arrives. The means come from
    // plateaus_.
    std::optional<double> latestReferenceC_;
    std::string lastFault_;
    MeasurementReply reply_;
};

// One loop serves both instruments, with a deadline for each on the same clock. A pass polls what
// is due, looks for a plateau, then checks the timeout, and sleeps until the nearer deadline.
// Every early return leaves the rows already taken in table_.
RunEnd CaptureRun::run() {
    // A named object, not a temporary, so that it lives until the method returns by whichever path
    // and spans all measurements of the loop.
    const MeasuringTransmitter measuring(session_.transmitter());
    std::int64_t nextPollUs = clock_.nowUs();
    std::int64_t nextMeasureUs = nextPollUs;
    std::int64_t nextProgressUs = nextPollUs + PROGRESS_INTERVAL_US;
    pointStartUs_ = nextPollUs;
    // Minutes to microseconds: the default 60 gives 3,600,000,000, which would not fit 32 bits.
    const auto timeoutUs = static_cast<std::int64_t>(request_.timeoutMinutes * 60e6);
    while (point_ < request_.points.size()) {
        if (stop_.requested()) return RunEnd::Interrupted;
        std::int64_t nowUs = clock_.nowUs();
        if (nowUs >= nextPollUs) {
            pollReference(nowUs);
            if (reference_.lost()) return RunEnd::ReferenceLost;
            // Keeps a steady beat without catching up in a burst. If a poll due at 1,000,000 runs
            // only at 1,350,000, the larger of 1,100,000 and 1,350,000 is taken: one more poll
            // follows at once, not three, and the beat goes on from there.
            nextPollUs = std::max(nextPollUs + REFERENCE_POLL_US, nowUs);
        }
        if (nowUs >= nextMeasureUs) {
            measureCapacitance(nowUs);
            if (session_.transmitter().interfaceLost()) return RunEnd::InterfaceLost;
            // The clock is read afresh because the measurement itself takes time; the earlier
            // nowUs could set a deadline already past.
            nextMeasureUs = std::max(nextMeasureUs + capacitanceIntervalUs_, clock_.nowUs());
        }
        nowUs = clock_.nowUs();
        // Tested before the timeout, so a point that settles at the last moment is taken rather
        // than given up. After a capture the loop condition must be checked again before anything
        // below uses point_ as an index, hence the continue.
        if (plateaus_.plateauReached(request_.points[point_])) {
            capture(nowUs);
            continue;
        }
        if (nowUs - pointStartUs_ > timeoutUs) return RunEnd::TimedOut;
        if (nowUs >= nextProgressUs) {
            printProgress(nowUs);
            // Counted from now and not from the missed deadline, so a delay never leads to several
            // lines in a row.
            nextProgressUs = nowUs + PROGRESS_INTERVAL_US;
        }
        // The microseconds are handed over as a steady_clock time point, so clock_ must count from
        // that clock's own epoch. The sleep returning false means that a stop was asked for, and
        // the run ends without waiting for the deadline.
        const std::int64_t wakeUs = std::min(nextPollUs, nextMeasureUs);
        if (!stop_.sleepUntil(
                std::chrono::steady_clock::time_point(std::chrono::microseconds(wakeUs))))
            return RunEnd::Interrupted;
    }
    return RunEnd::AllCaptured;
}

// A fault is told once until something else happens: a reference that does
// not answer would otherwise fill the screen with the same line.
void CaptureRun::pollReference(std::int64_t nowUs) {
    // One poll may yield no event or several. An event without a dew point is a fault: it is
    // reported but adds nothing to the plateau.
    for (const ReferenceEvent& event : reference_.poll()) {
        if (!event.dewPointC) {
            if (event.fault != lastFault_) io_.err << "reference: " << event.fault << std::endl;
            lastFault_ = event.fault;
            continue;
        }
        // A good reading forgets the last fault, so the same fault is told again if it returns
        // after a recovery.
        lastFault_.clear();
        latestReferenceC_ = *event.dewPointC;
        // The reading is filed under the event's own time, while the stability is judged as of the
        // poll.
        plateaus_.addDewPoint(event.atUs, *event.dewPointC);
        plateaus_.reassess(nowUs);
    }
}

// A measurement without a value is passed over silently and the next one comes at the usual
// interval. The value is filed under the time before the exchange began, but the stability is
// reassessed at the time after it.
void CaptureRun::measureCapacitance(std::int64_t nowUs) {
    const std::optional<std::int32_t> picofarads = session_.transmitter().measure().picofarads;
    if (!picofarads) return;
    plateaus_.addCapacitance(nowUs, *picofarads);
    plateaus_.reassess(clock_.nowUs());
}

// Called only when plateauReached has said yes for the current point.
void CaptureRun::capture(std::int64_t nowUs) {
    // Asks for the plateau as of the last stability assessment, not as of nowUs, so the means
    // belong to the moment that was judged stable.
    const PlateauReading plateau = plateaus_.plateau(plateaus_.stability().nowUs);
    // Rows follow the order of the list without sorting: the third point, index 2, goes to
    // FIRST_DATA_ROW + 2.
    const int row = CalibrationTable::FIRST_DATA_ROW + static_cast<int>(point_);
    putPlateau(table_, row, plateau);
    // Both texts are read back from the table, so the printed row shows what the table's cells
    // hold, not a separate formatting of the means.
    const std::string dewPoint = table_.cellText(CalibrationTable::DEW_POINT_COLUMN, row);
    const std::string capacitance = table_.cellText(CalibrationTable::CAPACITANCE_COLUMN, row);
    plateaus_.captured(plateau.dewPoint.mean);
    // std::endl flushes, so each row can be seen as soon as it is taken, even when the output goes
    // to a pipe or a file.
    rowsOut_ << "row " << row << ": " << dewPoint << '\t' << capacitance << '\n'
             << "row " << row
             << " standard deviation: " << fixedDecimalText(plateau.dewPoint.standardDeviation, 3)
             << " °C (" << plateau.dewPoint.count << " readings), "
             << fixedDecimalText(plateau.capacitance.standardDeviation, 2) << " pF ("
             << plateau.capacitance.count << " readings)" << std::endl;
    // Advanced only now, since the row number above was derived from the old value.
    ++point_;
    pointStartUs_ = nowUs;
}

// Points are counted from 1 for the reader. With 60 minutes allowed and 90 s gone, 3510 s remain
// and "58:30 left" is shown.
void CaptureRun::printProgress(std::int64_t nowUs) {
    const std::int64_t timeoutUs = static_cast<std::int64_t>(request_.timeoutMinutes * 60e6);
    io_.err << "point " << point_ + 1 << " of " << request_.points.size() << " ("
            << request_.pointTexts[point_] << " °C): reference "
            << (latestReferenceC_ ? fixedDecimalText(*latestReferenceC_, 2) + " °C" : "--") << ", "
            << stabilityText(plateaus_.stability()) << ", "
            << minutesAndSeconds(timeoutUs - (nowUs - pointStartUs_)) << " left" << std::endl;
}

// --- the command -----------------------------------------------------------

// The table file carries the transmitter's sensor ID, which only its
// calibration image holds. The read is recorded like any other; a store out
// of reach is said at once and makes the command fail at its end, but does
// not keep the points from being taken.
struct SensorIdRead {
    // Empty means the read failed, and the command stops before any point is waited for.
    std::optional<std::string> sensorId;
    // False with a sensor ID present lets the run go ahead, but captureTable then returns 1 even
    // if all points are taken.
    bool recorded = false;
};

SensorIdRead readSensorId(DeviceSession& session, const std::optional<std::string>& records,
                          Streams io) {
    // Opened inside the callback on its first call and reused after that, so a read that never
    // asks for the store does not open it. It is declared out here because the message below still
    // needs its name.
    std::unique_ptr<RecordsStore> store;
    const ReadReport read = session.transmitter().read(
        session.progress(),
        [&]() -> RecordsStore& {
            if (!store) store = openRecordsStore(records);
            return *store;
        },
        std::nullopt);
    // Ends the progress line first, so that the messages below start on a line of their own.
    session.progress().endLine();
    SensorIdRead result;
    if (read.status == ReadStatus::InterfaceLost) session.reportInterfaceLost();
    // TooManySegments goes on like Loaded, since only the image's sensor ID is needed here. A lost
    // interface has been reported above and also leaves through this branch, with an empty result.
    if (read.status != ReadStatus::Loaded && read.status != ReadStatus::TooManySegments) {
        if (!read.failureText.empty()) printError(io.err, lines(read.failureText));
        return result;
    }
    result.sensorId = read.image.sensorIdText();
    result.recorded = read.recordId.has_value();
    if (read.recordId)
        io.err << "Recorded as record " << *read.recordId << " in "
               << store->displayName().toStdString() << ".\n";
    else
        printError(io.err, lines(read.notRecordedText.value_or(read.failureText)));
    return result;
}

// Turns the way the run ended into a message and an exit code; only a complete run gives 0. The
// session must still be there, because a lost interface is reported through it.
int endOfRun(RunEnd end, const CaptureRequest& request, const CaptureRun& run,
             DeviceSession& session, Streams io) {
    switch (end) {
        case RunEnd::AllCaptured:
            return 0;
        case RunEnd::TimedOut:
            // captured() is a valid index here: the run times out only while a point is still
            // outstanding.
            io.err << "kaldra-cli: point " << request.pointTexts[run.captured()]
                   << " °C did not settle within " << request.timeoutText
                   << (request.timeoutText == "1" ? " minute\n" : " minutes\n");
            return 1;
        case RunEnd::ReferenceLost:
            io.err << "kaldra-cli: " << REFERENCE_PORT_GONE_TEXT << '\n';
            return 1;
        case RunEnd::InterfaceLost:
            session.reportInterfaceLost();
            return 1;
        case RunEnd::Interrupted:
            io.err << "kaldra-cli: interrupted; " << run.captured() << " of "
                   << request.points.size() << " points captured\n";
            return 1;
    }
    return 1;
}

// The order matters: the sensor ID is read before the reference is opened and the long wait
// begins, because no table can be written without it. The port and the clock are declared before
// the instrument that refers to them, so they are destroyed after it.
int captureTable(const CaptureRequest& request, Streams io) {
    const StopSignal stop;
    DeviceSession session(io.err, request.timing);
    if (!session.openInterface(request.port) || !session.linkTransmitter()) return 1;
    const SensorIdRead read = readSensorId(session, request.records, io);
    if (!read.sensorId) {
        io.err << "kaldra-cli: the transmitter's sensor ID could not be read\n";
        return 1;
    }
    const std::unique_ptr<SerialDevice> referencePort = systemSerialDevice();
    SleepPause clock;
    ReferenceInstrument reference(*referencePort, clock, request.reference);
    if (!reference.open()) {
        io.err << "kaldra-cli: cannot open the reference instrument on " << request.reference.port
               << " at " << request.reference.baud << " baud"
               << (referencePort->inUse() ? ": it is in use by another program" : "") << '\n';
        return 1;
    }
    CaptureRun run(request, session, reference, clock, stop, io);
    const RunEnd end = run.run();
    reference.close();
    // Comes before closePort, as it may still report through the session. The table is written
    // after the message, so an interrupted or timed-out run leaves its rows too.
    const int result = endOfRun(end, request, run, session, io);
    session.closePort();
    // The rows taken are kept, however the run ended.
    writeOutput(request.tablePath, savableCalibrationFileText(run.table(), *read.sensorId),
                io.out);
    // 0 needs both: every point captured and the calibration read recorded.
    return read.recorded ? result : 1;
}

}  // namespace

// Errors split in two: a UsageError from the parsing goes to withUsage, while an exception from
// the settings, the ports or the output is caught inside, printed without the usage text and
// returned as 1. The records name is checked before any port is opened.
int captureCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, CAPTURE_USAGE, [&] {
        const CommandOptions options = parseCommandOptions(
            args,
            {"--port", "--reference", "--points", "-o", "--timeout-minutes", "--settings",
             "--records"},
            {"--fixed-timing"});
        CaptureRequest request = captureRequestFrom(options);
        try {
            checkRecordsName(request.records);
            takeSettings(options, request);
            return captureTable(request, io);
        } catch (const std::exception& error) {
            printError(io.err, error.what());
            return 1;
        }
    });
}

}  // namespace kaldra::cli
