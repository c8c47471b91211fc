// kaldra-cli decode: a calibration image to the calibration text file that a
// read from the transmitter followed by Save File gives.

#include <optional>
#include <ostream>
#include <stdexcept>

#include "calibration/calibration_file.h"
#include "calibration/calibration_table.h"
#include "calibration/image_decoding.h"
#include "calibration/image_file.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "platform/decimal_separator.h"

namespace kaldra::cli {

namespace {

const std::string USAGE = std::string(
    "usage: kaldra-cli decode IMAGE [-o TABLE]\n"
    "  Turns a 512-byte calibration image into a calibration text file: the sensor ID,\n"
    "  then the first point and the upper point of each segment, numbers in the user's\n"
    "  locale, lines ending in CR LF.\n"
    "  -o TABLE  write the file to TABLE; without it, to standard output\n") +
    STANDARD_OUTPUT_HELP;

struct DecodeOptions {
    std::string image;
    std::optional<std::string> output;
};

// Throws UsageError.
DecodeOptions parseOptions(const Arguments& args) {
    // Only -o takes a value and no flag is known, so another word starting with "-" ends in a
    // UsageError.
    const CommandOptions parsed = parseCommandOptions(args, {"-o"}, {});
    // Leaves exactly one operand, which makes front() below valid.
    expectOperands(parsed, {"IMAGE"});
    return {parsed.operands.front(), parsed.value("-o")};
}

int decodeImage(const DecodeOptions& options, Streams io) {
    // The image is read and decoded before any output is written, so an image that makes either
    // step throw leaves an existing TABLE as it was.
    const CalibrationImage image = readImageFile(options.image);
    CalibrationTable table(userDecimalSeparator());
    const std::string sensorId = decodeImageIntoTable(image, table);
    writeOutput(options.output.value_or(STANDARD_OUTPUT),
                savableCalibrationFileText(table, sensorId), io.out);
    return 0;
}

}  // namespace

int decodeCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, USAGE, [&] {
        // Parsed outside the inner try on purpose: UsageError is itself a std::exception, so the
        // catch below would turn bad usage into exit code 1 without the usage text. Out here it
        // reaches withUsage and gives 2.
        const DecodeOptions options = parseOptions(args);
        try {
            return decodeImage(options, io);
        } catch (const std::exception& error) {
            printError(io.err, error.what());
            return 1;
        }
    });
}

}  // namespace kaldra::cli
