/*
 * Turns the program's questions into modal Qt dialogs and what comes back into plain values. A
 * message passes through standardButtons() on its way in and answerFor() on its way out, so
 * callers deal in Buttons and Answer and not in Qt's codes. The file, folder and details dialogs
 * give an empty optional when the operator cancels. Each call blocks until its dialog is closed.
 */
#include "app/shared/dialog_service.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>

namespace kaldra {

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

namespace {

QMessageBox::StandardButtons standardButtons(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok:
            return QMessageBox::Ok;
        case Buttons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        // One set for both kinds: a default button is no part of the set, so message() puts it on
        // No afterwards.
        case Buttons::YesNo:
        case Buttons::YesNoDefaultNo:
            return QMessageBox::Yes | QMessageBox::No;
        case Buttons::RetryCancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
        case Buttons::SaveDiscardCancel:
            return QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    }
    // Reached only by a value outside the enum. The switch has no default label, so a compiler can
    // warn of a kind left out.
    return QMessageBox::Ok;
}

Answer answerFor(int button, Buttons buttons) {
    switch (button) {
        case QMessageBox::Ok:
            return Answer::Ok;
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        case QMessageBox::Retry:
            return Answer::Retry;
        case QMessageBox::Save:
            return Answer::Save;
        case QMessageBox::Discard:
            return Answer::Discard;
        default:
            // A code without a case of its own, Cancel's included, becomes the answer that
            // declines: No for the two kinds with Yes and No, Cancel for the others.
            return buttons == Buttons::YesNo || buttons == Buttons::YesNoDefaultNo ? Answer::No
                                                                                   : Answer::Cancel;
    }
}

constexpr int PARTIES_FIELD_WIDTH = 320;

// addRow() gives the field to the form's dialog, so the pointer returned is good only while that
// dialog lives.
QLineEdit* partiesField(QFormLayout& form, const QString& label, const QString& text) {
    auto* field = new QLineEdit(text);
    field->setMinimumWidth(PARTIES_FIELD_WIDTH);
    form.addRow(label, field);
    return field;
}

}  // namespace

Answer QtDialogService::message(const QString& text, const QString& caption, Buttons buttons) {
    // The program's texts break lines with a carriage return.
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::NoIcon, caption, shown, standardButtons(buttons), parent_);
    // Without this Qt picks the button that Return presses.
    if (buttons == Buttons::YesNoDefaultNo) box.setDefaultButton(QMessageBox::No);
    return answerFor(box.exec(), buttons);
}

std::optional<QString> QtDialogService::openFileName(const QString& filter) {
    const QString path =
        QFileDialog::getOpenFileName(parent_, QString(), QDir::currentPath(), filter);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> QtDialogService::folderName() {
    const QString path = QFileDialog::getExistingDirectory(parent_, QString(), QDir::currentPath());
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> QtDialogService::saveFileName(const QString& proposedName,
                                                     const QString& filter,
                                                     const QString& defaultSuffix) {
    // The static getSaveFileName() takes no default suffix, hence a dialog built by hand: with the
    // suffix "csv", a typed "table" comes back as "table.csv".
    QFileDialog dialog(parent_, QString(), QDir::currentPath(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.selectFile(proposedName);
    // first() below needs a list that is not empty.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<CalibrationParties> QtDialogService::calibrationParties(
    const CalibrationParties& proposed) {
    QDialog dialog(parent_);
    dialog.setWindowTitle(QStringLiteral("Calibration details"));
    auto* form = new QFormLayout(&dialog);
    QLineEdit* customer = partiesField(*form, QStringLiteral("Customer:"), proposed.customer);
    QLineEdit* order = partiesField(*form, QStringLiteral("Order:"), proposed.order);
    QLineEdit* operatorName =
        partiesField(*form, QStringLiteral("Operator:"), proposed.operatorName);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    // The button box only emits signals; without these two connections neither button would end
    // exec().
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The fields belong to the dialog, so their texts are copied out before it goes. A field of
    // blanks comes back empty.
    return CalibrationParties{customer->text().trimmed(), order->text().trimmed(),
                              operatorName->text().trimmed()};
}

}  // namespace kaldra
