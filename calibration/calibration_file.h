#pragma once
// The calibration text file: line 1 the sensor ID, then one line per used
// table row, dew point TAB capacitance, each line ending in CR LF. Cell texts
// go to and from the file unchanged; the file fixes no decimal separator.

#include <optional>
#include <string>

#include "calibration/calibration_table.h"

namespace kaldra {

// Reads the file into the table rows from row 1 on (rows the file does not
// reach keep their text). sensorId takes line 1 when the file has a line at
// all. Reading stops at a line "TC DATA:", after 21 rows, or at a character
// of code 26. Throws FileError when the file cannot be opened or read.
void loadCalibrationFile(const std::string& path, CalibrationTable& table, std::string& sensorId);
// The same; firstLine stays nullopt for a file without a line.
void loadCalibrationFile(const std::string& path, CalibrationTable& table,
                         std::optional<std::string>& firstLine);

// The same from the file's bytes held in memory, such as a recorded table.
void loadCalibrationText(const std::string& text, CalibrationTable& table,
                         std::string& sensorId);

// The bytes of the file for the table's used rows and the sensor ID, as they
// are: a field holding a byte the file cannot carry is not checked here.
std::string calibrationFileText(const CalibrationTable& table, const std::string& sensorId);

// The same, for a file that is to load back as it was saved: a line break
// (CR or LF) or a code 26 in the sensor ID or a cell, or a TAB in a dew
// point, would end or split its line there, so such a table is refused with
// a FileError naming the field and the byte. A transmitter may hold such a
// sensor ID; it still reads and writes, only the text file cannot carry it.
std::string savableCalibrationFileText(const CalibrationTable& table, const std::string& sensorId);

// Writes savableCalibrationFileText, replacing any file of that name. The old
// file stays as it was until the new one is complete, so a failed save loses
// nothing. Throws FileError.
void saveCalibrationFile(const std::string& path, const CalibrationTable& table,
                         const std::string& sensorId);

}  // namespace kaldra
