// kaldra-cli certificate, verify-certificate and due: certificates issued
// from the records, recognised again, and the transmitters' due dates.

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "calibration/bounded_file_reading.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/records_access.h"
#include "platform/decimal_separator.h"
#include "platform/installation_files.h"
#include "platform/single_byte_text.h"
#include "records/records_store.h"
#include "report/certificate_content.h"
#include "report/certificate_issue.h"
#include "report/laboratory_profile.h"
#include "transmitter/transmitter_operations.h"

namespace kaldra::cli {

namespace {

// A certificate is a few pages with one plot, some hundred KiB: a file many
// times this size is no certificate of this program's.
constexpr FileBound CERTIFICATE_FILE_BOUND{64 * MIB, "a certificate"};

constexpr const char* PROFILE_OPTION_HELP =
    "  --profile FILE      the laboratory profile (default: the installation's, see\n"
    "                      kaldra-cli paths)\n";

const std::string CERTIFICATE_USAGE =
    std::string(
        "usage: kaldra-cli certificate RECORD -o FILE.pdf [--records STORE] [--profile FILE]\n"
        "  RECORD     the number of a write record (kaldra-cli history lists them)\n"
        "  FILE.pdf   the certificate to write, A4; an existing file is replaced\n"
        "  A verified write gets a Calibration Certificate, numbered once by the store; any\n"
        "  other write a Calibration report. The store keeps each file's checksum for\n"
        "  verify-certificate.\n") +
    STANDARD_OUTPUT_HELP + RECORDS_OPTION_HELP + PROFILE_OPTION_HELP;

const std::string VERIFY_USAGE =
    std::string(
        "usage: kaldra-cli verify-certificate FILE.pdf [--records STORE]\n"
        "       kaldra-cli verify-certificate --code CODE [--records STORE]\n"
        "  Exit code 0 when the file is, byte for byte, one the store issued (its record and\n"
        "  certificate number are named), or when the verification code printed on a\n"
        "  certificate is the store's, and the store's chain still holds the head the\n"
        "  certificate was issued at (its record count and chain digest, printed on it);\n"
        "  1 otherwise.\n") +
    RECORDS_OPTION_HELP;

// The columns named here must keep the order in which printLine writes them.
const std::string DUE_USAGE =
    std::string(
        "usage: kaldra-cli due [--within DAYS] [--json] [--records STORE] [--profile FILE]\n"
        "  Lists each transmitter's last verified calibration and when it is due again,\n"
        "  the soonest (overdue) first: due date, serial number, type, sensor ID, date of\n"
        "  calibration, record, customer.\n"
        "  --within DAYS  only those due within DAYS days from today (overdue included)\n"
        "  --json         one JSON array instead of lines\n") +
    RECORDS_OPTION_HELP + PROFILE_OPTION_HELP;

// Year first and of fixed width, so the dates in both the lines and the JSON sort correctly as
// plain text.
constexpr const char* DATE_FORMAT = "yyyy-MM-dd";
// Upper limit for --within: 100 years of 365 days.
constexpr int MOST_DAYS = 36500;

using Options = CommandOptions;

// Both callers read the profile before they open the store, so an exception from it ends the
// command with the store untouched. The option's bytes are decoded as a file name, not as UTF-8
// text.
LaboratoryProfile profileOf(const Options& options) {
    const std::optional<std::string> path = options.value("--profile");
    return readLaboratoryProfile(path ? QFile::decodeName(path->c_str())
                                      : installationFiles().laboratoryProfile);
}

// The text ends at the first NUL, so "AB12" followed by two NULs gives "AB12". Without a NUL, find
// returns npos and substr keeps all the bytes.
std::string sensorIdText(const std::string& bytes) {
    return singleByteText(bytes.substr(0, bytes.find('\0'))).toStdString();
}

// --- certificate --------------------------------------------------------------

int certificate(std::int64_t recordId, const std::string& pdfPath, const Options& options,
                Streams io) {
    // Everything that can refuse the request comes before issueCertificate, the step that writes
    // to the store: the profile, the store, the record's existence and its kind.
    const LaboratoryProfile profile = profileOf(options);
    // Issuing writes: the number and the file's checksum go into the store,
    // which must hold the record already.
    const std::unique_ptr<RecordsStore> store = openRecordsStore(
        options.value("--records"), RecordsAccess::Mode::ReadWrite, MissingStore::Refused);
    const std::optional<CalibrationRecord> record = store->record(recordId);
    if (!record) {
        io.err << "kaldra-cli: " << store->displayName().toStdString() << " holds no record "
               << recordId << '\n';
        return 1;
    }
    // Records of other kinds exist in the same store and are refused by name, so the user sees why
    // a valid number did not do.
    if (record->kind != RecordKind::Write) {
        io.err << "kaldra-cli: record " << recordId << " is a " << recordKindName(record->kind)
               << "; certificates are made for writes\n";
        return 1;
    }
    const IssuedCertificate issued = issueCertificate(
        *store, *record, profile, deviceTypeText(record->deviceType), userDecimalSeparator());
    // These must be the very bytes that were issued. verifyFile finds a file by its exact
    // contents, so any change to the PDF between the two calls would make it unknown to the store.
    writeOutput(pdfPath, issued.pdf.toStdString(), io.out);
    // A number is present only for a certificate; without one the file is a Calibration report,
    // which is still a success and returns 0. The message goes to the error stream because the PDF
    // itself may be going to standard output.
    if (issued.number)
        io.err << "Certificate " << issued.number->number.toStdString() << " of record "
               << recordId << " written to " << outputDisplayName(pdfPath) << '\n';
    else
        io.err << "Calibration report of record " << recordId << " ("
               << verificationText(record->outcome) << ") written to "
               << outputDisplayName(pdfPath) << "; a write that did not verify gets no "
               << "certificate\n";
    return 0;
}

// --- verify-certificate -------------------------------------------------------

std::string issuedText(const IssuedFile& file) {
    // A file without a number was issued as a report. The time is given in UTC, so the text does
    // not depend on the time zone of the computer that checks it.
    const std::string what = file.number ? "certificate " + file.number->toStdString()
                                         : std::string("the calibration report");
    return what + " of record " + std::to_string(file.recordId) + ", made " +
           file.made.toUTC().toString(Qt::ISODate).toStdString() + " on " +
           file.station.toStdString();
}

// "1234 records, chain 3F9A-1C2B-7D0E-55AA": the head as the certificate prints it.
std::string headText(const ChainHead& head) {
    return std::to_string(head.records) + " records, chain " + head.digest().toStdString();
}

// Whether the store's chains still hold the head a certificate was issued
// at, in words after what was said of the certificate itself.
struct HeadFinding {
    // Decides the exit code: both verify functions return 0 when it is true and 1 when it is
    // false.
    bool holds = false;
    // Carries its own leading punctuation, because the callers append it directly to their
    // sentence. It is empty when there is nothing to add.
    std::string text;
};

// A number without a head has nothing to be compared with, so it counts as holding and the text
// says why. Otherwise the head stored with the number is checked against the store's chains, and a
// failed check adds the store's own description of the fault.
HeadFinding headFinding(const RecordsStore& store, const CertificateNumber& number) {
    if (!number.head)
        return {true, "; its number was given before the store kept the chain's head"};
    const ChainHeadCheck check = store.checkChainHead(*number.head);
    if (check.holds())
        return {true, "; the store's chain still holds the head it was issued at (" +
                          headText(*number.head) + ")"};
    return {false, ", but the store's chain no longer holds the head it was issued at (" +
                       headText(*number.head) + "): " + check.fault.toStdString()};
}

// A file issued as a certificate whose number the store no longer holds
// contradicts the store as much as a head it no longer holds.
HeadFinding headFindingOfFile(const RecordsStore& store, const IssuedFile& file) {
    // A report never had a number, so there is no head to check and nothing to add.
    if (!file.number) return {true, ""};
    // Looked up by record and then compared with the number issued with the file: a missing number
    // and a different one both fail, before any head is looked at.
    const std::optional<CertificateNumber> number = store.certificateNumberOf(file.recordId);
    if (!number || number->number != *file.number)
        return {false, ", but the store no longer holds its number for record " +
                           std::to_string(file.recordId)};
    return headFinding(store, *number);
}

// Two questions in turn: whether the store knows these bytes, and whether its chain still holds
// the head the certificate was issued at. Either one failing gives 1, so a file that was found can
// still fail.
int verifyFile(const std::string& path, const Options& options, Streams io) {
    // Read whole, as the store compares the complete contents, but within the bound, so a huge
    // file named by mistake does not fill the memory.
    const std::string bytes = readFileContents(path, CERTIFICATE_FILE_BOUND);
    const std::unique_ptr<RecordsStore> store =
        openRecordsStore(options.value("--records"), RecordsAccess::Mode::ReadOnly);
    // The size is passed explicitly because a PDF may contain NUL bytes; from the pointer alone
    // QByteArray would stop at the first.
    const std::optional<IssuedFile> file =
        store->issuedFile(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!file) {
        // This is the command's answer rather than an error, so it goes to standard output
        // although the exit code is 1.
        io.out << path << ": NOT issued by " << store->displayName().toStdString()
               << ": no certificate or report made from its records has these bytes (a copy "
                  "changed in any byte does not match)\n";
        return 1;
    }
    const HeadFinding head = headFindingOfFile(*store, *file);
    io.out << path << ": issued, " << issuedText(*file) << head.text << '\n';
    return head.holds ? 0 : 1;
}

// Works from the printed code alone. It shows that the store has such a certificate and prints its
// number, record and date for comparison with the paper; the contents of a file are not examined
// here.
int verifyCode(const std::string& code, const Options& options, Streams io) {
    const std::unique_ptr<RecordsStore> store =
        openRecordsStore(options.value("--records"), RecordsAccess::Mode::ReadOnly);
    const std::optional<CertificateNumber> number =
        store->certificateWithCode(QString::fromStdString(code));
    if (!number) {
        io.out << "Verification code " << code << ": NOT one of "
               << store->displayName().toStdString() << "'s certificates\n";
        return 1;
    }
    const HeadFinding head = headFinding(*store, *number);
    // Prints the code as the store holds it, not as it was typed, whereas the refusal above
    // repeats the user's input.
    io.out << "Verification code " << number->verificationCode.toStdString() << ": certificate "
           << number->number.toStdString() << " of record " << number->recordId << ", issued "
           << number->issued.toLocalTime().date().toString(DATE_FORMAT).toStdString()
           << head.text << '\n';
    return head.holds ? 0 : 1;
}

// --- due ----------------------------------------------------------------------

QJsonObject jsonOf(const DueTransmitter& transmitter, const QDate& today) {
    // The casts select QJsonValue's 64-bit integer constructor, where another integer type could
    // be ambiguous. A transmitter due today is not yet overdue, since the comparison is strict. An
    // empty customer stays an empty string here; only the text lines replace it with "-".
    return {
        {"serialNumber", qint64(transmitter.serialNumber)},
        {"type", QString::fromStdString(deviceTypeText(transmitter.deviceType))},
        {"sensorId", QString::fromStdString(sensorIdText(transmitter.sensorId))},
        {"record", qint64(transmitter.recordId)},
        {"calibrated", transmitter.calibrated.toString(DATE_FORMAT)},
        {"due", transmitter.due.toString(DATE_FORMAT)},
        {"overdue", transmitter.due < today},
        {"customer", QString::fromStdString(transmitter.customer)},
    };
}

// Seven columns separated by tabs. OVERDUE follows the date after a space, inside the first
// column, so the columns stay in place for programs that split at tabs. The "-" keeps the last
// column from being empty.
void printLine(const DueTransmitter& transmitter, const QDate& today, std::ostream& out) {
    out << transmitter.due.toString(DATE_FORMAT).toStdString()
        << (transmitter.due < today ? " OVERDUE" : "") << '\t' << transmitter.serialNumber
        << '\t' << deviceTypeText(transmitter.deviceType) << '\t'
        << sensorIdText(transmitter.sensorId) << '\t'
        << transmitter.calibrated.toString(DATE_FORMAT).toStdString() << "\trecord "
        << transmitter.recordId << '\t'
        << (transmitter.customer.empty() ? "-" : transmitter.customer) << '\n';
}

// The profile supplies the calibration interval in months from which the due dates follow, so the
// same store can give other dates with another profile.
int due(const Options& options, std::optional<std::int64_t> withinDays, Streams io) {
    const LaboratoryProfile profile = profileOf(options);
    const std::unique_ptr<RecordsStore> store =
        openRecordsStore(options.value("--records"), RecordsAccess::Mode::ReadOnly);
    // Taken once, so the limit and the overdue marks refer to the same day even if midnight passes
    // meanwhile.
    const QDate today = QDate::currentDate();
    // Stays empty without --within, which means no limit. With --within 0 it is today.
    std::optional<QDate> dueBy;
    if (withinDays) dueBy = today.addDays(*withinDays);
    // Neither output below sorts, so the soonest-first order promised in the usage text has to
    // come from this call.
    const std::vector<DueTransmitter> transmitters =
        dueTransmitters(*store, profile.conditions.intervalMonths, dueBy);
    // With no transmitters this still prints an empty array, so a reader of the JSON gets a valid
    // document; the text form then prints nothing.
    if (options.flag("--json")) {
        QJsonArray array;
        for (const DueTransmitter& transmitter : transmitters)
            array.append(jsonOf(transmitter, today));
        io.out << QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
        return 0;
    }
    for (const DueTransmitter& transmitter : transmitters) printLine(transmitter, today, io.out);
    return 0;
}

}  // namespace

// Arguments are checked directly under withUsage, and only the work itself runs inside
// reportingErrors. Keep the parsing outside the inner call, so that a mistyped argument is treated
// as wrong usage and not as a failed run.
int certificateCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, CERTIFICATE_USAGE, [&] {
        const Options options = parseCommandOptions(args, {"-o", "--records", "--profile"}, {});
        expectOperands(options, {"RECORD"});
        const std::string pdfPath = requiredValue(options, "-o");
        // The largest 64-bit value stands for no upper limit, so the message for a bad number
        // reads "1 or more".
        const std::int64_t recordId = wholeNumber(options.operands.front(), "RECORD", 1,
                                                  std::numeric_limits<std::int64_t>::max());
        return reportingErrors(io, [&] { return certificate(recordId, pdfPath, options, io); });
    });
}

int verifyCertificateCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, VERIFY_USAGE, [&] {
        const Options options = parseCommandOptions(args, {"--records", "--code"}, {});
        // The option decides which form is meant: with --code a file name is refused as
        // unexpected, without it exactly one file is required.
        const std::optional<std::string> code = options.value("--code");
        if (code)
            expectOperands(options, {});
        else
            expectOperands(options, {"FILE.pdf"});
        return reportingErrors(io, [&] {
            return code ? verifyCode(*code, options, io)
                        : verifyFile(options.operands.front(), options, io);
        });
    });
}

// Takes no operands, so a number of days given without --within is refused instead of being
// ignored.
int dueCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, DUE_USAGE, [&] {
        const Options options =
            parseCommandOptions(args, {"--within", "--records", "--profile"}, {"--json"});
        expectOperands(options, {});
        std::optional<std::int64_t> within;
        // 0 is allowed and asks for what is due by today.
        if (const auto days = options.value("--within"))
            within = wholeNumber(*days, "--within", 0, MOST_DAYS);
        return reportingErrors(io, [&] { return due(options, within, io); });
    });
}

}  // namespace kaldra::cli
