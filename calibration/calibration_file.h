#pragma once
// The calibration text file: line 1 the sensor ID, then one line per used
// table row, dew point TAB capacitance, each line ending in CR LF. Cell texts
// go to and from the file unchanged; the file fixes no decimal separator.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "calibration/bounded_file_reading.h"
#include "calibration/calibration_table.h"
#include "calibration/errors.h"

namespace kaldra {

// What loading a table file found besides the rows it loaded: rows that did
// not fit, and lines that are not "dew point TAB capacitance". Those lines
// are loaded all the same, as the cells they make; only the operator is told.
struct UnreadableLine {
    int number = 0;    // in the file, line 1 being the sensor ID
    std::string text;  // the line's bytes
};

struct TableFileNotes {
    // Lines after row 21 that were not read (empty lines not counted).
    int rowsLeftOut = 0;
    // The first few unreadable lines, and how many there are in all.
    std::vector<UnreadableLine> unreadableLines;
    int unreadableLineCount = 0;
    // Where reading stopped: the bytes up to here hold the sensor ID and the
    // rows loaded, and load back the same.
    std::size_t bytesRead = 0;

    bool readInFull() const { return rowsLeftOut == 0 && unreadableLineCount == 0; }
};

// At most this many unreadable lines are kept by line and text.
inline constexpr int UNREADABLE_LINES_NAMED = 3;

// A file that is no text, such as a picture or a spreadsheet chosen by
// mistake: it holds a NUL byte, or control characters in most of its bytes.
class NotATableFileError : public FileError {
public:
    using FileError::FileError;
};

// A table file holds a sensor ID and 21 rows of a few dozen bytes each,
// perhaps with notes after them: far less than this. A larger file is
// refused before anything changes.
inline constexpr FileBound TABLE_FILE_BOUND{4 * MIB, "a calibration table file"};

// Reads the file into the table rows from row 1 on (rows the file does not
// reach keep their text). sensorId takes line 1 when the file has a line at
// all. Reading stops at a line "TC DATA:", after 21 rows, or at a character
// of code 26. Throws FileError when the file cannot be opened or read (the
// rows read before a read error stay), NotATableFileError before anything
// changes when the file is no text.
TableFileNotes loadCalibrationFile(const std::string& path, CalibrationTable& table,
                                   std::string& sensorId);
// The same; firstLine stays nullopt for a file without a line.
TableFileNotes loadCalibrationFile(const std::string& path, CalibrationTable& table,
                                   std::optional<std::string>& firstLine);

// The same from the file's bytes held in memory, such as a recorded table;
// these are taken as they are, text or not.
TableFileNotes loadCalibrationText(const std::string& text, CalibrationTable& table,
                                   std::string& sensorId);

// Throws NotATableFileError naming `path` when `bytes` are no text.
void requireTableFileText(const std::string& bytes, const std::string& path);

// A line's text as a message shows it: a TAB as <TAB>, other control
// characters as "?", and a long line cut short with "...".
std::string shownLineText(const std::string& line);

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
