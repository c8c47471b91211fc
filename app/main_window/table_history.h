#pragma once
// The history of the calibration table: every change the operator or the
// program makes to it (typing, the row buttons, extrapolation, capture,
// loading a file, reading the transmitter, loading an earlier record) is one
// step on Qt's undo stack, and the table knows whether it holds changes that
// were not saved since it was last loaded, read or saved.
//
// What a step covers is the document a calibration file holds: the data
// cells and the sensor ID. A step remembers only the cells it changed, so
// undoing an old step never touches what later steps did elsewhere.

#include <QString>
#include <QUndoStack>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "calibration/calibration_table.h"

namespace kaldra {

// The data cells (rows 1 to 21) and the sensor ID at one moment.
struct TableSnapshot {
    std::array<std::array<std::string, CalibrationTable::COLUMNS>, CalibrationTable::LAST_DATA_ROW>
        cells{};
    // The spreads of captured rows: undoing a capture takes its spread too.
    std::array<std::optional<CapturedSpread>, CalibrationTable::LAST_DATA_ROW> spreads{};
    // As the field shows it: a character typed without a single byte comes
    // back unchanged on undo (a write or save refuses it).
    QString sensorId;

    bool operator==(const TableSnapshot&) const = default;
};

class TableHistory {
public:
    // The sensor ID lives in the window's field, not in the table.
    struct SensorIdField {
        std::function<QString()> text;
        std::function<void(const QString&)> setText;
    };

    TableHistory(CalibrationTable& table, SensorIdField sensorId);

    QUndoStack& undoStack() { return stack_; }

    // Runs `change` and records what it changed as one undo step named
    // `step`; nothing is recorded when nothing changed. What a change made
    // before it raised is recorded too, so it can be undone.
    void record(const QString& step, const std::function<void()>& change);
    // The operator has typed into the sensor ID field; consecutive typing
    // is one step.
    void recordSensorIdTyping();

    // The table now equals what was saved, loaded or read.
    void markSaved();
    bool hasUnsavedChanges() const { return !stack_.isClean(); }

    TableSnapshot snapshot() const;
    // Puts the cells and the sensor ID that differ between `from` and `to`
    // into the state of `to`.
    void apply(const TableSnapshot& from, const TableSnapshot& to);

private:
    void push(const QString& step, const TableSnapshot& before, const TableSnapshot& after,
              int mergeId);

    CalibrationTable& table_;
    SensorIdField sensorId_;
    QUndoStack stack_;
    // The sensor ID as the last step, undo or redo left it: the "before" of
    // typing, which the field itself no longer knows.
    QString knownSensorId_;
};

}  // namespace kaldra
