#include "calibration/calibration_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "calibration/bounded_file_reading.h"
#include "calibration/errors.h"
#include "calibration/file_replacement.h"
#include "calibration/number_text.h"

namespace kaldra {

namespace {

constexpr char TAB = '\t';
constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char END_OF_FILE = 26;
constexpr const char* LINE_END = "\r\n";
// The line that ends the table part of a file; what follows is ignored.
constexpr const char* DATA_MARKER = "TC DATA:";

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw FileError(what + " \"" + path + "\": " + std::strerror(error));
}

// Reads the text lines of a calibration file's bytes one at a time.
class LineReader {
public:
    explicit LineReader(const std::string& bytes) : bytes_(bytes) {}

    // False at the end of the file: the end of the bytes or a code 26. A line
    // ends at LF; no CR, before an LF or alone, is part of its text.
    bool next(std::string& line) {
        line.clear();
        int c = read();
        if (c == EOF) return false;
        for (; c != EOF && c != LF; c = read())
            if (c != CR) line.push_back(static_cast<char>(c));
        return true;
    }

    // Just after the line last read, its line end included.
    std::size_t position() const { return position_; }

private:
    int read() {
        if (ended_ || position_ == bytes_.size()) return EOF;
        const int c = static_cast<unsigned char>(bytes_[position_]);
        if (c == END_OF_FILE) {
            ended_ = true;
            return EOF;
        }
        ++position_;
        return c;
    }

    const std::string& bytes_;
    std::size_t position_ = 0;
    bool ended_ = false;
};

bool isNumber(const std::string& text, char decimalSeparator) {
    try {
        parseNumber(text, decimalSeparator);
        return true;
    } catch (const NumberConversionError&) {
        return false;
    }
}

// Table files travel between stations whose regions write decimals
// differently. Their numbers have no thousands separators, so "12,5" and
// "12.5" can only mean one thing: a cell that is a number only with the other
// separator takes the table's own. Any other text stays as it stands.
std::string inTableDecimals(const std::string& text, char decimalSeparator) {
    if (decimalSeparator != '.' && decimalSeparator != ',') return text;
    const char other = decimalSeparator == '.' ? ',' : '.';
    if (text.find(other) == std::string::npos || isNumber(text, decimalSeparator)) return text;
    std::string mended = text;
    std::replace(mended.begin(), mended.end(), other, decimalSeparator);
    return isNumber(mended, decimalSeparator) ? mended : text;
}

void putCell(CalibrationTable& table, int column, int row, const std::string& text) {
    table.setCellText(column, row, inTableDecimals(text, table.decimalSeparator()));
}

void putRow(CalibrationTable& table, int row, const std::string& line) {
    const std::size_t tab = line.find(TAB);
    if (tab == std::string::npos) {
        table.setCellText(CalibrationTable::DEW_POINT_COLUMN, row, "");
        putCell(table, CalibrationTable::CAPACITANCE_COLUMN, row, line);
        return;
    }
    putCell(table, CalibrationTable::DEW_POINT_COLUMN, row, line.substr(0, tab));
    putCell(table, CalibrationTable::CAPACITANCE_COLUMN, row, line.substr(tab + 1));
}

bool isCell(const std::string& text, char decimalSeparator) {
    return text.empty() || isNumber(inTableDecimals(text, decimalSeparator), decimalSeparator);
}

// "dew point TAB capacitance", either of them possibly still empty.
bool isTableLine(const std::string& line, char decimalSeparator) {
    const std::size_t tab = line.find(TAB);
    if (tab == std::string::npos || line.find(TAB, tab + 1) != std::string::npos) return false;
    return isCell(line.substr(0, tab), decimalSeparator) &&
           isCell(line.substr(tab + 1), decimalSeparator);
}

void noteUnreadable(TableFileNotes& notes, int number, const std::string& text) {
    if (notes.unreadableLineCount++ < UNREADABLE_LINES_NAMED)
        notes.unreadableLines.push_back({number, text});
}

// Reads the rows after line 1. An empty line takes up a row, which ends the
// rows a save or a model uses: it is noted once a row follows it, while empty
// lines at the end of the file are no matter. Lines after row 21 are counted,
// up to the marker, but not read.
void readRows(LineReader& reader, CalibrationTable& table, TableFileNotes& notes) {
    std::string line;
    std::vector<int> emptyLines;
    int row = 0;
    for (int number = 2; reader.next(line); ++number) {
        if (line == DATA_MARKER) return;
        if (row == CalibrationTable::LAST_DATA_ROW) {
            if (!line.empty()) ++notes.rowsLeftOut;
            continue;
        }
        putRow(table, ++row, line);
        notes.bytesRead = reader.position();
        if (line.empty()) {
            emptyLines.push_back(number);
            continue;
        }
        for (const int empty : emptyLines) noteUnreadable(notes, empty, "");
        emptyLines.clear();
        if (!isTableLine(line, table.decimalSeparator())) noteUnreadable(notes, number, line);
    }
}

TableFileNotes readFile(const std::string& bytes, CalibrationTable& table,
                        std::optional<std::string>& firstLine) {
    TableFileNotes notes;
    LineReader reader(bytes);
    std::string line;
    if (reader.next(line)) {
        firstLine = line;
        notes.bytesRead = reader.position();
        readRows(reader, table, notes);
    }
    return notes;
}

// Control characters other than the line ends, TAB and code 26; the upper
// half is the code page's letters and signs, but for its control range.
bool isControlCharacter(unsigned char c) {
    if (c < 0x20) return c != TAB && c != CR && c != LF && c != END_OF_FILE;
    return c >= 0x7F && c < 0xA0;
}

// The sensor ID takes line 1 when there is one, also when reading fails
// after it.
struct TakeFirstLine {
    std::optional<std::string> line;
    std::string& sensorId;
    ~TakeFirstLine() {
        if (line) sensorId = *line;
    }
};

// The name of a byte no line of the file can hold, or nothing.
const char* byteTheFileCannotHold(char c, bool tabEndsField) {
    switch (c) {
        case CR:
            return "a carriage return (code 13)";
        case LF:
            return "a line feed (code 10)";
        case END_OF_FILE:
            return "an end-of-file mark (code 26)";
        case TAB:
            return tabEndsField ? "a tab (code 9)" : nullptr;
        default:
            return nullptr;
    }
}

void requireFileCanHold(const std::string& field, const std::string& text,
                        bool tabEndsField = false) {
    for (const char c : text)
        if (const char* name = byteTheFileCannotHold(c, tabEndsField))
            throw FileError("A table file cannot hold " + field + ": it contains " + name +
                            ". Nothing was saved.");
}

}  // namespace

TableFileNotes loadCalibrationFile(const std::string& path, CalibrationTable& table,
                                   std::optional<std::string>& firstLine) {
    const BoundedRead read = readAtMost(path, TABLE_FILE_BOUND);
    const std::string& bytes = read.bytes;
    const int readError = read.readError;
    requireTableFileText(bytes, path);
    const TableFileNotes notes = readFile(bytes, table, firstLine);
    if (readError) fail("Cannot read", path, readError);
    return notes;
}

TableFileNotes loadCalibrationFile(const std::string& path, CalibrationTable& table,
                                   std::string& sensorId) {
    TakeFirstLine take{std::nullopt, sensorId};
    return loadCalibrationFile(path, table, take.line);
}

TableFileNotes loadCalibrationText(const std::string& text, CalibrationTable& table,
                                   std::string& sensorId) {
    TakeFirstLine take{std::nullopt, sensorId};
    return readFile(text, table, take.line);
}

void requireTableFileText(const std::string& bytes, const std::string& path) {
    const auto refuse = [&path](const char* reason) {
        throw NotATableFileError("\"" + path + "\" is not a table file: " + reason +
                                 ". Nothing was loaded.");
    };
    if (bytes.find('\0') != std::string::npos) refuse("it holds NUL bytes");
    const auto controls = std::count_if(bytes.begin(), bytes.end(), [](char c) {
        return isControlCharacter(static_cast<unsigned char>(c));
    });
    if (2 * static_cast<std::size_t>(controls) > bytes.size())
        refuse("most of its bytes are control characters");
}

std::string shownLineText(const std::string& line) {
    constexpr std::size_t SHOWN_LENGTH = 40;
    std::string shown;
    for (const char c : line.substr(0, SHOWN_LENGTH)) {
        if (c == TAB)
            shown += "<TAB>";
        else
            shown.push_back(isControlCharacter(static_cast<unsigned char>(c)) ? '?' : c);
    }
    if (line.size() > SHOWN_LENGTH) shown += "...";
    return shown;
}

std::string calibrationFileText(const CalibrationTable& table, const std::string& sensorId) {
    std::string text = sensorId + LINE_END;
    const int rows = table.usedRowCount();
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= rows; ++row) {
        text += table.cellText(CalibrationTable::DEW_POINT_COLUMN, row);
        text += TAB;
        text += table.cellText(CalibrationTable::CAPACITANCE_COLUMN, row);
        text += LINE_END;
    }
    return text;
}

std::string savableCalibrationFileText(const CalibrationTable& table, const std::string& sensorId) {
    requireFileCanHold("the sensor ID", sensorId);
    const int rows = table.usedRowCount();
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= rows; ++row) {
        const std::string ofRow = " of row " + std::to_string(row);
        requireFileCanHold("the dew point" + ofRow,
                           table.cellText(CalibrationTable::DEW_POINT_COLUMN, row), true);
        requireFileCanHold("the capacitance" + ofRow,
                           table.cellText(CalibrationTable::CAPACITANCE_COLUMN, row));
    }
    return calibrationFileText(table, sensorId);
}

void saveCalibrationFile(const std::string& path, const CalibrationTable& table,
                         const std::string& sensorId) {
    replaceFileContents(path, savableCalibrationFileText(table, sensorId));
}

}  // namespace kaldra
