// Prints what the calibration arithmetic makes of the test tables: each
// table's model image in hex, the rows read back from it, the dew points it
// gives across its range (as float bits) and every row's extrapolated
// capacitance. Built for Linux and for Windows, the two outputs must be the
// same byte for byte: both keep every intermediate step in the x87 80-bit
// format, so a difference means a step escaped it.
//
//   kaldra_model_images OUTPUT

#include <bit>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "calibration/calibration_evaluation.h"
#include "calibration/calibration_model.h"
#include "calibration/calibration_table.h"
#include "calibration/extrapolation.h"
#include "calibration/image_decoding.h"
#include "tests/calibration/sensor_tables.h"
#include "tests/calibration/table_rows.h"

namespace kaldra {
namespace {

using testing::Rows;

struct NamedTable {
    std::string name;
    Rows rows;
    char decimalSeparator;
};

std::vector<NamedTable> modelTables() {
    Rows parabola;  // dew point = 2x^2 - 3x + 1 at x = 1 ... 6 nF
    for (int x = 1; x <= 6; ++x)
        parabola.emplace_back(std::to_string(2 * x * x - 3 * x + 1), std::to_string(1000 * x));
    return {
        {"sensor, 3 rows", testing::sensorRows(3), '.'},
        {"sensor, 8 rows", testing::sensorRows(8), '.'},
        {"sensor, 21 rows", testing::sensorRows(21), '.'},
        {"one parabola", parabola, '.'},
        {"five reference points",
         {{"-60.0", "1204"},
          {"-40.0", "2518"},
          {"-20.0", "5873"},
          {"0.0", "12460"},
          {"20.0", "25790"}},
         '.'},
        {"captured, 11 rows", testing::capturedRows(11), '.'},
        {"captured, 21 rows, decimal comma", testing::capturedRows(21, ','), ','},
    };
}

std::string hex(std::uint32_t bits) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(bits));
    return text;
}

void printImage(const CalibrationImage& image, std::ostream& out) {
    constexpr std::size_t BYTES_A_LINE = 32;
    for (std::size_t at = 0; at < CalibrationImage::SIZE; at += BYTES_A_LINE) {
        char offset[8];
        std::snprintf(offset, sizeof offset, "  %03zx ", at);
        out << offset;
        for (std::size_t i = at; i < at + BYTES_A_LINE; ++i) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02x", image.bytes()[i]);
            out << byte;
        }
        out << '\n';
    }
}

void printDecodedRows(const CalibrationImage& image, char decimalSeparator, std::ostream& out) {
    CalibrationTable table(decimalSeparator);
    const std::string sensorId = decodeImageIntoTable(image, table);
    out << " read back, sensor ID \"" << sensorId << "\":\n";
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= table.usedRowCount(); ++row)
        out << "  " << table.cellText(CalibrationTable::DEW_POINT_COLUMN, row) << '\t'
            << table.cellText(CalibrationTable::CAPACITANCE_COLUMN, row) << '\n';
}

// Sixteen steps from below the first point to beyond the last bound, in pF.
void printDewPoints(const CalibrationImage& image, std::ostream& out) {
    constexpr int STEPS = 16;
    const float low = image.firstPointCapacitance() * 1000.0f * 0.9f;
    const float high = image.segment(image.segmentCount() - 1).bound * 1000.0f * 1.1f;
    out << " dew points (capacitance pF: float bits):\n";
    for (int step = 0; step <= STEPS; ++step) {
        const float capacitance = low + (high - low) * static_cast<float>(step) / STEPS;
        out << "  " << hex(std::bit_cast<std::uint32_t>(capacitance)) << ": ";
        try {
            out << hex(std::bit_cast<std::uint32_t>(calibratedDewPoint(image, capacitance)));
        } catch (const std::exception& error) {
            out << error.what();
        }
        out << '\n';
    }
}

void printExtrapolations(const NamedTable& named, std::ostream& out) {
    out << " extrapolated capacitances:\n";
    for (int row = 1; row <= static_cast<int>(named.rows.size()); ++row) {
        CalibrationTable table = testing::tableWith(named.rows, named.decimalSeparator);
        table.setCurrentRow(row);
        out << "  row " << row << ": ";
        try {
            extrapolateCurrentRow(table);
            out << table.cellText(CalibrationTable::CAPACITANCE_COLUMN, row);
        } catch (const std::exception& error) {
            out << error.what();
        }
        out << '\n';
    }
}

void printTable(const NamedTable& named, std::ostream& out) {
    out << "table " << named.name << '\n';
    CalibrationImage image;
    if (!buildCalibrationModel(testing::tableWith(named.rows, named.decimalSeparator), "K40217",
                               image)) {
        out << " no model\n";
        return;
    }
    out << " model image:\n";
    printImage(image, out);
    printDecodedRows(image, named.decimalSeparator, out);
    printDewPoints(image, out);
    printExtrapolations(named, out);
}

}  // namespace
}  // namespace kaldra

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kaldra_model_images OUTPUT\n";
        return 2;
    }
    // Binary: the same bytes on every system, no CR before each line end.
    std::ofstream out(argv[1], std::ios::binary);
    for (const kaldra::NamedTable& table : kaldra::modelTables()) kaldra::printTable(table, out);
    out.close();
    if (!out) {
        std::cerr << "kaldra_model_images: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
