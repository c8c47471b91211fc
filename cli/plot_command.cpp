// kaldra-cli plot TABLE -o PNG [--autoscale | --range CMIN CMAX DPMIN DPMAX] [--model]:
// draws what the window's graph would show after "Calibration Data" (red)
// and, with --model, "Model Simulation" (blue), on a fresh picture of
// Image1's size, and saves it as PNG.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QString>
#include <exception>
#include <optional>
#include <ostream>

#include "calibration/calibration_model.h"
#include "calibration/calibration_table.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/table_file_loading.h"
#include "graph/calibration_graph.h"
#include "graph/plot_request.h"
#include "platform/decimal_separator.h"
#include "transmitter/calibration_image.h"

namespace kaldra::cli {

namespace {

const std::string USAGE =
    std::string(
        "usage: kaldra-cli plot TABLE -o PNG [--autoscale | --range CMIN CMAX DPMIN DPMAX] "
        "[--model]\n"
        "  TABLE        calibration text file (line 1 the sensor ID)\n"
        "  PNG          picture to write, 681 x 841 pixels\n"
        "  --autoscale  axis range from the table's first and last complete rows\n"
        "  --range      capacitance in pF, dew point in degrees C, written with the\n"
        "               locale's decimal separator (default 0 80000 -100 30)\n"
        "  --model      also plot the calibration model in blue over the table\n") +
    STANDARD_OUTPUT_HELP;

constexpr int RANGE_VALUE_COUNT = 4;

const QColor TABLE_COLOUR(Qt::red);  // ColorBox1's colour at start
const QColor MODEL_COLOUR(Qt::blue);

struct Options {
    std::string tablePath;
    std::string picturePath;
    bool autoscaling = false;
    bool rangeGiven = false;
    RangeTexts range;
    bool model = false;
};

// --range takes four values, which may begin with "-": read by hand.
// Throws UsageError.
Options parseOptions(const Arguments& args) {
    Options options;
    bool tableGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o") {
            if (i + 1 == args.size()) throw UsageError("-o needs a value");
            options.picturePath = args[++i];
        } else if (arg == "--autoscale") {
            options.autoscaling = true;
        } else if (arg == "--model") {
            options.model = true;
        } else if (arg == "--range") {
            if (i + RANGE_VALUE_COUNT >= args.size())
                throw UsageError("--range needs four values: CMIN CMAX DPMIN DPMAX");
            options.rangeGiven = true;
            options.range = {args[i + 1], args[i + 2], args[i + 3], args[i + 4]};
            i += RANGE_VALUE_COUNT;
        } else if (!tableGiven && !arg.empty() && arg[0] != '-') {
            options.tablePath = arg;
            tableGiven = true;
        } else {
            throw unexpectedWord(arg);
        }
    }
    if (!tableGiven) throw UsageError("TABLE missing");
    if (options.picturePath.empty()) throw UsageError("-o PNG missing");
    if (options.autoscaling && options.rangeGiven)
        throw UsageError("--autoscale and --range exclude each other");
    return options;
}

int plot(const Options& options, Streams io) {
    CalibrationTable table(userDecimalSeparator());
    std::string sensorId;
    loadTableFile(options.tablePath, table, sensorId, io.err);

    // The model is built before anything is drawn, so a table it refuses
    // leaves no picture behind.
    CalibrationImage simulationImage;
    if (options.model && !buildCalibrationModel(table, sensorId, simulationImage)) {
        io.err << "kaldra-cli: Not enough data!\n";
        return 1;
    }

    CalibrationGraph graph;
    bool graphRescale = false;
    PlotRequest request{PlotSource::CalibrationData, table, simulationImage, options.autoscaling,
                        options.range};
    graph.plotGraph(request, graphRescale, TABLE_COLOUR);
    if (options.model) {
        request.source = PlotSource::ModelSimulation;
        graph.plotGraph(request, graphRescale, MODEL_COLOUR);
    }

    // Encoded in memory, then put in place whole: a failed write leaves the
    // old picture, never a truncated one.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!graph.picture().save(&buffer, "PNG")) {
        io.err << "kaldra-cli: cannot encode the picture\n";
        return 1;
    }
    writeOutput(options.picturePath, png.toStdString(), io.out);
    return 0;
}

}  // namespace

int plotCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, USAGE, [&] {
        const Options options = parseOptions(args);
        try {
            return plot(options, io);
        } catch (const std::exception& error) {
            printError(io.err, error.what());
            return 1;
        }
    });
}

}  // namespace kaldra::cli
