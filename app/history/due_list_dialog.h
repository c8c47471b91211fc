#pragma once
// When the transmitters are due for calibration again: the line the History
// window shows for the selected record's transmitter, and the list of those
// due soon, so the laboratory can call its customers in before the date.

#include <QDate>
#include <QDialog>
#include <QString>
#include <vector>

#include "report/certificate_issue.h"
#include "report/history_table.h"

class QTableWidget;

namespace kaldra {

// "Calibration due: 2027-12-16 (record 17)", or "Calibration overdue since
// 2026-11-30 (record 3)" once the day has passed.
QString dueDateText(const DueTransmitter& due, const QDate& today);

// Those due within `days` after `today`, the overdue ones included, in the
// order given.
std::vector<DueTransmitter> dueWithin(const std::vector<DueTransmitter>& due, const QDate& today,
                                      int days);

// The transmitters given, one row each: type, serial number, sensor ID, last
// calibration, due date, customer.
class TDueListDialog : public QDialog {
    Q_OBJECT

public:
    TDueListDialog(const std::vector<DueTransmitter>& due, const QDate& today,
                   const TypeNamer& typeName, const QString& title, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }

private:
    QTableWidget* table_ = nullptr;
};

}  // namespace kaldra
