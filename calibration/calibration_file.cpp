#include "calibration/calibration_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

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

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw FileError(what + " \"" + path + "\": " + std::strerror(error));
}

// Reads the text lines of a calibration file one at a time, from the file
// or from its bytes held in memory.
class LineReader {
public:
    explicit LineReader(std::function<int()> nextByte) : nextByte_(std::move(nextByte)) {}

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

private:
    int read() {
        if (ended_) return EOF;
        const int c = nextByte_();
        if (c == EOF || c == END_OF_FILE) {
            ended_ = true;
            return EOF;
        }
        return c;
    }

    std::function<int()> nextByte_;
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

void readRows(LineReader& reader, CalibrationTable& table) {
    std::string line;
    int row = 0;
    while (row < CalibrationTable::LAST_DATA_ROW && reader.next(line)) {
        if (line == DATA_MARKER) return;
        putRow(table, ++row, line);
    }
}

void readFile(LineReader& reader, CalibrationTable& table,
              std::optional<std::string>& firstLine) {
    std::string line;
    if (reader.next(line)) {
        firstLine = line;
        readRows(reader, table);
    }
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

void loadCalibrationFile(const std::string& path, CalibrationTable& table,
                         std::optional<std::string>& firstLine) {
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) fail("Cannot open", path, errno);
    errno = 0;
    LineReader reader([&file] { return std::getc(file.get()); });
    readFile(reader, table, firstLine);
    if (std::ferror(file.get())) fail("Cannot read", path, errno ? errno : EIO);
}

void loadCalibrationFile(const std::string& path, CalibrationTable& table, std::string& sensorId) {
    TakeFirstLine take{std::nullopt, sensorId};
    loadCalibrationFile(path, table, take.line);
}

void loadCalibrationText(const std::string& text, CalibrationTable& table,
                         std::string& sensorId) {
    std::size_t position = 0;
    LineReader reader([&] {
        return position < text.size() ? static_cast<unsigned char>(text[position++]) : EOF;
    });
    TakeFirstLine take{std::nullopt, sensorId};
    readFile(reader, table, take.line);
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
