// kaldra-cli certificate RECORD -o FILE.pdf [--records STORE]: the
// calibration certificate of a write record as a PDF.

#include <QString>
#include <exception>
#include <optional>
#include <ostream>

#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/records_access.h"
#include "platform/decimal_separator.h"
#include "records/records_store.h"
#include "report/certificate_document.h"
#include "report/certificate_record.h"
#include "transmitter/transmitter_operations.h"

namespace kaldra::cli {

namespace {

const std::string USAGE = std::string(
    "usage: kaldra-cli certificate RECORD -o FILE.pdf [--records STORE]\n"
    "  RECORD     the number of a write record (kaldra-cli history lists them)\n"
    "  FILE.pdf   the certificate to write, A4; an existing file is replaced\n"
    "  --records  a SQLite file or postgresql://user@host:port/dbname instead of\n"
    "             the store the settings name\n") +
    STANDARD_OUTPUT_HELP;

struct Options {
    std::int64_t recordId = 0;
    std::string pdfPath;
    std::optional<std::string> records;
};

std::optional<std::int64_t> recordNumber(const std::string& text) {
    bool ok = false;
    const qlonglong id = QString::fromStdString(text).toLongLong(&ok);
    if (!ok || id <= 0) return std::nullopt;
    return id;
}

std::optional<Options> parseOptions(const Arguments& args) {
    Options options;
    bool recordGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o" && i + 1 < args.size()) {
            options.pdfPath = args[++i];
        } else if (arg == "--records" && i + 1 < args.size()) {
            options.records = args[++i];
        } else if (!recordGiven && recordNumber(arg)) {
            options.recordId = *recordNumber(arg);
            recordGiven = true;
        } else {
            return std::nullopt;
        }
    }
    if (!recordGiven || options.pdfPath.empty()) return std::nullopt;
    return options;
}

int certificate(const Options& options, Streams io) {
    const std::unique_ptr<RecordsStore> opened =
        openRecordsStore(options.records, RecordsAccess::Mode::ReadOnly);
    RecordsStore& store = *opened;
    const std::optional<CalibrationRecord> record = store.record(options.recordId);
    if (!record) {
        io.err << "kaldra-cli: " << store.displayName().toStdString() << " holds no record "
               << options.recordId << '\n';
        return 1;
    }
    if (record->kind != RecordKind::Write) {
        io.err << "kaldra-cli: record " << options.recordId << " is a "
               << recordKindName(record->kind) << "; certificates are made for writes\n";
        return 1;
    }
    const CertificateInput input =
        certificateInputFor(*record, deviceTypeText(record->deviceType), userDecimalSeparator());
    writeOutput(options.pdfPath, certificatePdf(input).toStdString(), io.out);
    io.err << "Certificate of record " << options.recordId << " ("
           << verificationText(record->outcome) << ") written to "
           << outputDisplayName(options.pdfPath) << '\n';
    return 0;
}

}  // namespace

int certificateCommand(const Arguments& args, Streams io) {
    const auto options = parseOptions(args);
    if (!options) {
        io.err << USAGE;
        return 2;
    }
    try {
        return certificate(*options, io);
    } catch (const std::exception& error) {
        io.err << "kaldra-cli: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace kaldra::cli
