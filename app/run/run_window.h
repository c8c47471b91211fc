#pragma once
// The unattended calibration run of a station in a window: the procedure,
// the ports and the parties before the start; while it runs, its steps as a
// timeline, the trend of the reference and every place, each place's state
// and latest capacitance, the step under way, a log of the steps taken and
// the time left, with Pause, Abort and (for a run that stopped) Resume; at
// the end each place's certificate, or why it was left out.
//
// The run works on a thread of its own and the window never waits for it:
// what the run reports arrives queued on the window's thread. A generator
// set by hand asks the operator in the window; the run waits for the answer.

#include <QDate>
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run/run_timeline.h"
#include "app/shared/dialog_service.h"
#include "records/records_store.h"
#include "report/laboratory_profile.h"
#include "workflow/calibration_run.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QThread;

namespace kaldra {

class RunTrendChart;
class SerialDevice;
class StationLine;

struct RunWindowServices {
    DialogService& dialogs;
    std::uint16_t laboratory = 0;
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    // A line for the Interface of each place.
    std::function<std::unique_ptr<StationLine>()> newLine;
    // A serial port for the reference instrument, and one for the generator.
    std::function<std::unique_ptr<SerialDevice>()> newDevice;
    // A connection of its own to the records store, opened on the thread
    // that uses it. Throws RecordsError when the store is out of reach.
    std::function<std::unique_ptr<RecordsStore>()> openRecords;
    // Kaldra-config.ini: the reference instrument, the generator, the stability.
    QString settingsFile;
    // The laboratory profile as it stands at the start; nothing, after a box
    // saying why, when it cannot be used.
    std::function<std::optional<LaboratoryProfile>()> laboratoryProfile;
    // Customer, order and operator offered before the start.
    CalibrationParties parties;
    // Keeps the parties of a run that starts, to offer them next time.
    std::function<void(const CalibrationParties&)> rememberParties = {};
    char decimalSeparator = '.';
    // Where the certificates go unless the operator chooses another folder.
    QString certificateFolder;
};

inline constexpr const char* RUN_CAPTION = "Calibration run";
inline constexpr const char* RUN_CLOSE_QUESTION =
    "The calibration run is under way.\rStop it? It can be resumed later from where it stopped.";
inline constexpr const char* RUN_ABORT_QUESTION =
    "Abort the calibration run?\rIt ends here for good: no transmitter gets a certificate "
    "from it.";

class RunWindow : public QDialog {
    Q_OBJECT

public:
    // `ports` fill the ports field: the station's, when it hands them over.
    RunWindow(RunWindowServices services, const std::vector<std::string>& ports,
              QWidget* parent = nullptr);
    ~RunWindow() override;

    // Takes up a run that did not end: its procedure, places and parties are
    // the journal's; the generator, the reference and the certificates'
    // folder may be changed before Resume. False, after a box saying why,
    // when its journal cannot be read or the run has ended.
    bool loadRun(std::int64_t runId);

    // Starts (or resumes) the run with what the fields say; false, after a
    // box or the window saying why, when they cannot be used.
    bool start();

    bool running() const { return thread_ != nullptr; }
    // The run as far as the window has been told, and how it ended.
    const RunState& runState() const { return state_; }
    const std::optional<RunOutcome>& outcome() const { return outcome_; }
    const std::vector<TimelineStep>& timeline() const { return timeline_; }

    // The controls, for tests and screenshots.
    QLineEdit* procedureField() const { return procedure_; }
    QLabel* procedureLabel() const { return procedureText_; }
    QPlainTextEdit* portsField() const { return ports_; }
    QLineEdit* generatorField() const { return generator_; }
    QCheckBox* generatorByHandBox() const { return generatorByHand_; }
    QLineEdit* referenceField() const { return reference_; }
    QLineEdit* customerField() const { return customer_; }
    QLineEdit* orderField() const { return order_; }
    QLineEdit* operatorField() const { return operator_; }
    QLineEdit* certificatesField() const { return certificates_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* pauseButton() const { return pause_; }
    QPushButton* abortButton() const { return abort_; }
    QPushButton* resumeButton() const { return resume_; }
    QTableWidget* placesTable() const { return places_; }
    QLabel* stepLabel() const { return step_; }
    QLabel* timeLeftLabel() const { return timeLeft_; }
    QPlainTextEdit* logView() const { return log_; }
    RunTrendChart* trendChart() const { return trend_; }
    QLabel* promptLabel() const { return promptText_; }
    QPushButton* promptContinueButton() const { return promptContinue_; }
    QPushButton* promptAbortButton() const { return promptAbort_; }

    enum PlaceColumn {
        PlaceNumberColumn,
        PortColumn,
        SerialColumn,
        StateColumn,
        CapacitanceColumn,
        CertificateColumn,
        PlaceColumns
    };

signals:
    // The run's thread has ended and what the run came to has been shown.
    void runEnded();

protected:
    // While the run works: asks, then stops it where it can be resumed and
    // closes once its thread has ended.
    void reject() override;

private:
    class Job;
    class Observer;
    class GeneratorPrompt;

    void buildSetup(const std::vector<std::string>& ports);
    QWidget* buildRunView();
    void fillFromSettings();
    void browseProcedure();
    void browseFolder();
    std::optional<RunProcedure> readProcedure();
    void showProcedure(const RunProcedure& procedure);
    std::optional<RunSetup> setupFromFields();
    std::unique_ptr<Job> jobFromFields(std::optional<RunSetup> setup);
    void launch(std::unique_ptr<Job> job);
    void resumeStopped();
    void togglePause();
    void abortRun();
    void answerPrompt(bool goOn);

    // What the run reports, on the window's thread.
    void takeState(const RunState& state);
    void takeStep(const QString& line);
    void takeProgress(const RunProgress& progress);
    void askOperator(const QString& text);
    void ended();

    void showPlaces();
    void showTimeline();
    void showCertificates();
    QString summary() const;
    void setPlaceItem(int place, int column, const QString& text);
    void updateButtons();

    RunWindowServices services_;
    std::unique_ptr<Job> job_;
    QThread* thread_ = nullptr;
    RunState state_;
    std::optional<RunOutcome> outcome_;
    std::vector<TimelineStep> timeline_;
    // A run loaded from its journal: it is resumed, never started anew.
    std::optional<std::int64_t> resumeRun_;
    bool paused_ = false;
    bool closeWhenEnded_ = false;
    bool prompting_ = false;

    QGroupBox* setupBox_ = nullptr;
    QLineEdit* procedure_ = nullptr;
    QPushButton* browseProcedure_ = nullptr;
    QLabel* procedureText_ = nullptr;
    QPlainTextEdit* ports_ = nullptr;
    QLineEdit* generator_ = nullptr;
    QCheckBox* generatorByHand_ = nullptr;
    QLineEdit* reference_ = nullptr;
    QLineEdit* customer_ = nullptr;
    QLineEdit* order_ = nullptr;
    QLineEdit* operator_ = nullptr;
    QLineEdit* certificates_ = nullptr;
    QPushButton* browseFolder_ = nullptr;
    QPushButton* start_ = nullptr;

    QFrame* timelineFrame_ = nullptr;
    QHBoxLayout* timelineRow_ = nullptr;
    std::vector<QLabel*> timelineLabels_;
    QLabel* step_ = nullptr;
    QLabel* timeLeft_ = nullptr;
    RunTrendChart* trend_ = nullptr;
    QTableWidget* places_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QFrame* prompt_ = nullptr;
    QLabel* promptText_ = nullptr;
    QPushButton* promptContinue_ = nullptr;
    QPushButton* promptAbort_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* abort_ = nullptr;
    QPushButton* resume_ = nullptr;
};

}  // namespace kaldra
