#pragma once
// What kaldra-cli's write, restore and write-batch share: the login, the
// conditions from the laboratory profile, the table to write, and how a
// write's end is told.

#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>

#include "calibration/bounded_file_reading.h"
#include "calibration/calibration_table.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "login/login_check.h"
#include "platform/decimal_separator.h"
#include "records/records_store.h"
#include "serial/serial_link.h"
#include "workflow/transmitter_workflow.h"

namespace kaldra::cli {

// Every device command takes it.
inline constexpr const char* FIXED_TIMING_HELP =
    "  --fixed-timing  wait the transmitter's fixed times for every reply instead of\n"
    "                  ending each wait when the reply is complete (also \"Timing=fixed\"\n"
    "                  in section [Exchanges] of Kaldra-config.ini)\n";
inline constexpr const char* FIXED_TIMING_OPTION = "--fixed-timing";
inline constexpr const char* ALLOW_OVERDUE_OPTION = "--allow-overdue-reference";
inline constexpr const char* FORCE_OPTION = "--force";
inline constexpr const char* FORCE_HELP =
    "  --force         write a table that raises doubts (rows whose capacitance and dew\n"
    "                  point do not both rise, a capacitance of zero or below, a dew\n"
    "                  point outside the transmitter's range); the record and the\n"
    "                  certificate name them\n";

// A plan names one port and one table file a line, for a station's few
// dozen transmitters at most: far less than this.
inline constexpr FileBound PLAN_FILE_BOUND{4 * MIB, "a station plan"};

// --fixed-timing, or "Timing=fixed" in the settings file beside the program,
// gives the fixed waits for replies.
WaitTiming exchangeTiming(bool fixedTimingOption);

// Message texts of the workflow, one line each.
std::string lines(std::string text);

struct WriteRequest {
    std::optional<std::string> port;
    std::optional<std::string> records;
    WaitTiming timing = WaitTiming::ReplyDriven;
    std::string loginTable;  // the file name's bytes
    std::string laboratoryText;
    std::string tablePath;       // write
    std::int64_t recordId = 0;   // restore
    // Write: for whom and by whom, and the laboratory profile it is made under.
    CalibrationDetails details;
    QString profilePath;
    bool allowOverdueReference = false;
    bool force = false;  // write a table that raises doubts
};

// Takes the options only writes have (--customer, --order, --operator,
// --profile, --allow-overdue-reference, --force) into the request; the rest of the
// words come back in their order.
Arguments takeWriteDetails(const Arguments& args, WriteRequest& request);

// The login check of write and restore, with the attempt recorded (never
// anything of the password).
LoginOutcome recordedLogin(const WriteRequest& request, RecordsStore& store, Streams io);

// A table is written only when it makes a model and, unless forced, raises
// no doubts; what stops it, or the doubts it is written despite, go to
// standard error. False when the write must not go ahead.
bool tableMayBeWritten(const WritePlan& plan, bool force, Streams io);

// The conditions the write is made under, from the laboratory profile; a
// reference past its due date stops the write unless the operator allowed it.
// False when the write must not go ahead.
bool takeConditions(WriteRequest& request, Streams io);

// A table file as a write takes it, its bytes kept with the write's record.
using Calibration = WritePlan;

// The table file at `path`, with warnings of rows left out and lines that
// are no table rows on `err`; throws when it cannot be read or is no text.
Calibration calibrationFromFile(const std::string& path, std::ostream& err);

// Tells on `io.err` how a write or restore ended when it did not verify, and
// returns the exit code.
int reportWriteResult(const WriteReport& report, Streams io);

// How a write or restore ended, told on standard error: the transmitter's
// result first, then anything the records store could not take.
int reportWrite(const WriteReport& report, DeviceSession& session, RecordsStore& store,
                Streams io);

}  // namespace kaldra::cli
