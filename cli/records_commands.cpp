// kaldra-cli history, record and logins: the calibration records, listed and
// exported, and the login attempts kept beside them.

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>

#include "calibration/calibration_file.h"
#include "calibration/calibration_table.h"
#include "calibration/image_decoding.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/records_access.h"
#include "platform/installation_files.h"
#include "records/station_key.h"
#include "platform/decimal_separator.h"
#include "platform/single_byte_text.h"
#include "transmitter/transmitter_operations.h"

namespace kaldra::cli {

namespace {

// The columns named here are the ones addLine() writes for a record, in the same order; a change
// to one needs the other.
const std::string HISTORY_USAGE = std::string(
    "usage: kaldra-cli history [--serial N] [--since DATE] [--limit N] [--json]\n"
    "                         [--records STORE]\n"
    "  Lists the calibration records, newest first, one a line: record id, time (UTC),\n"
    "  kind (read, write, restore), laboratory, type, serial number, outcome. The\n"
    "  listing checks no record itself: when the last verify-records found damage, it\n"
    "  says so on standard error and marks the record it named (\"damaged at the last\n"
    "  full check\").\n"
    "  --serial N    only the transmitter with serial number N\n"
    "  --since DATE  only records of that day (YYYY-MM-DD, local time) or later\n"
    "  --limit N     only the newest N of them, still newest first\n"
    "  --json        one JSON array of records instead of lines\n") + RECORDS_OPTION_HELP;

const std::string RECORD_USAGE =
    std::string(
        "usage: kaldra-cli record ID [-o TABLE] [--image FILE] [--identity FILE] [--as-left]\n"
        "                       [--records STORE]\n"
        "  Exports what record ID holds: the calibration as found on the transmitter (for a\n"
        "  write or restore: before it), or with --as-left what the write or restore sent.\n"
        "  -o TABLE         the calibration as a table file (as-left of a write: the file it\n"
        "                   was written from); without any output, the table on standard output\n"
        "  --image FILE     the 512 image bytes, raw\n"
        "  --identity FILE  the 128 identity bytes, raw\n") +
    STANDARD_OUTPUT_HELP + RECORDS_OPTION_HELP;

const std::string LOGINS_USAGE =
    std::string(
        "usage: kaldra-cli logins [--json] [--records STORE]\n"
        "  Lists the login attempts the records store keeps, newest first, one a line:\n"
        "  attempt id, time (UTC), station, program, laboratory, accepted or refused.\n"
        "  --json  one JSON array of attempts instead of lines\n") +
    RECORDS_OPTION_HELP;

// The exit codes promised here are the return values of verifyRecordsCommand(), so scripts may
// depend on both.
const std::string VERIFY_USAGE =
    std::string(
        "usage: kaldra-cli verify-records [--records STORE]\n"
        "  Walks the hash chains of the records, their outcomes and the calibration runs'\n"
        "  entries and checks the triggers that refuse changes. Exit code 0: all hold (the\n"
        "  counts are printed); 1: the first record or run entry that does not is named.\n"
        "  The result is kept in the store, when it may be written, for history to show.\n") +
    RECORDS_OPTION_HELP;

const std::string TRUST_USAGE =
    std::string(
        "usage: kaldra-cli records-trust KEY [--station NAME] [--records STORE]\n"
        "  Registers a station's public key (64 hexadecimal digits, as kaldra-cli\n"
        "  station-key prints it on that station) as one whose rows the store trusts;\n"
        "  NAME says which station it is (default: this computer's name). Run by the\n"
        "  store's owner: the stations' role on a shared server may not.\n") +
    RECORDS_OPTION_HELP;

const std::string STATION_KEY_USAGE =
    "usage: kaldra-cli station-key\n"
    "  Prints this station's public signing key, making the key first when the\n"
    "  installation has none (kaldra-cli paths says where it is kept).\n";

const std::string HEAD_USAGE =
    std::string(
        "usage: kaldra-cli records-head [--records STORE]\n"
        "  Prints the head of the store's chains: how many records and outcomes it holds,\n"
        "  the short digest certificates print, and the hash of the newest record and\n"
        "  outcome. Kept in a log outside the store (each day, say), a head shows later\n"
        "  whether rows were removed or the chain was computed anew since.\n") +
    RECORDS_OPTION_HELP;

const std::string INIT_USAGE =
    std::string(
        "usage: kaldra-cli records-init [--records STORE]\n"
        "  Creates the store's tables, or upgrades them, and says so. On a shared\n"
        "  PostgreSQL server it is run once as the role that owns the tables; the stations\n"
        "  then need only INSERT and SELECT on them.\n") +
    RECORDS_OPTION_HELP;

using Options = CommandOptions;

// Accepts an optional minus sign followed by digits and gives nothing for other text, so the
// caller can word its own message. Spaces and a plus sign are refused, although std::stoll alone
// would take them.
template <typename Number>
std::optional<Number> decimal(const std::string& text) {
    // Eighteen characters hold at most 999999999999999999, well under the long long maximum of
    // about 9.22e18, so std::stoll below cannot go out of range. Leading zeros count towards the
    // limit too.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::size_t start = text[0] == '-' ? 1 : 0;
    // A lone "-" has start 1 and size 1 and ends here; std::stoll would throw on it.
    if (start == text.size()) return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const long long value = std::stoll(text);
    // The range is tested before the cast narrows the value: as std::int32_t, 2147483647 passes
    // and 2147483648 is refused instead of turning into another number.
    if (value < std::numeric_limits<Number>::min() || value > std::numeric_limits<Number>::max())
        return std::nullopt;
    return static_cast<Number>(value);
}

QString timeText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODate); }

// The dash keeps the column filled when a record has no laboratory, so the fields after it stay in
// their places.
std::string laboratoryText(const CalibrationRecord& record) {
    return record.laboratory ? std::to_string(*record.laboratory) : "-";
}

// value as `width` digits at text[at], with leading zeros.
void putDigits(char* text, int at, int width, int value) {
    // Fills from the right, one remainder at a time: value 7 with width 2 at position 5 puts '7'
    // at text[6], then '0' at text[5]. Digits beyond the width are dropped without notice, so the
    // caller must see that the value fits and is not negative.
    for (int i = at + width - 1; i >= at; --i, value /= 10) text[i] = char('0' + value % 10);
}

// timeText() written by its digits, "2026-03-14T09:26:53Z": a history prints
// one for each of many thousand records. Times outside the years 1 to 9999
// go through Qt.
void addTimeText(const QDateTime& time, std::string& line) {
    // Converted once, before the date and the clock are taken apart, because the change to UTC can
    // move the time into another day or year.
    const QDateTime utc = time.toUTC();
    const QDate day = utc.date();
    // The template below has exactly four places for the year, which putDigits() would silently
    // cut or garble outside this range. The test is made on the UTC date, since that is the one
    // printed.
    if (!utc.isValid() || day.year() < 1 || day.year() > 9999) {
        line += timeText(time).toStdString();
        return;
    }
    const QTime clock = utc.time();
    // The separators and the final Z are already in place; the calls below overwrite only the
    // zeros, at the offsets where each field starts.
    char text[] = "0000-00-00T00:00:00Z";
    putDigits(text, 0, 4, day.year());
    putDigits(text, 5, 2, day.month());
    putDigits(text, 8, 2, day.day());
    putDigits(text, 11, 2, clock.hour());
    putDigits(text, 14, 2, clock.minute());
    putDigits(text, 17, 2, clock.second());
    // sizeof counts the closing NUL as well: 21 bytes in the array, of which 20 are appended.
    line.append(text, sizeof text - 1);
}

// Appends to the caller's string instead of returning one, so a long listing reuses a single
// buffer. The fields are separated by tabs and the line ends with a line feed.
void addLine(const CalibrationRecord& record, std::string& lines) {
    const std::string outcome = recordStateText(record);
    lines += std::to_string(record.id);
    lines += '\t';
    addTimeText(record.time, lines);
    lines += '\t';
    lines += recordKindName(record.kind);
    lines += '\t';
    lines += laboratoryText(record);
    lines += '\t';
    lines += deviceTypeText(record.deviceType);
    lines += '\t';
    lines += std::to_string(record.serialNumber);
    lines += '\t';
    // An empty state is printed as a dash, so the last column is never blank.
    lines += outcome.empty() ? "-" : outcome;
    lines += '\n';
}

void addLine(const RecordedLoginAttempt& attempt, std::string& lines) {
    lines += std::to_string(attempt.id);
    lines += '\t';
    addTimeText(attempt.time, lines);
    lines += '\t';
    lines += attempt.station.toStdString();
    lines += '\t';
    lines += attempt.program.toStdString();
    lines += '\t';
    lines += std::to_string(attempt.laboratory);
    lines += '\t';
    lines += loginVerdictText(attempt.accepted);
    lines += '\n';
}

// Text gathered into blocks of about 64 KiB: a long history goes out in a
// few writes instead of several for each line.
class BlockWriter {
public:
    // A block is tested for fullness only after text was added, so it may run past BLOCK_SIZE. The
    // spare 1024 bytes let an ordinary last line fit without the string having to grow.
    explicit BlockWriter(std::ostream& out) : out_(out) { block_.reserve(BLOCK_SIZE + 1024); }
    // Whatever is still gathered goes out here. A caller that tests the stream for errors must
    // flush or end the writer first, or the last block is not yet part of the result.
    ~BlockWriter() { flush(); }
    // A copy would hold the same pending text, and both destructors would write it.
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Where the next text goes; written out once the block is full.
    std::string& block() { return block_; }
    // Called after a complete line or object has been added. Nothing is written below 65536 bytes,
    // so the end of the text depends on flush() or the destructor.
    void flushWhenFull() {
        if (block_.size() >= BLOCK_SIZE) flush();
    }
    // Leaves the block empty, so a second call, such as the destructor's after an explicit flush,
    // writes no bytes.
    void flush() {
        out_.write(block_.data(), std::streamsize(block_.size()));
        block_.clear();
    }

private:
    static constexpr std::size_t BLOCK_SIZE = 64 * 1024;
    std::ostream& out_;
    std::string block_;
};

// The first ten keys are present in each object, with null for a laboratory that is not set. The
// keys added further down appear only when the record has something for them, apart from
// "outcome", which is null instead of absent.
QJsonObject jsonOf(const CalibrationRecord& record) {
    QJsonObject object{
        {"id", qint64(record.id)},
        {"time", timeText(record.time)},
        {"kind", QString::fromStdString(recordKindName(record.kind))},
        {"laboratory", record.laboratory ? QJsonValue(int(*record.laboratory)) : QJsonValue()},
        {"type", QString::fromStdString(deviceTypeText(record.deviceType))},
        {"deviceType", int(record.deviceType)},
        {"serialNumber", qint64(record.serialNumber)},
        {"sensorId", singleByteText(record.sensorId)},
        {"station", record.station},
        {"program", record.program},
    };
    // This takes recordOutcomeText(), while the plain line takes recordStateText(); the damage
    // mark has a key of its own here.
    const std::string outcome = recordOutcomeText(record);
    object["outcome"] = outcome.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(outcome));
    if (record.restoredFrom) object["restoredFrom"] = qint64(*record.restoredFrom);
    if (record.damagedAtLastCheck) object["damagedAtLastCheck"] = true;
    const CalibrationDetails& details = record.details;
    // Details equal to a default-made object count as none, and their keys are left out
    // altogether. Once one detail is set, customer, order and operator all appear, even where some
    // are empty.
    if (details != CalibrationDetails{}) {
        object["customer"] = QString::fromStdString(details.customer);
        object["order"] = QString::fromStdString(details.order);
        object["operator"] = QString::fromStdString(details.operatorName);
        if (details.referenceOverdue) object["referenceOverdue"] = true;
        // conditionsJson() gives JSON text, which is parsed again so that it is nested as an
        // object; inserted directly, it would become one quoted string.
        if (details.conditions)
            object["conditions"] = QJsonDocument::fromJson(conditionsJson(*details.conditions)).object();
    }
    return object;
}

QJsonObject jsonOf(const RecordedLoginAttempt& attempt) {
    return {
        {"id", qint64(attempt.id)},
        {"time", timeText(attempt.time)},
        {"station", attempt.station},
        {"program", attempt.program},
        {"laboratory", int(attempt.laboratory)},
        {"accepted", attempt.accepted},
    };
}

// Copies by iterators and not as a C string, so zero bytes in an image or identity are kept and
// the length stays that of the source.
template <typename ByteArray>
std::string bytesOf(const ByteArray& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Refused when the image's sensor ID holds a byte a table file cannot carry.
std::string tableTextOf(const CalibrationImage& image) {
    CalibrationTable table(userDecimalSeparator());
    // Decoding fills the table and returns the sensor ID apart from it; the file text needs both.
    const std::string sensorId = decodeImageIntoTable(image, table);
    return savableCalibrationFileText(table, sensorId);
}

// A write's as-left table is the file it was written from, whose sensor ID is
// the one the image sent carries: checked there.
std::string asLeftTableText(const CalibrationRecord& record) {
    // The image is converted even when the kept file text is returned in the end, because that
    // conversion is what checks the sensor ID. The caller must have made sure that sentImage is
    // set.
    const std::string sent = tableTextOf(*record.sentImage);
    return record.tableText.empty() ? sent : record.tableText;
}

// One side of a record, either as found or as sent. exportOf() fills all three members from the
// same side, so an exported image, identity and table belong together.
struct Export {
    std::optional<IdentityRecord> identity;
    std::optional<CalibrationImage> image;
    std::optional<std::string> table;  // file bytes
};

// What a record holds as found, or as left (what a write or restore sent).
std::optional<Export> exportOf(const CalibrationRecord& record, bool asLeft, std::string& why) {
    Export result;
    if (!asLeft) {
        if (!record.foundImage) {
            why = "it was made straight after a failed write and holds no image as found";
            return std::nullopt;
        }
        result.identity = record.foundIdentity;
        result.image = record.foundImage;
        result.table = tableTextOf(*record.foundImage);
        return result;
    }
    // Both parts are required before either is used, so asLeftTableText() can read the sent image
    // without a test of its own.
    if (!record.sentImage || !record.sentIdentity) {
        why = "it is a read, which sends nothing";
        return std::nullopt;
    }
    result.identity = record.sentIdentity;
    result.image = record.sentImage;
    result.table = asLeftTableText(record);
    return result;
}

// Looks the record up, checks it for damage and gathers its content before the first output is
// written, so a refusal at one of these steps leaves the output files as they were.
int exportRecord(const Options& options, std::int64_t id, std::ostream& out, std::ostream& err) {
    const auto store = openRecordsStore(options.value("--records"), RecordsAccess::Mode::ReadOnly);
    const std::optional<CalibrationRecord> record = store->record(id);
    if (!record) {
        err << "kaldra-cli: " << store->displayName().toStdString() << " holds no record " << id
            << '\n';
        return 1;
    }
    // A damaged record is not exported at all, not even the parts that might still be readable.
    if (const std::optional<std::string> damage = damagedRecordText(*record)) {
        err << "kaldra-cli: " << *damage << '\n';
        return 1;
    }
    const bool asLeft = options.flags.contains("--as-left");
    std::string why;
    // The table text is built here even when only raw bytes were asked for, so a sensor ID that a
    // table file cannot carry also stops an export with just --image.
    const std::optional<Export> content = exportOf(*record, asLeft, why);
    if (!content) {
        err << "kaldra-cli: record " << id << " has no " << (asLeft ? "as-left" : "as-found")
            << " calibration: " << why << '\n';
        return 1;
    }
    const auto image = options.value("--image");
    const auto identity = options.value("--identity");
    const auto table = options.value("-o");
    if (image) writeOutput(*image, bytesOf(content->image->bytes()), out);
    if (identity) writeOutput(*identity, bytesOf(content->identity->bytes()), out);
    // The table is written when -o names a place for it, or when no output was named at all, and
    // then to standard output. With --image alone it is left out; with -o and --image both are
    // written.
    if (table || (!image && !identity))
        writeOutput(table.value_or(STANDARD_OUTPUT), *content->table, out);
    return 0;
}

}  // namespace

// The first moment of a local day given as YYYY-MM-DD; nothing for any other text.
std::optional<QDateTime> startOfLocalDay(const std::string& text) {
    // The pattern needs two digits for month and day, and the date must exist: 2026-02-30 gives an
    // invalid QDate and so nothing.
    const QDate day = QDate::fromString(QString::fromStdString(text), "yyyy-MM-dd");
    if (!day.isValid()) return std::nullopt;
    // Asks Qt for the start of the day instead of assuming 00:00, which some time zones skip on
    // the day the clocks change.
    return day.startOfDay();
}

// Throws UsageError for a filter that is no number or no date.
HistoryFilter historyFilter(const Options& options) {
    // Options that were not given leave their filter members as HistoryFilter sets them up.
    HistoryFilter filter;
    if (const auto text = options.value("--serial")) {
        filter.serialNumber = decimal<std::int32_t>(*text);
        // decimal() gives nothing for bad text, which would look the same as no --serial at all
        // and list each transmitter; hence the error.
        if (!filter.serialNumber)
            throw UsageError("--serial must be a serial number (a whole number)");
    }
    if (const auto text = options.value("--since")) {
        const std::optional<QDateTime> since = startOfLocalDay(*text);
        if (!since) throw UsageError("--since must be a date YYYY-MM-DD");
        filter.from = *since;
    }
    if (const auto text = options.value("--limit"))
        filter.limit = wholeNumber(*text, "--limit", 0, std::numeric_limits<std::int64_t>::max());
    return filter;
}

// The records as QJsonDocument would print them in one indented array, written
// as they are read: a long history is never held whole.
class JsonArrayWriter {
public:
    // The opening bracket is written at once, so the calls have to follow as construction, any
    // number of add() and one end(). The writer passed in must outlive this object.
    explicit JsonArrayWriter(BlockWriter& out) : out_(out) { out_.block() += '['; }
    void add(const QJsonObject& object) {
        const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
        std::string& block = out_.block();
        // The comma goes in front of each object but the first, because while the records are
        // streaming it is not known which one is the last.
        block += first_ ? "\n    " : ",\n    ";
        first_ = false;
        // Each line one level deeper; the object's own last line break is the array's.
        for (const char c : QByteArrayView(text).chopped(1)) {
            // A line feed inside a string value is escaped in JSON, so the raw ones found here are
            // only line breaks of the layout. A key that Qt indents by 4 spaces ends up at 8, and
            // the closing brace at 4.
            block += c;
            if (c == '\n') block += "    ";
        }
        out_.flushWhenFull();
    }
    // With no objects added, the whole text is "[", a line break and "]", still a valid empty
    // array.
    void end() { out_.block() += "\n]\n"; }

private:
    BlockWriter& out_;
    bool first_ = true;
};

namespace {

int logins(const Options& options, Streams io) {
    return reportingErrors(io.err, [&] {
        const auto store =
            openRecordsStore(options.value("--records"), RecordsAccess::Mode::ReadOnly);
        BlockWriter out(io.out);
        if (options.flag("--json")) {
            JsonArrayWriter array(out);
            for (const RecordedLoginAttempt& attempt : store->loginAttempts())
                array.add(jsonOf(attempt));
            array.end();
        } else {
            for (const RecordedLoginAttempt& attempt : store->loginAttempts())
                addLine(attempt, out.block());
        }
        // The block must be out before the stream is tested: the writer's destructor runs only
        // after the return value has been worked out, too late for a failed write to count.
        out.flush();
        io.out << std::flush;
        // A stream that failed on the way, on a full disk for example, gives exit code 1, so a cut
        // listing is not taken for a complete one.
        return io.out ? 0 : 1;
    });
}

int listRecords(const Options& options, const HistoryFilter& filter, Streams io) {
    return reportingErrors(io.err, [&] {
        const auto store =
            openRecordsStore(options.value("--records"), RecordsAccess::Mode::ReadOnly);
        // Read from the same open store before the listing starts, but reported only after it.
        const std::optional<KeptCheck> check = store->lastCheck();
        {
            // The inner scope ends the writer, whose destructor hands over the last block before
            // the stream is flushed and tested below.
            BlockWriter out(io.out);
            if (options.flags.contains("--json")) {
                JsonArrayWriter array(out);
                store->listHistory(
                    filter, [&](const ListedRecord& listed) { array.add(jsonOf(listed.record)); });
                array.end();
            } else {
                // Each record is formatted as the store passes it on and its block is written when
                // full, so memory use does not grow with the length of the history.
                store->listHistory(filter, [&](const ListedRecord& listed) {
                    addLine(listed.record, out.block());
                    out.flushWhenFull();
                });
            }
        }
        // Flushed before the warning is printed, so that on a terminal the warning really comes
        // after the records.
        io.out << std::flush;
        // After the lines, where the operator looks last; standard output stays the records.
        if (check && check->foundDamage())
            printError(io.err, lastCheckDamageText(*check).toStdString());
        // Damage found by the last check does not change the exit code; only a failed output does.
        return io.out ? 0 : 1;
    });
}

// A hash the chain does not have yet (no rows) reads "-".
std::string hashText(const QString& hash) {
    return hash.isEmpty() ? "-" : hash.toStdString();
}

}  // namespace

int historyCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, HISTORY_USAGE, [&] {
        const Options options =
            parseCommandOptions(args, {"--serial", "--since", "--limit", "--records"}, {"--json"});
        expectOperands(options, {});
        // The filter is worked out before listRecords() is entered, so a bad value is thrown
        // outside reportingErrors() and reaches withUsage(), and the store has not been opened
        // yet.
        return listRecords(options, historyFilter(options), io);
    });
}

int recordCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, RECORD_USAGE, [&] {
        const Options options =
            parseCommandOptions(args, {"-o", "--image", "--identity", "--records"}, {"--as-left"});
        expectOperands(options, {"ID"});
        // The lowest ID accepted is 1, so 0 is refused as an argument and is not looked up in the
        // store.
        const std::int64_t id = wholeNumber(options.operands.front(), "ID", 1,
                                            std::numeric_limits<std::int64_t>::max());
        // Two outputs on one stream would run into each other with nothing to divide them. This is
        // tested before the store is opened.
        if (!atMostOneStandardOutput(
                {options.value("-o"), options.value("--image"), options.value("--identity")}))
            throw UsageError("only one output may be standard output (-)");
        return reportingErrors(io.err, [&] { return exportRecord(options, id, io.out, io.err); });
    });
}

namespace {

// The check's result goes into the store for history to show, when this
// account may write it; a reader's check is still a check, and says so.
void keepCheck(const Options& options, const RecordsCheck& check, std::ostream& err) {
    try {
        // Opens the store a second time, now for writing, since the check itself ran on a
        // read-only one. A missing store is refused, so keeping a result cannot create an empty
        // store.
        openRecordsStore(options.value("--records"), RecordsAccess::Mode::ReadWrite,
                         MissingStore::Refused)
            ->keepCheck(check);
    } catch (const RecordsError& error) {
        // Failing to keep the result is reported but not passed on; the exit code still depends on
        // what the check found. Only RecordsError is handled this way, and other exceptions go on
        // to the caller.
        printError(err, std::string("the result is not kept for history to show: ") +
                            error.what());
    }
}

}  // namespace

int verifyRecordsCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, VERIFY_USAGE, [&] {
        const Options options = parseCommandOptions(args, {"--records"}, {});
        expectOperands(options, {});
        return reportingErrors(io.err, [&] {
            // Read-only, so an account that may not write the store can still run the check.
            const auto store =
                openRecordsStore(options.value("--records"), RecordsAccess::Mode::ReadOnly);
            const RecordsCheck check = store->verifyRecords();
            const std::string name = store->displayName().toStdString();
            // Kept before the result is judged, so that a check that found a fault is stored too;
            // that is the one history has to warn about.
            keepCheck(options, check, io.err);
            if (!check.intact()) {
                printError(io.err,
                           "Records store " + name + ": " + check.fault.toStdString() + ".");
                return 1;
            }
            io.out << "Records store " << name << ": " << check.records << " records, "
                   << check.outcomes << " outcomes and " << check.runEntries
                   << " run entries hold together, each signed by a station the store trusts; "
                      "the triggers that refuse changes are in place.\n";
            // These rows are reported in a sentence of their own and do not make the check fail.
            if (check.unsignedRows > 0)
                io.out << check.unsignedRows
                       << " rows are from before rows were signed: they hold the chain, but no "
                          "station vouches for them.\n";
            io.out << std::flush;
            return io.out ? 0 : 1;
        });
    });
}

// Whether the store trusts the rows this station adds, and what to do when not.
void printTrust(const RecordsStore& store, std::ostream& out) {
    const QString key = store.stationPublicKey();
    // Without a public key there is nothing to say about trust, so nothing is printed.
    if (key.isEmpty()) return;
    const std::vector<TrustedStation> trusted = store.trustedStations();
    // Stations are compared by key alone; the name a key was registered under plays no part.
    const bool known = std::any_of(trusted.begin(), trusted.end(),
                                   [&key](const TrustedStation& s) { return s.publicKey == key; });
    out << "This station signs its rows with key " << key.toStdString()
        << (known ? ", which the store trusts.\n"
                  : ", which the store does not trust yet: its owner registers it with\n"
                    "  kaldra-cli records-trust " +
                        key.toStdString() + "\n");
}

int recordsHeadCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, HEAD_USAGE, [&] {
        const Options options = parseCommandOptions(args, {"--records"}, {});
        expectOperands(options, {});
        return reportingErrors(io.err, [&] {
            const auto store =
                openRecordsStore(options.value("--records"), RecordsAccess::Mode::ReadOnly);
            // The head is printed as the store gives it, without a call to verifyRecords(); the
            // chains are checked by verify-records.
            const ChainHead head = store->chainHead();
            io.out << "Records store " << store->displayName().toStdString() << ": head "
                   << head.records << " records, chain " << head.digest().toStdString() << '\n'
                   << "  records   " << head.records << '\t' << hashText(head.recordsHash) << '\n'
                   << "  outcomes  " << head.outcomes << '\t' << hashText(head.outcomesHash)
                   << '\n'
                   << std::flush;
            return io.out ? 0 : 1;
        });
    });
}

int recordsInitCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, INIT_USAGE, [&] {
        const Options options = parseCommandOptions(args, {"--records"}, {});
        expectOperands(options, {});
        return reportingErrors(io.err, [&] {
            // Opening is the whole work: the default arguments ask for write access and let a
            // missing SQLite store be made. The lines below only report the outcome.
            const auto store = openRecordsStore(options.value("--records"));
            io.out << "Records store " << store->displayName().toStdString()
                   << " is ready (schema version " << store->schemaVersion() << ").\n";
            printTrust(*store, io.out);
            return io.out ? 0 : 1;
        });
    });
}

int recordsTrustCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, TRUST_USAGE, [&] {
        const Options options = parseCommandOptions(args, {"--records", "--station"}, {});
        expectOperands(options, {"KEY"});
        return reportingErrors(io.err, [&] {
            // A missing store is refused here, so a mistyped --records name gives an error and not
            // a new store that trusts one key.
            const auto store = openRecordsStore(options.value("--records"),
                                                RecordsAccess::Mode::ReadWrite,
                                                MissingStore::Refused);
            const QString key = QString::fromStdString(options.operands.front());
            // The key is passed on as it was typed. Without --station an empty name goes along,
            // and no default is chosen here.
            store->trustStation(key,
                                QString::fromStdString(options.value("--station").value_or("")));
            // Shows the key trimmed and in lower case, whatever way it was typed.
            io.out << "Records store " << store->displayName().toStdString()
                   << " trusts the rows of station key " << key.trimmed().toLower().toStdString()
                   << ".\n"
                   << std::flush;
            return io.out ? 0 : 1;
        });
    });
}

int stationKeyCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, STATION_KEY_USAGE, [&] {
        const Options options = parseCommandOptions(args, {}, {});
        expectOperands(options, {});
        return reportingErrors(io.err, [&] {
            const QString file = installationFiles().stationKey;
            // Opens no records store, only the installation's key file. The first run may write
            // that file, so this command is not purely a reading one; only the public key is
            // printed.
            io.out << StationKey::loadOrMake(file).publicKey().toStdString() << '\n' << std::flush;
            return io.out ? 0 : 1;
        });
    });
}

int loginsCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, LOGINS_USAGE, [&] {
        const Options options = parseCommandOptions(args, {"--records"}, {"--json"});
        expectOperands(options, {});
        return logins(options, io);
    });
}

}  // namespace kaldra::cli
