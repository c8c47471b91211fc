/*
 * Shows the recorded login attempts as a read-only table filled once, in the constructor. Each
 * attempt is turned into a row of texts there, so the dialog keeps no reference to the vector it
 * was given.
 */
#include "app/history/login_attempts_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kaldra {

namespace {

constexpr int LIST_WIDTH = 640;
constexpr int LIST_HEIGHT = 400;

// The cells stand in the order of the column titles in the constructor; a change to one needs the
// same change in the other. The time is converted to UTC, as its title says.
QStringList attemptRow(const RecordedLoginAttempt& attempt) {
    return {attempt.time.toUTC().toString(Qt::ISODate), attempt.station, attempt.program,
            QString::number(attempt.laboratory),
            QString::fromStdString(loginVerdictText(attempt.accepted))};
}

}  // namespace

TLoginAttemptsDialog::TLoginAttemptsDialog(const std::vector<RecordedLoginAttempt>& attempts,
                                           QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Login attempts"));
    const QStringList columns = {"Time (UTC)", "Station", "Program", "Laboratory", "Password"};
    table_ =
        new QTableWidget(static_cast<int>(attempts.size()), static_cast<int>(columns.size()), this);
    table_->setHorizontalHeaderLabels(columns);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QStringList cells = attemptRow(attempts[row]);
        for (int column = 0; column < cells.size(); ++column)
            table_->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    // Stops one short of the last column, which stretches to the edge: of five columns, 0 to 3 are
    // sized.
    for (int column = 0; column + 1 < table_->columnCount(); ++column)
        table_->resizeColumnToContents(column);

    auto* layout = new QVBoxLayout(this);
    // With no attempts the note stands above a table that shows only its titles.
    if (attempts.empty())
        layout->addWidget(new QLabel(QStringLiteral("No login attempt is recorded."), this));
    layout->addWidget(table_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(LIST_WIDTH, LIST_HEIGHT);
}

}  // namespace kaldra
