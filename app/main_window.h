#pragma once
// The main window: the calibration table, the Interface and transmitter
// controls, the "Last Calibration" fields and the graph. Its handlers bear
// the names of the window's design; each group's handlers live in a source
// file of their own (main_window_*.cpp).

#include <QDate>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/application_state.h"
#include "app/link_states.h"
#include "calibration/calibration_table.h"
#include "transmitter/calibration_image.h"
#include "transmitter/identity_record.h"
#include "transmitter/measurement_reply.h"

namespace Ui {
class TForm1;
}

namespace kaldra {

class DialogService;
class PauseService;
class SerialLink;
class CalibrationGraph;

// What the window works with, created once by the program (or a test).
struct WindowServices {
    ApplicationState& state;
    DialogService& dialogs;
    PauseService& pauses;
    SerialLink& link;
    // Fills the search list with the system's serial ports; false when the
    // system cannot list them.
    std::function<bool(std::vector<std::string>&)> listPorts;
    // The Interface settings file.
    QString settingsFile;
    // Ends the program once the running handler has returned.
    std::function<void()> terminate;
    // Today's date from the local clock.
    std::function<QDate()> today = [] { return QDate::currentDate(); };
};

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(WindowServices services, QWidget* parent = nullptr);
    ~TForm1() override;

    Ui::TForm1& form() { return *ui_; }
    CalibrationTable& table() { return table_; }
    IdentityRecord& identity() { return identity_; }
    MeasurementReply& measurement() { return measurement_; }
    CalibrationImage& deviceImage() { return deviceImage_; }
    CalibrationImage& simulationImage() { return simulationImage_; }
    const LinkView& linkView() const { return view_; }
    bool exchangeRunning() const { return exchangeRunning_; }

    // Builds the model into deviceImage (mode 0) or simulationImage (mode 1).
    bool buildCalibrationModel(int mode);
    // The Sensor ID field as the bytes the image and the file hold; nullopt,
    // after a message box that ends with the consequence, when a character
    // has no single byte.
    std::optional<std::string> sensorIdBytes(const QString& consequence);

    // Runs a handler; an error it raises is shown in a message box and the
    // window goes on.
    void guarded(const std::function<void()>& handler);

public slots:
    // Calibration Data group
    void BitBtn1Click();
    void BitBtn6Click();
    void BitBtn7Click();
    void BitBtn8Click();
    void Open1Click();
    void Saveas1Click();
    void StringGrid1Exit();
    // Interface group
    void OpenPort1Click();
    // Transmitter group
    void Connectdevice1Click();
    void CheckBox1Click();
    void Timer1Timer();
    void BitBtn2Click();
    void Edit1Enter();
    void Edit1Exit();
    void ReadData1Click();
    void Program1Click();
    // Graph group
    void Button1Click();
    void Button2Click();
    void Button5Click();
    void CheckBox2Click();
    void Edit6Change();
    void Edit7Change();
    void Edit8Change();
    void Edit9Change();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form1Create();
    void connectHandlers();
    void centreOnScreen();
    void setUpGrid();
    void setUpColourBox();
    void showTable();
    void initGraph();
    void applyLinkView();
    void setState(LinkState state);

    // Interface
    void linkInterface();
    void closeInterfacePort();
    void interfaceDisconnected();
    // Transmitter
    void linkTransmitter();
    void unlinkTransmitter();
    void startMeasurement();
    void stopMeasurement();
    void readCalibration();
    void writeCalibration();
    void showLastCalibration();
    LinkState restingState() const;
    // Graph
    void plotGraph(int source);

    // Runs a device exchange unless one is under way: no second exchange
    // ever starts on the port while one runs.
    void exchange(const std::function<void()>& body);
    void finishPendingClose();

    std::unique_ptr<Ui::TForm1> ui_;
    WindowServices services_;
    ApplicationState& state_;
    CalibrationTable table_;
    IdentityRecord identity_;
    MeasurementReply measurement_;
    CalibrationImage deviceImage_;
    CalibrationImage simulationImage_;
    std::unique_ptr<CalibrationGraph> graph_;
    LinkView view_;
    bool exchangeRunning_ = false;
    bool closePending_ = false;
    bool showingTable_ = false;
    class QTimer* timer1_ = nullptr;
};

}  // namespace kaldra
