#pragma once
// The calibration table: 21 reference points of dew point (column 0, degrees C)
// against capacitance (column 1, pF), held as the texts the operator sees.
// Row 0 is the heading row. Cells become numbers only when read with
// cellNumber.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace kaldra {

// How much the readings behind a captured row scattered: the standard
// deviations of the reference dew point and of the transmitter's capacitance
// over the plateau whose means the row holds.
struct CapturedSpread {
    double dewPointSd = 0;     // degrees C
    double capacitanceSd = 0;  // pF
    int readings = 0;          // reference readings averaged

    bool operator==(const CapturedSpread&) const = default;
};

class CalibrationTable {
public:
    static constexpr int COLUMNS = 2;
    static constexpr int ROWS = 22;
    static constexpr int FIRST_DATA_ROW = 1;
    static constexpr int LAST_DATA_ROW = 21;
    static constexpr int DEW_POINT_COLUMN = 0;
    static constexpr int CAPACITANCE_COLUMN = 1;

    // decimalSeparator: the user's regional decimal separator.
    explicit CalibrationTable(char decimalSeparator = '.');

    char decimalSeparator() const { return decimalSeparator_; }

    // Empty for an empty cell and for any row or column outside the grid.
    std::string cellText(int column, int row) const;
    // Data rows only: the headings are fixed and anything outside the grid
    // is ignored. A changed cell is no longer the mean of a captured plateau,
    // so the row loses its spread.
    void setCellText(int column, int row, const std::string& text);

    // The spread of the readings a row was captured from; nothing for a row
    // typed, loaded or read. Row operations move it with its row.
    std::optional<CapturedSpread> capturedSpread(int row) const;
    void setCapturedSpread(int row, std::optional<CapturedSpread> spread);

    int currentRow() const { return currentRow_; }
    void setCurrentRow(int row);  // clamped to the data rows 1 to 21

    void clearDataRows();
    int completeRowCount() const;
    int usedRowCount() const;
    int lastDewPointRow() const;
    int lastCompleteRow() const;

    // The cell as a number; throws NumberConversionError.
    long double cellNumber(int column, int row) const;

    // Row operations behind Delete Row and Insert Row, on the current row.
    void deleteRow();
    // False, changing nothing, when row 21 holds text (the table is full).
    bool insertRow();
    // Row 21 holds text, whatever the rows above hold.
    bool isFull() const;

    // Called after every change of any cell, so a view can follow the table.
    void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    bool isComplete(int row) const;
    bool isEmpty(int row) const;
    void notify() const;

    char decimalSeparator_;
    std::array<std::array<std::string, COLUMNS>, ROWS> cells_{};
    std::array<std::optional<CapturedSpread>, ROWS> spreads_{};
    int currentRow_ = FIRST_DATA_ROW;
    std::function<void()> listener_;
};

}  // namespace kaldra
