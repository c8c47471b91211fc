// kaldra-cli decode: a calibration image to the calibration text file that a
// read from the transmitter followed by Save File gives.

#include <optional>
#include <ostream>
#include <stdexcept>

#include "calibration/calibration_file.h"
#include "calibration/calibration_table.h"
#include "calibration/image_decoding.h"
#include "calibration/image_file.h"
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

std::optional<DecodeOptions> parseOptions(const Arguments& args) {
    DecodeOptions options;
    bool imageSeen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o" && i + 1 < args.size() && !options.output) {
            options.output = args[++i];
        } else if (!arg.empty() && arg[0] != '-' && !imageSeen) {
            options.image = arg;
            imageSeen = true;
        } else {
            return std::nullopt;
        }
    }
    if (!imageSeen) return std::nullopt;
    return options;
}

int decodeImage(const DecodeOptions& options, Streams io) {
    const CalibrationImage image = readImageFile(options.image);
    CalibrationTable table(userDecimalSeparator());
    const std::string sensorId = decodeImageIntoTable(image, table);
    writeOutput(options.output.value_or(STANDARD_OUTPUT),
                savableCalibrationFileText(table, sensorId), io.out);
    return 0;
}

}  // namespace

int decodeCommand(const Arguments& args, Streams io) {
    const std::optional<DecodeOptions> options = parseOptions(args);
    if (!options) {
        io.err << USAGE;
        return 2;
    }
    try {
        return decodeImage(*options, io);
    } catch (const std::exception& error) {
        io.err << error.what() << '\n';
        return 1;
    }
}

}  // namespace kaldra::cli
