#pragma once
// The main window: the calibration table, the Interface and transmitter
// controls, the "Last Calibration" fields and the graph. Its handlers bear
// the names of the window's design; each group's handlers live in a source
// file of their own (main_window_*.cpp).

#include <QDate>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTime>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/history/history_dialog.h"
#include "app/main_window/link_states.h"
#include "app/run/run_window.h"
#include "app/shared/application_state.h"
#include "app/station/station_window.h"
#include "calibration/calibration_table.h"
#include "transmitter/calibration_image.h"
#include "transmitter/identity_record.h"
#include "transmitter/measurement_reply.h"
#include "transmitter/transmitter_operations.h"
#include "workflow/live_reading.h"
#include "workflow/transmitter_session.h"

class QTableWidgetItem;

namespace Ui {
class TForm1;
}

namespace kaldra {

class DialogService;
class PauseService;
class SerialLink;
class CalibrationGraph;
class RecordsStore;
struct CalibrationRecord;
class TableHistory;
class WindowStatusBar;
class ExchangeWorker;
class ExchangeRunner;
class ReferencePanel;
class ReferenceSession;
class SerialDevice;
class InlineExchangeWorker;
class HelpWindow;
class ExchangeObserver;
struct CutOffWrite;
struct CalibrationDetails;
struct IssuedCertificate;
struct LaboratoryProfile;
struct WriteReport;
struct ReadReport;
struct SearchResult;

// Arial with 17-pixel characters: the window's one font, also given to the
// whole program so message boxes and dialogs match it.
QFont programFont();

// Short enough for the status bar's exchange field at the window's width.
inline constexpr const char* CUT_OFF_WAIT_TEXT =
    "Waiting %1 s after the cut-off write before sending again ...";
inline constexpr const char* END_OF_PROGRAM_QUESTION = "Save them before the program ends?";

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
    // The time of day from the local clock (status bar, live reading).
    std::function<QTime()> timeOfDay = [] { return QTime::currentTime(); };
    // The calibration records store: a SQLite file or a PostgreSQL address.
    QString recordsDatabase;
    // The station's journal of outcomes the store could not take yet; empty: none.
    QString outcomeJournal{};
    // The station's signing key for the rows it adds; empty: none.
    QString stationKey{};
    // An installation's store is made writable by the lab's operators'
    // group; a portable copy's follows the umask.
    bool recordsGroupWritable = false;
    // The laboratory profile (Kaldra-lab.ini); empty or missing: none.
    QString laboratoryProfile{};
    // Runs the window's line work (exchanges, measurement ticks) and the
    // records store's writes; nothing: all of it in the caller, as the tests
    // in virtual time want it.
    ExchangeWorker* worker = nullptr;
    // Runs whatever only reads the records (History's list, the check of the
    // chain, the due dates, the lookup of a cut-off write), so that a long
    // read of a large store never holds up a measurement tick or an exchange;
    // nothing: in the caller.
    ExchangeWorker* recordsWorker = nullptr;
    // The reference instrument's port and the worker its exchanges run on,
    // used when the settings file names a reference instrument; nothing: no
    // reference instrument.
    SerialDevice* referenceDevice = nullptr;
    ExchangeWorker* referenceWorker = nullptr;
    // A line for one Interface of the calibration station, and the worker
    // the station's exchanges run on; no line: no station.
    std::function<std::unique_ptr<StationLine>()> stationLine{};
    ExchangeWorker* stationWorker = nullptr;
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
    bool exchangeRunning() const;
    bool measurementTickRunning() const { return tickRunning_; }

    // Builds the model into deviceImage (mode 0) or simulationImage (mode 1).
    bool buildCalibrationModel(int mode);
    // The Sensor ID field as the bytes the image and the file hold; nullopt,
    // after a message box that ends with the consequence, when a character
    // has no single byte.
    std::optional<std::string> sensorIdBytes(const QString& consequence);

    // The table's history (main_window_frame.cpp). Every change of the table
    // and the sensor ID goes through one of these, so it can be undone.
    // editTable: `change` is one undo step named `step`.
    void editTable(const QString& step, const std::function<void()>& change);
    // loadTable: as editTable, and once `change` has returned the table
    // counts as loaded (nothing unsaved).
    void loadTable(const QString& step, const std::function<void()>& change);
    bool tableHasUnsavedChanges() const;
    // Asks to save, discard or go back when the table has unsaved changes;
    // true when the caller may go on (saved, discarded, or nothing unsaved).
    // `question` completes the text, for example END_OF_PROGRAM_QUESTION.
    bool settleUnsavedTable(const QString& question);
    TableHistory& tableHistory() { return *history_; }
    WindowStatusBar& statusFields() { return *status_; }
    // The sensor ID field's text as the table file and the image hold it.
    std::string sensorIdText() const;
    void setSensorIdText(const std::string& text);

    // Exports and help (main_window_frame.cpp).
    // The name a saved table, CSV or picture is offered under.
    QString proposedFileName() const;
    void exportTableCsv();
    void saveGraphPicture();
    void showHelp();

    // The reference instrument, when the settings file names one
    // (main_window_reference.cpp); nothing otherwise.
    ReferenceSession* referenceSession() const { return reference_; }
    ReferencePanel* referencePanel() const { return referencePanel_; }

    // The calibration station's window while it is open.
    StationWindow* stationWindow() const { return station_; }
    // The calibration run's window while it is open (main_window_run.cpp).
    RunWindow* runWindow() const { return run_; }
    // Opens it with `ports`, or with the run `resumeRun` of the records
    // store to resume; shows the one already open instead.
    void openRun(const QStringList& ports, std::optional<std::int64_t> resumeRun = std::nullopt);

    // The History dialog while it is open (main_window_history.cpp).
    THistoryDialog* historyDialog() const { return historyDialog_; }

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
    void History1Click();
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
    // The frame around the design area (main_window_frame.cpp): scroll
    // area, status bar, shortcuts, tooltips, context menus.
    void setUpFrame();
    void setUpActions();
    void setUpToolTips();
    // Places the groups and the picture for the design area's size.
    void arrangeDesignArea(QSize size);
    void fitToScreen();
    void showStatus();
    void reportExchange(const QString& outcome);
    void showLiveReading();
    void setUpGrid();
    void setUpColourBox();
    void showTable();
    void showCellCheck(QTableWidgetItem& item, const std::string& text);
    void initGraph();
    void applyLinkView();
    void setState(LinkState state);

    // Interface (main_window_port.cpp)
    void linkInterface();
    void showInterfaceFound(const std::string& entry);
    void showSearchResult(const SearchResult& result);
    void closeInterfacePort();
    void interfaceDisconnected();
    // Transmitter (main_window_transmitter.cpp)
    void linkTransmitter();
    void unlinkTransmitter();
    void startMeasurement();
    void stopMeasurement();
    // What the session's read, write and restore take from the window.
    RecordsOnDemand recordsForExchanges();
    std::function<bool()> stopOfExchanges();
    void readCalibration();
    // What the write keeps besides the bytes, asked before it; nothing when
    // the operator decides not to write.
    std::optional<CalibrationDetails> detailsForWrite();
    bool referenceMayBeUsed(const LaboratoryProfile& profile);
    // The plan's doubts, and whether the operator has it written all the same.
    bool writeDespiteDoubts(const WritePlan& plan);
    void writeCalibration(std::shared_ptr<const WritePlan> plan, const CalibrationDetails& details,
                          bool despiteDoubts);
    void offerRestore(const CalibrationRecord& write);
    void startRestore(const CalibrationRecord& source, std::function<void()> afterwards = {});
    void showWriteReport(const WriteReport& report, const QString& operation);
    bool restoreFromHistory(const CalibrationRecord& record);
    void showOutcomeNotRecorded(const std::optional<std::string>& error);
    // The outcome of the last write or restore, with its time, in the
    // Transmitter group until the next exchange.
    void showWriteOutcome(const WriteReport& report, const QString& operation);
    void forgetWriteOutcome();
    void showLastCalibration();
    void clearLastCalibration();
    // The records store and History (main_window_history.cpp). The store has
    // two connections: recordsStore() writes, on the worker, with the
    // exchanges; readableRecordsStore() only reads, on the records worker.
    RecordsStore& recordsStore();
    RecordsAccess recordsAccess() const;
    const RecordsStore& readableRecordsStore();
    ExchangeWorker& recordsWorker();
    // Whether the store can be read, asked on the records worker, then shown
    // by the History button.
    void showRecordsReachable();
    void enableHistoryButton();
    void openRecordsForHistory();
    // The laboratory profile, read afresh for each use so an edit counts
    // without a restart; nothing, after a message box, when it cannot be used.
    std::optional<LaboratoryProfile> laboratoryProfile();
    // What the History dialog shows besides its list: what the check of the
    // chain found (empty when the records hold together), and when each
    // transmitter is due (or why that is not known).
    struct LoadedHistory {
        std::optional<KeptCheck> lastCheck;
        std::vector<DueTransmitter> due;
        QString dueUnknown;
    };
    void loadHistory(std::function<void(LoadedHistory)> then);
    void openHistory(std::vector<ListedRecord> firstPage);
    void showHistoryChecks();
    void showHistoryAgain();
    void loadRecordIntoTable(const CalibrationRecord& record);
    void issueFromHistory(const CalibrationRecord& record, HistoryActions::IssuedThen then);
    // Graph (main_window_graph.cpp)
    void plotGraph(int source);
    // Reference instrument (main_window_reference.cpp)
    void setUpReference();
    int referencePanelWidth() const;
    bool captureFromReference(int row, bool askWhenUnsettled);
    void captureAutomatically();

    // An exchange with the Interface, unless one is under way (see
    // ExchangeRunner); a measurement tick under way ends first.
    void exchange(const std::function<void()>& begin);
    void setUpExchanges();
    // What the window shows of an exchange's progress, from the worker.
    std::shared_ptr<ExchangeObserver> exchangeObserver();
    void showLinkResult(LinkResult result, const IdentityRecord& identity);
    void showReadReport(const ReadReport& report);
    // A measurement tick runs on the worker while the window goes on taking
    // typing and clicks; whatever else needs the port waits for its end.
    void endMeasurementTick(const Measured& reading, std::exception_ptr error);
    void awaitMeasurementTick();
    ExchangeWorker& worker();
    void finishPendingClose();
    // A transmitter linked whose last write was cut off.
    void checkForCutOffWrite();
    void offerCutOffRestore(const CutOffWrite& cutOff);
    void beginRestore(const CalibrationRecord& source, std::function<void()> afterwards);
    // The calibration station (main_window_station.cpp).
    void openStation();
    ExchangeWorker& stationWorker();
    // A run of the records store that did not end is offered at start.
    void offerUnfinishedRun();

    std::unique_ptr<Ui::TForm1> ui_;
    WindowServices services_;
    ApplicationState& state_;
    // The Interface and the transmitter behind it; its exchanges run on the
    // worker only. The window keeps what it shows of them.
    std::unique_ptr<TransmitterSession> session_;
    CalibrationTable table_;
    IdentityRecord identity_;
    MeasurementReply measurement_;
    CalibrationImage deviceImage_;
    CalibrationImage simulationImage_;
    // The calibration the linked transmitter holds, as far as this link has
    // read or verified it; nothing while it is unknown.
    std::optional<CalibrationImage> linkedImage_;
    // Opened, used and closed on the worker only: a database connection
    // belongs to the thread that opened it.
    std::shared_ptr<RecordsStore> records_;
    // The reading connection: opened, used and closed on the records worker only.
    std::shared_ptr<RecordsStore> readingRecords_;
    // Whether the reading connection answered the last time it was used:
    // set on the records worker, shown here.
    std::atomic<bool> recordsReachable_ = false;
    bool historyLoading_ = false;
    QPointer<THistoryDialog> historyDialog_;
    QPointer<StationWindow> station_;
    QPointer<RunWindow> run_;
    // The reference instrument's port was closed for the run's window.
    bool referenceHandedOver_ = false;
    std::unique_ptr<InlineExchangeWorker> inlineStationWorker_;
    std::unique_ptr<CalibrationGraph> graph_;
    LinkView view_;
    std::unique_ptr<WindowStatusBar> status_;
    // After status_: the undo stack reports its clean state to the status
    // bar even while it is destroyed.
    std::unique_ptr<TableHistory> history_;
    HelpWindow* help_ = nullptr;
    LiveReading liveReading_;
    ExchangeRunner* exchanges_ = nullptr;  // a child of the window
    bool tickRunning_ = false;
    std::unique_ptr<InlineExchangeWorker> inlineWorker_;
    std::unique_ptr<InlineExchangeWorker> inlineRecordsWorker_;
    bool closePending_ = false;
    // A write or restore lost its port with bytes sent; told with the
    // Interface's disconnection.
    bool writeCutOffUntold_ = false;
    // The operator already chose to end the program with unsaved changes.
    bool endConfirmed_ = false;
    bool showingTable_ = false;
    class QTimer* timer1_ = nullptr;
    ReferenceSession* reference_ = nullptr;     // a child of the window
    ReferencePanel* referencePanel_ = nullptr;  // a child of the window
};

}  // namespace kaldra
