/*
 * Covers the steps around a write to the transmitter: command words are sorted into a
 * WriteRequest, the profile's conditions and the table's doubts are checked, and the outcome
 * becomes messages and an exit code. takeWriteDetails has to run before takeConditions, which
 * reads the profile path and the overdue permission it stores. The two checks tell their reason on
 * io.err before they return false, so a caller only has to stop.
 */
#include "cli/write_support.h"

#include <QDate>
#include <QFile>
#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include "calibration/calibration_file.h"
#include "calibration/file_replacement.h"
#include "cli/command_options.h"
#include "cli/laboratory_login.h"
#include "cli/table_file_loading.h"
#include "platform/installation_files.h"
#include "platform/interface_settings_file.h"
#include "report/laboratory_profile.h"
#include "transmitter/transmitter_command.h"
#include "transmitter/transmitter_operations.h"

namespace kaldra::cli {

namespace {

constexpr const char* IMAGE_MISMATCH_TEXT =
    "kaldra-cli: the calibration read back is missing or differs from the one sent";
constexpr const char* IDENTITY_MISMATCH_TEXT =
    "kaldra-cli: the identity read back is missing or differs from the one sent";

// A text of the command line, in the terminal's encoding, as UTF-8.
std::string argumentText(const std::optional<std::string>& argument) {
    // An option left out and one given as blank text both end up as an empty string, since the
    // conversion trims.
    if (!argument) return {};
    return QString::fromLocal8Bit(argument->c_str()).trimmed().toStdString();
}

}  // namespace

// The option decides first; the settings file is consulted only when it was not given.
WaitTiming exchangeTiming(bool fixedTimingOption) {
    if (fixedTimingOption) return WaitTiming::Fixed;
    return InterfaceSettingsFile(installationFiles().settingsFile).exchangeTiming();
}

// Turns each carriage return into a line feed, one for one: "a\rb" becomes "a\nb", while a "\r\n"
// pair would give two line breaks.
std::string lines(std::string text) {
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text;
}

Arguments takeWriteDetails(const Arguments& args, WriteRequest& request) {
    const std::set<std::string> detailOptions = {"--customer", "--order", "--operator", "--profile"};
    Arguments rest;
    std::map<std::string, std::string> details;
    bool allowOverdue = false;
    bool force = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The next word is taken as the value whatever it looks like, so "--customer --force"
        // names a customer "--force" and forces nothing. A repeated option, or one with no word
        // after it, falls through to the rest: "--order 7 --order 8" stores 7 and hands back
        // "--order 8" for the caller's own parsing.
        if (detailOptions.contains(args[i]) && i + 1 < args.size() && !details.contains(args[i])) {
            details[args[i]] = args[i + 1];
            ++i;
        }
        else if (args[i] == ALLOW_OVERDUE_OPTION && !allowOverdue)
            allowOverdue = true;
        else if (args[i] == FORCE_OPTION && !force)
            force = true;
        else
            rest.push_back(args[i]);
    }
    const auto detail = [&](const char* name) -> std::optional<std::string> {
        const auto found = details.find(name);
        return found == details.end() ? std::nullopt : std::optional(found->second);
    };
    request.details.customer = argumentText(detail("--customer"));
    request.details.order = argumentText(detail("--order"));
    request.details.operatorName = argumentText(detail("--operator"));
    // A path is decoded as a file name and not trimmed, unlike the texts above, because spaces at
    // its ends can belong to the name.
    request.profilePath = detail("--profile") ? QFile::decodeName(detail("--profile")->c_str())
                                              : installationFiles().laboratoryProfile;
    request.allowOverdueReference = allowOverdue;
    request.force = force;
    return rest;
}

LoginOutcome recordedLogin(const WriteRequest& request, RecordsStore& store, Streams io) {
    SleepPause pauses;
    return laboratoryLogin(request.loginTable, request.laboratoryText, store, pauses, io);
}

bool tableMayBeWritten(const WritePlan& plan, bool force, Streams io) {
    // Tested before the force flag is looked at, so forcing overrides doubts but never a table
    // that makes no model.
    if (!plan.makesModel) {
        printError(io.err, lines(NOT_ENOUGH_DATA_TEXT));
        return false;
    }
    const std::string doubts = plan.doubtsMessage();
    if (doubts.empty()) return true;
    if (!force) {
        printError(io.err, lines(doubts) + "\nNothing was sent; " + FORCE_OPTION +
                               " writes it all the same, and the record and the certificate "
                               "name the doubts.");
        return false;
    }
    io.err << lines(doubts)
           << "\nWritten all the same, as asked; the record and the certificate name the doubts.\n";
    return true;
}

bool takeConditions(WriteRequest& request, Streams io) {
    const LaboratoryProfile profile = readLaboratoryProfile(request.profilePath);
    // Fills request.details, including the referenceOverdue flag tested next, so the details are
    // changed even when this function then returns false.
    takeConditionsForWrite(profile, QDate::currentDate(), request.details);
    if (!request.details.referenceOverdue) return true;
    if (!request.allowOverdueReference) {
        io.err << "kaldra-cli: " << overdueReferenceText(profile.conditions)
               << " Nothing was sent; " << ALLOW_OVERDUE_OPTION
               << " writes all the same, and the record notes it.\n";
        return false;
    }
    io.err << overdueReferenceText(profile.conditions)
           << " Written all the same, as asked; the record notes it.\n";
    return true;
}

Calibration calibrationFromFile(const std::string& path, std::ostream& err) {
    // The file is read into memory here instead of through loadTableFile because the plan takes
    // the text along with the parsed table. Both come from this single read, so they cannot differ
    // if the file changes meanwhile.
    std::string fileText = readFileContents(path, TABLE_FILE_BOUND);
    requireTableFileText(fileText, path);
    CalibrationTable table(userDecimalSeparator());
    std::string sensorId;
    const TableFileNotes notes = loadCalibrationText(fileText, table, sensorId);
    warnOfTableFileNotes(path, notes, err);
    // The record keeps the rows written, and `record --as-left` gives them
    // back: not the rows that did not fit.
    if (notes.rowsLeftOut > 0) fileText.resize(notes.bytesRead);
    return planWrite(table, sensorId, std::move(fileText));
}

int reportWriteResult(const WriteReport& report, Streams io) {
    if (report.verified()) return 0;
    // Returns before the report's text is printed, so an interrupted write gets this one line
    // alone.
    if (report.status == WriteStatus::Interrupted) {
        io.err << "kaldra-cli: interrupted; device not programmed\n";
        return 1;
    }
    printError(io.err, lines(report.text));
    if (report.lostDuringWrite())
        printError(io.err, "Wait " + std::to_string(CUT_OFF_WRITE_SILENCE_MS / 1000) +
                               " s before the next command: until then the transmitter stores "
                               "what it receives as calibration data.");
    if (report.status == WriteStatus::VerificationFailed)
        io.err << (report.written == WriteResult::ImageMismatch ? IMAGE_MISMATCH_TEXT
                                                                : IDENTITY_MISMATCH_TEXT)
               << '\n';
    return 1;
}

int reportWrite(const WriteReport& report, DeviceSession& session, RecordsStore& store,
                Streams io) {
    // The session is dealt with before any message is printed. A lost interface is reported to it,
    // and closePort is called only for the other outcomes.
    if (report.status == WriteStatus::InterfaceLost)
        session.reportInterfaceLost();
    else
        session.closePort();
    // Held back instead of returned at once, so that the record's number and any trouble with the
    // store are told after a failed write too.
    const int result = reportWriteResult(report, io);
    if (report.record)
        io.err << "Recorded as record " << report.record->id << " in "
               << store.displayName().toStdString() << ".\n";
    if (report.outcomeNotRecorded) printError(io.err, lines(*report.outcomeNotRecorded));
    // A journalled outcome is not lost: it reaches the store on a later open.
    if (result == 0 && report.outcomeKept == OutcomeKept::Lost) return 1;
    // The exit code is 0 only for a verified write whose outcome was not lost.
    return result;
}

}  // namespace kaldra::cli
