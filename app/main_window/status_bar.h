#pragma once
// The status bar below the window's design area: the port, the linked
// transmitter, the logged-in laboratory, the outcome of the last exchange
// with its time, and whether the table holds unsaved changes.

#include <QString>
#include <QTime>

class QLabel;
class QStatusBar;

namespace kaldra {

class WindowStatusBar {
public:
    // Adds its fields to `bar`, which keeps them.
    WindowStatusBar(QStatusBar& bar, int laboratoryNumber);

    // portEntry empty: no port open.
    void showPort(const QString& portEntry);
    // deviceType empty: no transmitter linked.
    void showTransmitter(const QString& deviceType, const QString& serialNumber);
    void showExchange(const QString& outcome, QTime at);
    void showUnsavedTable(bool unsaved);

    QString portText() const;
    QString transmitterText() const;
    QString laboratoryText() const;
    QString exchangeText() const;
    QString tableText() const;

private:
    QLabel* port_;
    QLabel* transmitter_;
    QLabel* laboratory_;
    QLabel* exchange_;
    QLabel* table_;
};

}  // namespace kaldra
