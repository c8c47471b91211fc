/*
 * Puts five labels into a QStatusBar and rewrites their texts as the window's state changes. Each
 * show method replaces one label's whole text, and the getters read the labels back, so no second
 * copy of the state is kept. The bar owns the labels, so this object must not be used once the bar
 * is gone.
 */
#include "app/main_window/status_bar.h"

#include <QLabel>
#include <QStatusBar>

namespace kaldra {

namespace {

// Room between the fields, so each reads as one.
constexpr int FIELD_MARGIN = 8;

QLabel* addField(QStatusBar& bar, int stretch) {
    auto* label = new QLabel(&bar);
    label->setContentsMargins(FIELD_MARGIN, 0, FIELD_MARGIN, 0);
    bar.addPermanentWidget(label, stretch);
    return label;
}

}  // namespace

// Members are initialised in the order the class declares them, and each adds its label as it
// goes, so that order is the order on screen. Only the exchange field has a stretch, which gives
// it the spare width.
WindowStatusBar::WindowStatusBar(QStatusBar& bar, int laboratoryNumber)
    : port_(addField(bar, 0)),
      transmitter_(addField(bar, 0)),
      laboratory_(addField(bar, 0)),
      exchange_(addField(bar, 1)),
      table_(addField(bar, 0)) {
    laboratory_->setText(QStringLiteral("Laboratory No. %1").arg(laboratoryNumber));
    laboratory_->setToolTip(
        QStringLiteral("The laboratory that logged in; recorded in every "
                       "calibration written"));
    showPort({});
    showTransmitter({}, {});
    exchange_->setText(QStringLiteral("No exchange yet"));
    exchange_->setToolTip(
        QStringLiteral("The outcome of the last exchange with the Interface "
                       "or the transmitter"));
    showUnsavedTable(false);
}

void WindowStatusBar::showPort(const QString& portEntry) {
    port_->setText(portEntry.isEmpty() ? QStringLiteral("Port: closed")
                                       : QStringLiteral("Port: %1").arg(portEntry));
}

void WindowStatusBar::showTransmitter(const QString& deviceType, const QString& serialNumber) {
    // The two-argument arg fills both places in one pass, so a %2 inside deviceType stays as text.
    // With an empty deviceType the serial number is ignored.
    transmitter_->setText(deviceType.isEmpty()
                              ? QStringLiteral("No transmitter")
                              : QStringLiteral("%1, serial %2").arg(deviceType, serialNumber));
}

void WindowStatusBar::showExchange(const QString& outcome, QTime at) {
    exchange_->setText(
        QStringLiteral("%1 %2").arg(at.toString(QStringLiteral("HH:mm:ss")), outcome));
}

void WindowStatusBar::showUnsavedTable(bool unsaved) {
    table_->setText(unsaved ? QStringLiteral("Table: unsaved changes")
                            : QStringLiteral("Table: no unsaved changes"));
}

QString WindowStatusBar::portText() const {
    return port_->text();
}
QString WindowStatusBar::transmitterText() const {
    return transmitter_->text();
}
QString WindowStatusBar::laboratoryText() const {
    return laboratory_->text();
}
QString WindowStatusBar::exchangeText() const {
    return exchange_->text();
}
QString WindowStatusBar::tableText() const {
    return table_->text();
}

}  // namespace kaldra
