#pragma once
// The calibration station: several transmitters in one chamber, each behind
// an Interface of its own. The window finds every Interface that answers,
// links its transmitter and reads its sensor ID; keeps one capacitance column
// per transmitter beside the station's shared dew points; writes them all at
// once, each with its own as-found read, record, verification and restore
// offer; and saves the certificates of all written transmitters in one step.
// The line work runs on the station's worker, each transmitter on a thread of
// its own, so the window stays live and shows each one's progress.

#include <QDate>
#include <QDialog>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shared/dialog_service.h"
#include "records/records_store.h"
#include "report/certificate_issue.h"
#include "serial/serial_link.h"
#include "transmitter/identity_record.h"
#include "workflow/exchange_worker.h"
#include "workflow/transmitter_workflow.h"

class QCheckBox;
class QLabel;
class QTimer;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace kaldra {

class PlateauCapture;
class ReferenceSession;

// One Interface of the station: a line of its own, with the pauses of its
// exchanges.
class StationLine {
public:
    virtual ~StationLine() = default;
    virtual SerialLink& link() = 0;
};

struct StationServices {
    DialogService& dialogs;
    // Runs the station's line work and its use of the records store.
    ExchangeWorker& worker;
    std::uint16_t laboratory = 0;
    std::function<QDate()> today;
    // The system's serial ports; false when it cannot list them.
    std::function<bool(std::vector<std::string>&)> listPorts;
    // A new line for one port of the station.
    std::function<std::unique_ptr<StationLine>()> newLine;
    // A connection of its own to the records store, opened on the thread
    // that uses it. Throws RecordsError when the store is out of reach.
    std::function<std::unique_ptr<RecordsStore>()> openRecords;
    // For whom, by whom and under which conditions the writes are made, as
    // the operator confirms them; nothing when the operator cancels.
    std::function<std::optional<CalibrationDetails>()> detailsForWrite;
    // The certificate or report of a write (on the worker).
    std::function<IssuedCertificate(RecordsStore&, const CalibrationRecord&)> issue;
    char decimalSeparator = '.';
    // The reference instrument in the chamber, when there is one: Capture
    // then takes the plateau of the reference and every transmitter.
    // Nothing: Capture takes the live capacitances alone.
    ReferenceSession* reference = nullptr;
};

inline constexpr const char* STATION_RESTORE_QUESTION =
    "Transmitter %1 did not verify.\rWrite back the calibration it had before this write?";
// Before the program ends with the station's window: what its writes came to,
// one line a transmitter.
inline constexpr const char* STATION_WRITES_ENDED_TEXT = "The station's writes have ended:";

class StationWindow : public QDialog {
    Q_OBJECT

public:
    explicit StationWindow(StationServices services, QWidget* parent = nullptr);
    ~StationWindow() override;

    // The controls, for tests and screenshots.
    QLineEdit* portsField() const { return ports_; }
    QPushButton* findButton() const { return find_; }
    QPushButton* writeAllButton() const { return writeAll_; }
    QPushButton* certificatesButton() const { return certificates_; }
    QPushButton* runButton() const { return run_; }
    QTableWidget* placesTable() const { return places_; }
    QTableWidget* tablesGrid() const { return grid_; }
    QLabel* statusLabel() const { return status_; }
    QCheckBox* measureBox() const { return measure_; }
    QPushButton* captureButton() const { return capture_; }
    QCheckBox* automaticBox() const { return automatic_; }
    QLabel* referenceLabel() const { return referenceLabel_; }

    // One reading of every linked transmitter while Measure is ticked; the
    // timer calls this.
    void measureOnce();

    // Loads a table file into the column of place `index` (and its sensor
    // ID); the shared dew points come from the file when they are empty and
    // must match it otherwise. False, with a box saying why, when not.
    bool loadTableInto(int index, const QString& path);

    // Whether the station's exchanges run, or what they came to is still
    // being shown and asked (a restore offer among it).
    bool exchangesRunning() const { return busy_ || concluding_; }
    // The program is to end: a write whose first byte is not out yet does
    // not begin, one under way runs to its end. What the writes came to is
    // shown all the same, restore offers included, and then once more in a
    // box, since the window goes with the program.
    void requestStop() { stopRequested_ = true; }

    // The columns of the places table and the grid.
    enum PlaceColumn {
        PortColumn,
        TypeColumn,
        SerialColumn,
        SensorIdColumn,
        TableColumn,
        StateColumn,
        ProgressColumn,
        CapacitanceColumn,
        PlaceColumns
    };
    // The grid: the shared dew points, then one capacitance column a place.
    static constexpr int DEW_POINT_COLUMN = 0;

signals:
    // The station's exchanges have ended and what they came to has been shown.
    void exchangesEnded();
    // The station has closed its ports for a calibration run over them (one
    // a line of the run's ports field).
    void runRequested(const QStringList& ports);

protected:
    // Not while the station's exchanges run: they use the window's places.
    void reject() override;

private:
    struct Place;
    class PlaceObserver;

    void findInterfaces();
    void showPlaces();
    void writeAllTransmitters();
    void takeShownProgress();
    void showWriteResults();
    void offerRestores();
    void showWritesEnded();
    // Runs `show` (what the exchanges came to); the station counts as idle,
    // and says so, once it has returned without beginning more exchanges.
    void conclude(const std::function<void()>& show);
    void saveCertificates();
    // Closes every place's port, so the run can open them.
    void handOverToRun();
    void openTableFor(int index);
    void refuseSharedTransmitters();

    // Live measurement and capture (the grid's row of each place at once).
    void startMeasuring();
    void stopMeasuring();
    void showReadings(const std::vector<std::optional<std::int32_t>>& readings);
    void takeDewPoint(std::int64_t atUs, double dewPointC);
    void showReference();
    bool captureInto(int row, bool askWhenUnsettled);
    bool captureLiveInto(int row);
    void captureAutomatically();
    std::vector<int> measuredPlaces() const;

    QProgressBar* progressBar(int index) const;
    CalibrationTable tableOf(int index) const;
    std::optional<std::string> sensorIdOf(int index) const;
    static std::optional<CalibrationImage> calibrationHeld(const Place& place);
    void setState(int index, const QString& text);
    void setBusy(bool busy, const QString& status);
    void updateButtons();

    StationServices services_;
    std::vector<std::unique_ptr<Place>> stationPlaces_;
    bool busy_ = false;
    bool measuring_ = false;
    bool tickRunning_ = false;
    // The plateaus of the reference and every place, while measuring with one.
    std::unique_ptr<PlateauCapture> plateaus_;
    bool concluding_ = false;
    // Asked by each write before its first byte; cleared when the operator
    // begins the next writes.
    std::atomic<bool> stopRequested_ = false;

    QLineEdit* ports_ = nullptr;
    QPushButton* find_ = nullptr;
    QPushButton* writeAll_ = nullptr;
    QPushButton* certificates_ = nullptr;
    QPushButton* run_ = nullptr;
    QTableWidget* places_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QLabel* status_ = nullptr;
    QCheckBox* measure_ = nullptr;
    QPushButton* capture_ = nullptr;
    QCheckBox* automatic_ = nullptr;
    QLabel* referenceLabel_ = nullptr;
    QTimer* tick_ = nullptr;
};

}  // namespace kaldra
