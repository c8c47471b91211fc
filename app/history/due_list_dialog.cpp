/*
 * Turns the transmitters' due dates into display text: a single line for one transmitter, and a
 * table dialog for several. Both compare with the day passed in, not with the clock, and call a
 * date overdue only once it lies before that day. The dialog fills its table once, in its
 * constructor.
 */
#include "app/history/due_list_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/single_byte_text.h"

namespace kaldra {

namespace {

constexpr int LIST_WIDTH = 760;
constexpr int LIST_HEIGHT = 400;

QString isoDate(const QDate& date) {
    return date.toString(Qt::ISODate);
}

// The cells must stay in the order of the column titles in TDueListDialog, which places them by
// index.
QStringList dueRow(const DueTransmitter& due, const QDate& today, const TypeNamer& typeName) {
    const QString dueCell =
        due.due < today ? QStringLiteral("%1 (overdue)").arg(isoDate(due.due)) : isoDate(due.due);
    return {QString::fromStdString(typeName(due.deviceType)),
            QString::number(due.serialNumber),
            singleByteText(due.sensorId),
            isoDate(due.calibrated),
            dueCell,
            QString::fromStdString(due.customer)};
}

}  // namespace

QString dueDateText(const DueTransmitter& due, const QDate& today) {
    // With 2026-11-30 due, that day itself still reads as due; from 2026-12-01 the text says
    // overdue since 2026-11-30.
    const QString text = due.due < today
                             ? QStringLiteral("Calibration overdue since %1 (record %2)")
                             : QStringLiteral("Calibration due: %1 (record %2)");
    return text.arg(isoDate(due.due)).arg(due.recordId);
}

std::vector<DueTransmitter> dueWithin(const std::vector<DueTransmitter>& due, const QDate& today,
                                      int days) {
    // Today 2026-03-01 and 30 days give 2026-03-31 as the last day.
    return dueOnOrBefore(due, today.addDays(days));
}

TDueListDialog::TDueListDialog(const std::vector<DueTransmitter>& due, const QDate& today,
                               const TypeNamer& typeName, const QString& title, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    const QStringList columns = {"Type",       "Serial number", "Sensor ID",
                                 "Calibrated", "Due",           "Customer"};
    table_ = new QTableWidget(static_cast<int>(due.size()), static_cast<int>(columns.size()), this);
    table_->setHorizontalHeaderLabels(columns);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QStringList cells = dueRow(due[row], today, typeName);
        // The table owns the items it is given and deletes them.
        for (int column = 0; column < cells.size(); ++column)
            table_->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    // The last column is left out because it stretches to the table's edge.
    for (int column = 0; column + 1 < table_->columnCount(); ++column)
        table_->resizeColumnToContents(column);

    auto* layout = new QVBoxLayout(this);
    if (due.empty())
        layout->addWidget(new QLabel(
            QStringLiteral("No transmitter is due within 30 days, none is overdue."), this));
    layout->addWidget(table_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the button box reports it through rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(LIST_WIDTH, LIST_HEIGHT);
}

}  // namespace kaldra
