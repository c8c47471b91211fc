/*
 * Turns changes to the table and the sensor ID into undo steps by comparing a full snapshot from
 * before a change with one from after it. push drops equal pairs and hands the rest to the undo
 * stack, whose steps call apply with the pair in one direction for undo and the other for redo.
 * Both push and apply update knownSensorId_, from which the next typing step starts.
 */
#include "app/main_window/table_history.h"

#include <QUndoCommand>

namespace kaldra {

namespace {

constexpr int SENSOR_ID_TYPING = 1;  // merge id: consecutive typing is one step

class TableStep : public QUndoCommand {
public:
    TableStep(TableHistory& history, const QString& text, TableSnapshot before, TableSnapshot after,
              int mergeId)
        : QUndoCommand(text),
          history_(history),
          before_(std::move(before)),
          after_(std::move(after)),
          mergeId_(mergeId) {}

    // The change has already been made when the step is pushed.
    void redo() override {
        // QUndoStack::push calls redo at once, so the first call must do nothing; later ones
        // follow an undo.
        if (firstRedo_) {
            firstRedo_ = false;
            return;
        }
        history_.apply(before_, after_);
    }
    void undo() override { history_.apply(after_, before_); }

    int id() const override { return mergeId_; }
    bool mergeWith(const QUndoCommand* other) override {
        // The stack merges only steps with the same id, and never -1, so other is a TableStep.
        // Keeping before_ and taking the newer after_ turns "A" to "AB" and "AB" to "ABC" into one
        // step from "A" to "ABC". Typing back to "A" makes the step obsolete, and the stack drops
        // it.
        after_ = static_cast<const TableStep*>(other)->after_;
        setObsolete(before_ == after_);
        return true;
    }

private:
    TableHistory& history_;
    TableSnapshot before_;
    TableSnapshot after_;
    int mergeId_;
    bool firstRedo_ = true;
};

}  // namespace

TableHistory::TableHistory(CalibrationTable& table, SensorIdField sensorId)
    : table_(table), sensorId_(std::move(sensorId)), knownSensorId_(sensorId_.text()) {}

TableSnapshot TableHistory::snapshot() const {
    TableSnapshot shot;
    // Rows count from 1 and the arrays from 0, so row 21 is at index 20.
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= CalibrationTable::LAST_DATA_ROW; ++row)
        for (int column = 0; column < CalibrationTable::COLUMNS; ++column)
            shot.cells[row - 1][column] = table_.cellText(column, row);
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= CalibrationTable::LAST_DATA_ROW; ++row)
        shot.spreads[row - 1] = table_.capturedSpread(row);
    shot.sensorId = sensorId_.text();
    return shot;
}

void TableHistory::apply(const TableSnapshot& from, const TableSnapshot& to) {
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= CalibrationTable::LAST_DATA_ROW; ++row)
        for (int column = 0; column < CalibrationTable::COLUMNS; ++column)
            if (from.cells[row - 1][column] != to.cells[row - 1][column])
                table_.setCellText(column, row, to.cells[row - 1][column]);
    // After the cells: setting a cell clears its row's spread.
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= CalibrationTable::LAST_DATA_ROW; ++row)
        table_.setCapturedSpread(row, to.spreads[row - 1]);
    if (from.sensorId != to.sensorId) sensorId_.setText(to.sensorId);
    knownSensorId_ = sensorId_.text();
}

void TableHistory::record(const QString& step, const std::function<void()>& change) {
    const TableSnapshot before = snapshot();
    try {
        change();
    } catch (...) {
        push(step, before, snapshot(), -1);
        throw;
    }
    push(step, before, snapshot(), -1);
}

void TableHistory::recordSensorIdTyping() {
    TableSnapshot before = snapshot();
    // The field already shows the typed text, so the snapshot's ID is replaced by the last known
    // one.
    before.sensorId = knownSensorId_;
    push(QStringLiteral("Sensor ID"), before, snapshot(), SENSOR_ID_TYPING);
}

void TableHistory::push(const QString& step, const TableSnapshot& before,
                        const TableSnapshot& after, int mergeId) {
    knownSensorId_ = after.sensorId;
    if (before == after) return;
    // The stack owns the step and may delete it during this call after a merge, so no pointer is
    // kept.
    stack_.push(new TableStep(*this, step, before, after, mergeId));
}

void TableHistory::markSaved() {
    stack_.setClean();
}

}  // namespace kaldra
