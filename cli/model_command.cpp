// kaldra-cli model: a calibration text file to the calibration image that
// the window would build from it.

#include <cstdio>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "calibration/calibration_model.h"
#include "calibration/calibration_table.h"
#include "calibration/image_file.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/table_file_loading.h"
#include "platform/decimal_separator.h"
#include "transmitter/calibration_image.h"

namespace kaldra::cli {

namespace {

// STANDARD_OUTPUT_HELP is a compile-time constant, so joining it while the program starts does not
// depend on the start-up order of other files.
const std::string USAGE =
    std::string(
        "usage: kaldra-cli model TABLE [-o IMAGE] [--simulation] [--base IMAGE]\n"
        "  Builds the calibration image from a calibration text file (line 1 the sensor ID,\n"
        "  numbers in the user's locale).\n"
        "  -o IMAGE      write the 512 image bytes, raw, to IMAGE; without it they go to\n"
        "                standard output as hex: 16 bytes a line, two lowercase digits a\n"
        "                byte, separated by single spaces\n"
        "  --simulation  build the simulation image (the graph's); its bytes are those of\n"
        "                the device image built from the same table and base\n"
        "  --base IMAGE  start from an earlier 512-byte image, as the window starts from\n"
        "                the last read: sensor ID bytes 6 to 11 carry over. Without it the\n"
        "                image starts all zero.\n") +
    STANDARD_OUTPUT_HELP;

constexpr int BYTES_PER_HEX_LINE = 16;

// An absent output means hex on standard output, and an absent base means an image that starts all
// zero.
struct ModelOptions {
    std::string table;
    std::optional<std::string> output;
    std::optional<std::string> base;
    bool simulation = false;
};

// Throws UsageError.
ModelOptions parseOptions(const Arguments& args) {
    // The first list holds the options that take a value, the second the plain flags.
    const CommandOptions parsed = parseCommandOptions(args, {"-o", "--base"}, {"--simulation"});
    // Has to stand before front() below, which needs an operand to be there.
    expectOperands(parsed, {"TABLE"});
    ModelOptions options;
    options.table = parsed.operands.front();
    options.output = parsed.value("-o");
    options.base = parsed.value("--base");
    options.simulation = parsed.flag("--simulation");
    return options;
}

// The character after a byte depends on its position counted from 1: index 14 gives 15 % 16 = 15
// and a blank, index 15 gives 16 % 16 = 0 and a line end. 512 bytes thus make 32 full lines, the
// last one ended too.
void printHex(const CalibrationImage& image, std::ostream& out) {
    const auto& bytes = image.bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Two digits and the closing NUL.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out << pair << ((i + 1) % BYTES_PER_HEX_LINE == 0 ? '\n' : ' ');
    }
}

// Too little data is reported here; file errors leave as exceptions, which modelCommand turns into
// the same exit code 1.
int buildImage(const ModelOptions& options, Streams io) {
    CalibrationTable table(userDecimalSeparator());
    std::string sensorId;
    loadTableFile(options.table, table, sensorId, io.err);
    // The model is built into this image, so what the build does not set keeps the base's value.
    CalibrationImage image = options.base ? readImageFile(*options.base) : CalibrationImage();
    // The device and the simulation image come from the same build; the
    // flag names which one the window would have filled.
    if (!buildCalibrationModel(table, sensorId, image)) {
        io.err << "kaldra-cli: Not enough data!\n";
        return 1;
    }
    // The string is made from the whole byte range, so zero bytes do not cut it short. With -o -
    // the raw bytes go to standard output, not the hex.
    if (options.output)
        writeOutput(*options.output, std::string(image.bytes().begin(), image.bytes().end()),
                    io.out);
    else
        printHex(image, io.out);
    return 0;
}

}  // namespace

int modelCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, USAGE, [&] {
        // Stands outside the try, so that a UsageError reaches withUsage and is not reported as a
        // failed build.
        const ModelOptions options = parseOptions(args);
        try {
            return buildImage(options, io);
        } catch (const std::exception& error) {
            printError(io.err, error.what());
            return 1;
        }
    });
}

}  // namespace kaldra::cli
