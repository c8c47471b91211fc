/*
 * Takes a calibration run from the fields of a dialog to its certificates, on a thread of its own,
 * while the dialog shows how it goes. start checks the fields and has a Job built; launch starts
 * the thread that works in it, and the thread's finished signal leads to ended, which takes over
 * state and outcome. Reports travel to the window as posted calls with copies of their data;
 * requests travel back through the job's control flags and its GeneratorPrompt. A stopped run goes
 * through start again and is resumed from its records.
 */
#include "app/run/run_window.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "app/run/run_trend_chart.h"
#include "app/station/station_window.h"
#include "calibration/file_replacement.h"
#include "reference/generator.h"
#include "reference/generator_settings.h"
#include "reference/plateau_capture.h"
#include "reference/reference_instrument.h"
#include "reference/reference_settings.h"
#include "report/run_certificate.h"
#include "serial/port_entry.h"
#include "serial/serial_device.h"
#include "serial/sleep_pause.h"
#include "transmitter/transmitter_command.h"
#include "transmitter/transmitter_operations.h"
#include "workflow/station.h"
#include "workflow/user_interface_thread.h"

namespace kaldra {

namespace {

constexpr const char* PROCEDURE_FILTER = "Procedure files (*.ini);;All files (*)";
constexpr int LOG_LINES = 2000;

// Cells are replaced by new items when their text changes, so the flag that allows editing is
// taken off here, for each item anew.
QTableWidgetItem* fixedItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QString pointsText(const std::vector<double>& points) {
    QStringList texts;
    for (const double point : points) texts << QString::fromStdString(fixedDecimalText(point, 2));
    return texts.join(QStringLiteral(", ")) + QStringLiteral(" °C");
}

// "about 12 min left", rounded up: a run never ends later than it says
// because of the rounding.
QString timeLeftText(const std::optional<std::int64_t>& secondsLeft) {
    if (!secondsLeft) return QStringLiteral("Time left: known after the first point");
    // Adding 59 before the division rounds up to whole minutes: 60 s give 1, 61 s give 2, and 0 s
    // give 0.
    return QStringLiteral("about %1 min left").arg((*secondsLeft + 59) / 60);
}

// The places of a run stopped before its next step, to resume it from there.
bool resumable(const RunState& state, const std::optional<RunOutcome>& outcome) {
    // The state alone does not tell a stopped run from one at work, so the outcome is needed too:
    // launch clears it, and loadRun sets one for a run found in the store. An end by failed
    // records can be resumed like a stop.
    return state.runId != 0 && !state.ended && outcome && outcome->end != RunEnd::Completed &&
           outcome->end != RunEnd::Aborted;
}

// The stylesheets of the timeline's steps; the sign in front of each label
// tells the same without the colour.
QString timelineStyle(TimelineState state) {
    switch (state) {
        case TimelineState::Done:
            return QStringLiteral(
                "QLabel { background: #dcefdc; color: #1d4d1d; border: 1px solid #8fbf8f; "
                "border-radius: 3px; padding: 3px 6px; }");
        case TimelineState::Current:
            // Border and padding add up to the same as in the other two styles, 2 + 2 = 1 + 3
            // upright and 2 + 5 = 1 + 6 sideways, so the frame of a label keeps its thickness when
            // its step becomes current.
            return QStringLiteral(
                "QLabel { background: #fff4c2; color: black; font-weight: bold; "
                "border: 2px solid #b08800; border-radius: 3px; padding: 2px 5px; }");
        case TimelineState::ToDo:
            break;
    }
    return QStringLiteral(
        "QLabel { background: transparent; color: #606060; border: 1px dashed #a0a0a0; "
        "border-radius: 3px; padding: 3px 6px; }");
}

}  // namespace

// --- the generator set by hand --------------------------------------------------

// The run's thread waits here for the operator's answer in the window.
class RunWindow::GeneratorPrompt {
public:
    // None stands for a question still open; ask waits until it is replaced or the prompt is
    // stopped.
    enum class Answer { None, Continue, Abort, Stop };

    Answer ask(RunWindow& window, const QString& text) {
        {
            // The old answer is cleared before the question is shown: cleared afterwards, a quick
            // answer could be wiped out and the run would wait on. The lock is let go before the
            // call to the window, whose thread takes the same mutex in answer and stop.
            const std::lock_guard lock(mutex_);
            if (stopped_) return Answer::Stop;
            answer_ = Answer::None;
        }
        showOnUserInterface(window, [&window, text] { window.askOperator(text); });
        std::unique_lock lock(mutex_);
        // The condition is tested under the lock, so an answer given before the wait begins is
        // seen and a spurious wake-up goes back to waiting. A stop outranks an answer that came in
        // with it.
        answered_.wait(lock, [this] { return answer_ != Answer::None || stopped_; });
        return stopped_ ? Answer::Stop : answer_;
    }
    void answer(Answer answer) {
        const std::lock_guard lock(mutex_);
        answer_ = answer;
        answered_.notify_all();
    }
    // The run stops: no question waits any longer, and none is asked again.
    void stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        answered_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable answered_;
    Answer answer_ = Answer::None;
    bool stopped_ = false;
};

// --- what the run reports -------------------------------------------------------

// Called on the run's thread; each report goes to the window's, in order.
// The state goes along as it stands at the step, so the window never reads
// the run's own while it changes.
class RunWindow::Observer : public RunObserver {
public:
    // Keeps a reference to the job's state and so follows what the run writes there; a report that
    // carries the state copies it at the moment of the call.
    Observer(RunWindow& window, const RunState& state) : window_(window), state_(state) {}

    void stepTaken(const std::string& line) override {
        // The copy is made on the run's thread, when the lambda is built. On the window's side the
        // state goes first, so table and timeline already fit when the line appears.
        post([state = state_, line = QString::fromStdString(line)](RunWindow& window) {
            window.takeState(state);
            window.takeStep(line);
        });
    }
    void progressed(const RunProgress& progress) override {
        post([progress](RunWindow& window) { window.takeProgress(progress); });
    }
    void referenceRead(std::int64_t atUs, double dewPointC) override {
        // The chart only stores the point and draws at its own pace, so a reading does not cost a
        // redraw.
        post([atUs, dewPointC](RunWindow& window) { window.trend_->addDewPoint(atUs, dewPointC); });
    }
    void capacitanceRead(int place, std::int64_t atUs, double picofarads) override {
        post([place, atUs, picofarads](RunWindow& window) {
            window.trend_->addCapacitance(place, atUs, picofarads);
            window.setPlaceItem(place, CapacitanceColumn, QString::number(picofarads, 'f', 0));
        });
    }
    // The state alone, when the run begins.
    void stateChanged() {
        post([state = state_](RunWindow& window) { window.takeState(state); });
    }
    void lineOnly(const std::string& line) {
        post([line = QString::fromStdString(line)](RunWindow& window) { window.takeStep(line); });
    }

private:
    void post(std::function<void(RunWindow&)> show) {
        // A local name for the window lets the lambda capture the window itself and not this
        // observer.
        RunWindow& window = window_;
        showOnUserInterface(window, [&window, show = std::move(show)] { show(window); });
    }

    RunWindow& window_;
    const RunState& state_;
};

// A place's write, as it goes, in its state column.
class WriteObserver : public ExchangeObserver {
public:
    // The function is called on whichever thread reports the write, so it has to pass the text on
    // to the window's thread itself, as the one made in runHere does.
    WriteObserver(std::function<void(const QString&)> show) : show_(std::move(show)) {}
    void showStatusText(const std::string& text) override {
        // An empty text leaves the last one standing in the column.
        if (!text.empty()) show_(QString::fromStdString(text));
    }

private:
    std::function<void(const QString&)> show_;
};

// --- the run on its thread ----------------------------------------------------

// Everything the run uses, made in the window and used on the run's thread
// only; the window reads `state` and `outcome` once the thread has ended.
class RunWindow::Job {
public:
    // observer_ binds to `state`, a member declared before it and so already made. runHere assigns
    // into that same object, which keeps the reference good for the whole run.
    Job(RunWindow& window) : window_(window), observer_(window, state) {}

    // Given by the window before the thread starts.
    std::optional<RunSetup> setup;  // a new run; nothing: resume `resumeRun`
    std::int64_t resumeRun = 0;
    std::vector<std::string> ports;
    ReferenceSettings referenceSettings;
    GeneratorSettings generatorSettings;
    LaboratoryProfile profile;
    QString folder;
    char decimalSeparator = '.';
    std::function<std::unique_ptr<StationLine>()> newLine;
    std::function<std::unique_ptr<SerialDevice>()> newDevice;
    std::function<std::unique_ptr<RecordsStore>()> openRecords;

    // Asked for from the window's thread.
    RunControl control;
    GeneratorPrompt prompt;

    // The run's; the window reads them once the thread has ended.
    RunState state;
    RunOutcome outcome{RunEnd::Stopped, {}};

    // The body of the run's thread. An exception that left it would end the program, so a standard
    // one becomes an outcome with its text for the operator. The ports are closed after either
    // ending, before the thread finishes and the window can offer a resume that opens them again.
    void work() {
        try {
            outcome = runHere();
        } catch (const std::exception& error) {
            outcome = {RunEnd::RecordsFailed, error.what()};
        }
        closeAll();
    }

private:
    struct Place {
        std::string port;
        // Declared before the session, which works on its link, so that it is destroyed after the
        // session.
        std::unique_ptr<StationLine> line;
        std::unique_ptr<TransmitterSession> session;
        bool linked = false;
        std::string failure;
    };

    // Opens the instruments, links the transmitters, sets up state and sessions for a new or a
    // resumed run and hands them to CalibrationRun. The instruments come first: a failure there
    // returns before the store is opened, so it leaves no run behind in the records.
    RunOutcome runHere() {
        clock_ = std::make_unique<SleepPause>();
        referenceDevice_ = newDevice();
        reference_ =
            std::make_unique<ReferenceInstrument>(*referenceDevice_, *clock_, referenceSettings);
        // On this and the generator's early return `state` still has run id 0. ended then keeps
        // the window's own state, so a new run can be started again and a stopped one resumed
        // again.
        if (!reference_->open())
            return notBegun("The reference instrument cannot be opened on " +
                            referenceSettings.port);
        generatorDevice_ = newDevice();
        generator_ = std::make_unique<Generator>(*generatorDevice_, *clock_, generatorSettings);
        // A generator set by hand has no port to open; setPoint asks the operator instead.
        if (generatorSettings.kind == GeneratorKind::Command && !generator_->open())
            return notBegun("The generator cannot be opened on " + generatorSettings.port);

        const std::unique_ptr<RecordsStore> store = openRecords();
        std::vector<TransmitterSession*> sessions;
        if (!setup) {
            // The state is read from the store here and not taken from the window, so the job goes
            // by what the journal holds now. A run that has ended is not taken up again.
            state = resumedRunState(*store, resumeRun);
            if (state.ended)
                return {RunEnd::Aborted,
                        "Run " + std::to_string(resumeRun) + " has ended: " + state.endText};
            // The journal's ports replace those from the fields, in the journal's order, so that
            // places_[i] is place i of the run.
            ports.clear();
            for (const RunPlace& place : state.setup.places) ports.push_back(place.port);
            const auto waitCutOffSilence = [this] {
                observer_.lineOnly("Waiting " + std::to_string(CUT_OFF_WRITE_SILENCE_MS / 1000) +
                                   " s: a write may have been cut off, and until then its "
                                   "transmitter stores what it receives as calibration data");
                clock_->pause(CUT_OFF_WRITE_SILENCE_MS);
            };
            // The wait comes before the first link: a transmitter still in the middle of a write
            // would take the request itself as data.
            if (mayHoldCutOffWrite(state)) waitCutOffSilence();
            linkAll();
            // A transmitter cut off in the middle of a long reply may still
            // be sending it: one more silence, and the rest are asked again.
            if (std::any_of(places_.begin(), places_.end(),
                            [](const auto& place) { return !place->linked; })) {
                waitCutOffSilence();
                linkAgain();
            }
            // A session goes in for every place, linked or not: leaving one out would shift those
            // behind it to a wrong place number.
            for (auto& place : places_) sessions.push_back(place->session.get());
            observer_.stateChanged();
            observer_.lineOnly("Run " + std::to_string(state.runId) +
                               " resumed: " + state.setup.procedure.name);
        } else {
            // A new run goes on with the places that answer. linkedPorts and linked grow together,
            // so entry i of both is the same transmitter, and the others go to leftOut with their
            // reason. Of three ports with the second one silent, the first and the third become
            // entries 0 and 1.
            linkAll();
            std::vector<std::string> linkedPorts;
            std::vector<TransmitterSession*> linked;
            std::vector<std::string> leftOut;
            for (auto& place : places_) {
                if (!place->linked) {
                    leftOut.push_back(place->port + ": " + place->failure);
                    continue;
                }
                linkedPorts.push_back(place->port);
                linked.push_back(place->session.get());
            }
            observer_.lineOnly("Reading each transmitter's calibration");
            std::optional<StartedRun> started =
                startCalibrationRun(*setup, linkedPorts, linked, *store, quiet_, leftOut);
            for (const std::string& line : leftOut) observer_.lineOnly(line + " (left out)");
            if (!started) return notBegun("No transmitter could join the run");
            // The run goes on with the state and the sessions that startCalibrationRun gives back,
            // not with the lists built above, so that sessions and places share one numbering.
            state = std::move(started->state);
            sessions = std::move(started->sessions);
            observer_.stateChanged();
            observer_.lineOnly("Run " + std::to_string(state.runId) +
                               " started: " + state.setup.procedure.name + ", " +
                               std::to_string(state.placeCount()) +
                               (state.placeCount() == 1 ? " transmitter" : " transmitters"));
        }
        // One observer for each port, which may be more than the places of a new run, since a port
        // can be left out. Each holds its place number by value and sends its text over to the
        // window's thread.
        for (int place = 0; place < static_cast<int>(ports.size()); ++place)
            writeObservers_.push_back(
                std::make_unique<WriteObserver>([this, place](const QString& text) {
                    RunWindow& window = window_;
                    showOnUserInterface(window, [&window, place, text] {
                        window.setPlaceItem(place, StateColumn, text);
                    });
                }));
        // What the run calls back into: the lambdas refer to this job, and `services` is a local,
        // so both have to last until run.run() returns. A place number past the end of the list
        // gets the quiet observer.
        RunServices services{*reference_,
                             [this](double dewPointC) { return setPoint(dewPointC); },
                             *clock_,
                             openRecords,
                             [this](RecordsStore& runStore, const RunState& runState, int place) {
                                 return issue(runStore, runState, place);
                             },
                             [this](int place) -> ExchangeObserver& {
                                 if (place < static_cast<int>(writeObservers_.size()))
                                     return *writeObservers_[static_cast<std::size_t>(place)];
                                 return quiet_;
                             }};
        CalibrationRun run(state, sessions, services, observer_, control);
        return run.run();
    }

    // For a run that did not start: the text goes to the log at once and into the outcome, from
    // which ended makes its message.
    RunOutcome notBegun(const std::string& text) {
        observer_.lineOnly(text);
        return {RunEnd::Stopped, text};
    }

    // Every port at once; two ports that reach one transmitter are both refused.
    void linkAll() {
        // The places are held by pointer, so they stay where they are while the list grows, and
        // the jobs below can keep references to them.
        for (const std::string& port : ports) {
            auto place = std::make_unique<Place>();
            place->port = port;
            place->line = newLine();
            place->session = std::make_unique<TransmitterSession>(place->line->link());
            places_.push_back(std::move(place));
        }
        observer_.lineOnly("Linking " + std::to_string(places_.size()) +
                           (places_.size() == 1 ? " transmitter" : " transmitters"));
        // Each job works on its own Place with an observer of its own, so the jobs share nothing
        // that would need a lock. The results are read after runAtOnce, which therefore has to
        // wait for them all.
        std::vector<std::function<void()>> jobs;
        for (auto& place : places_)
            jobs.emplace_back([&place = *place] {
                ExchangeObserver quiet;
                const FoundTransmitter found = findTransmitter(*place.session, place.port, quiet);
                place.linked = found.linked();
                if (!place.linked) place.failure = found.failureText;
            });
        runAtOnce(jobs);
        // A place not linked gives an empty entry instead of being skipped, so an index into this
        // list is also one into places_.
        std::vector<std::optional<std::int32_t>> serials;
        for (const auto& place : places_)
            serials.push_back(place->linked
                                  ? std::optional(place->session->identity().serialNumber())
                                  : std::nullopt);
        // The number alone does not tell which port was meant, so none of them is kept: if ports 0
        // and 2 report the same serial number, both lose their link, get the reason and are
        // closed.
        for (const auto& [serial, shared] : transmittersOnSeveralPorts(serials))
            for (std::size_t i : shared) {
                places_[i]->linked = false;
                places_[i]->failure =
                    "serial number " + std::to_string(serial) + " answers on more than one port";
                places_[i]->session->closePort();
            }
    }

    // The places not linked, asked once more.
    void linkAgain() {
        for (auto& place : places_) {
            if (place->linked) continue;
            ExchangeObserver quiet;
            const FoundTransmitter found = findTransmitter(*place->session, place->port, quiet);
            place->linked = found.linked();
            if (!place->linked) place->failure = found.failureText;
        }
    }

    // With a generator set by hand the call blocks in ask until the operator answers. The reply
    // then reports success whatever the answer was: an abort or a stop reaches the run through the
    // control flags and not as a generator failure.
    GeneratorReply setPoint(double dewPointC) {
        if (generatorSettings.kind == GeneratorKind::Command)
            return generator_->setDewPoint(dewPointC);
        const QString text = QStringLiteral("Set the generator to %1 °C, then press Continue.")
                                 .arg(QString::fromStdString(fixedDecimalText(dewPointC, 2)));
        switch (prompt.ask(window_, text)) {
            case GeneratorPrompt::Answer::Abort:
                control.abortRequested = true;
                break;
            case GeneratorPrompt::Answer::Stop:
                // The run stops at its next look, before any reading counts.
                control.stopRequested = true;
                break;
            case GeneratorPrompt::Answer::Continue:
            case GeneratorPrompt::Answer::None:
                break;
        }
        return {true, std::nullopt, {}};
    }

    // Makes the certificate, then writes it into the folder. The RunCertificate is returned last,
    // so an exception on the way leaves the run without one for this place. A certificate without
    // a number gets record id 0 and an empty number.
    RunCertificate issue(RecordsStore& store, const RunState& runState, int place) {
        const RunPlace& of = runState.setup.places[static_cast<std::size_t>(place)];
        const IssuedCertificate issued = issueRunCertificate(
            store, runState, place, profile,
            deviceTypeName(of.deviceType).value_or("Unknown Device"), decimalSeparator);
        const QString path = QDir(folder).filePath(QString::fromStdString(issued.fileName));
        replaceFileContents(QFile::encodeName(path).toStdString(), issued.pdf.toStdString());
        return RunCertificate{place, issued.number ? issued.number->recordId : 0,
                              issued.number ? issued.number->number.toStdString() : "",
                              path.toStdString()};
    }

    // Also reached when runHere gave up early, so an instrument may not have been made yet. A
    // place enters places_ with its session already set and needs no such check.
    void closeAll() {
        if (reference_) reference_->close();
        if (generator_) generator_->close();
        for (auto& place : places_) place->session->closePort();
    }

    RunWindow& window_;
    Observer observer_;
    ExchangeObserver quiet_;
    // The order counts: members are destroyed from the last to the first, so each instrument goes
    // before the device and the clock it was given.
    std::unique_ptr<SleepPause> clock_;
    std::unique_ptr<SerialDevice> referenceDevice_;
    std::unique_ptr<ReferenceInstrument> reference_;
    std::unique_ptr<SerialDevice> generatorDevice_;
    std::unique_ptr<Generator> generator_;
    std::vector<std::unique_ptr<Place>> places_;
    std::vector<std::unique_ptr<WriteObserver>> writeObservers_;
};

// --- the window -------------------------------------------------------------------

RunWindow::RunWindow(RunWindowServices services, const std::vector<std::string>& ports,
                     QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
    setWindowTitle(QString::fromUtf8(RUN_CAPTION));
    auto* layout = new QVBoxLayout(this);
    buildSetup(ports);
    layout->addWidget(setupBox_);
    layout->addWidget(buildRunView(), 1);
    // Comes after both halves are built: ticking "Set by hand" from the settings sends toggled,
    // which runs updateButtons, and that reaches the buttons of the run view as well as the setup
    // fields.
    fillFromSettings();
    updateButtons();
    resize(1100, 820);
}

RunWindow::~RunWindow() {
    // Never left running without its window: it stops where it can be resumed.
    if (thread_) {
        // The flag goes up before the prompt is woken, so the run finds it when it goes on. wait
        // then blocks until work has returned; the job the thread works on is destroyed after
        // that, with the window's members.
        job_->control.stopRequested = true;
        job_->prompt.stop();
        thread_->wait();
        delete thread_;
    }
}

void RunWindow::buildSetup(const std::vector<std::string>& ports) {
    setupBox_ = new QGroupBox(QStringLiteral("Run"));
    auto* form = new QFormLayout(setupBox_);

    auto* procedureRow = new QHBoxLayout;
    procedure_ = new QLineEdit;
    procedure_->setPlaceholderText(QStringLiteral("The procedure file"));
    browseProcedure_ = new QPushButton(QStringLiteral("Browse…"));
    procedureRow->addWidget(procedure_, 1);
    procedureRow->addWidget(browseProcedure_);
    form->addRow(QStringLiteral("Procedure:"), procedureRow);
    procedureText_ = new QLabel;
    procedureText_->setWordWrap(true);
    procedureText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString(), procedureText_);

    ports_ = new QPlainTextEdit;
    ports_->setToolTip(QStringLiteral("One Interface port a line"));
    QStringList names;
    // Ports are paths of the file system and are decoded as file names are; jobFromFields encodes
    // them back the same way.
    for (const std::string& port : ports) names << QFile::decodeName(port.c_str());
    ports_->setPlainText(names.join('\n'));
    ports_->setFixedHeight(fontMetrics().lineSpacing() * 4 + 12);
    form->addRow(QStringLiteral("Ports:"), ports_);

    auto* instruments = new QHBoxLayout;
    generator_ = new QLineEdit;
    generatorByHand_ = new QCheckBox(QStringLiteral("Set by hand"));
    generatorByHand_->setToolTip(
        QStringLiteral("The operator sets each dew point; the run asks for it and waits"));
    reference_ = new QLineEdit;
    instruments->addWidget(generator_, 1);
    instruments->addWidget(generatorByHand_);
    instruments->addSpacing(16);
    instruments->addWidget(new QLabel(QStringLiteral("Reference port:")));
    instruments->addWidget(reference_, 1);
    form->addRow(QStringLiteral("Generator port:"), instruments);

    auto* parties = new QHBoxLayout;
    customer_ = new QLineEdit(services_.parties.customer);
    order_ = new QLineEdit(services_.parties.order);
    operator_ = new QLineEdit(services_.parties.operatorName);
    parties->addWidget(customer_, 2);
    parties->addWidget(new QLabel(QStringLiteral("Order:")));
    parties->addWidget(order_, 1);
    parties->addWidget(new QLabel(QStringLiteral("Operator:")));
    parties->addWidget(operator_, 1);
    form->addRow(QStringLiteral("Customer:"), parties);

    auto* folderRow = new QHBoxLayout;
    certificates_ = new QLineEdit(services_.certificateFolder);
    browseFolder_ = new QPushButton(QStringLiteral("Browse…"));
    start_ = new QPushButton(QStringLiteral("Start"));
    start_->setDefault(true);
    folderRow->addWidget(certificates_, 1);
    folderRow->addWidget(browseFolder_);
    folderRow->addSpacing(16);
    folderRow->addWidget(start_);
    form->addRow(QStringLiteral("Certificates:"), folderRow);

    connect(browseProcedure_, &QPushButton::clicked, this, [this] { browseProcedure(); });
    connect(procedure_, &QLineEdit::editingFinished, this, [this] {
        // For a run loaded to be resumed the field holds the procedure's name and not a path, so
        // there is no file to read.
        if (!resumeRun_) readProcedure();
    });
    connect(browseFolder_, &QPushButton::clicked, this, [this] { browseFolder(); });
    connect(generatorByHand_, &QCheckBox::toggled, this, [this] { updateButtons(); });
    connect(start_, &QPushButton::clicked, this, [this] { start(); });
}

QWidget* RunWindow::buildRunView() {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);

    timelineFrame_ = new QFrame;
    timelineRow_ = new QHBoxLayout(timelineFrame_);
    timelineRow_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(timelineFrame_);

    auto* stepRow = new QHBoxLayout;
    step_ = new QLabel(QStringLiteral("Not started"));
    QFont bold = step_->font();
    bold.setBold(true);
    step_->setFont(bold);
    step_->setWordWrap(true);
    timeLeft_ = new QLabel;
    stepRow->addWidget(step_, 1);
    stepRow->addWidget(timeLeft_);
    layout->addLayout(stepRow);

    prompt_ = new QFrame;
    prompt_->setFrameShape(QFrame::StyledPanel);
    prompt_->setStyleSheet(QStringLiteral("QFrame { background: #fff4c2; }"));
    auto* promptRow = new QHBoxLayout(prompt_);
    promptText_ = new QLabel;
    promptText_->setFont(bold);
    promptContinue_ = new QPushButton(QStringLiteral("Continue"));
    promptAbort_ = new QPushButton(QStringLiteral("Abort"));
    promptRow->addWidget(promptText_, 1);
    promptRow->addWidget(promptContinue_);
    promptRow->addWidget(promptAbort_);
    prompt_->hide();
    layout->addWidget(prompt_);

    auto* splitter = new QSplitter(Qt::Vertical);
    trend_ = new RunTrendChart;
    trend_->setMinimumHeight(220);
    splitter->addWidget(trend_);
    places_ = new QTableWidget(0, PlaceColumns);
    places_->setHorizontalHeaderLabels(
        {"Place", "Port", "Serial Number", "State", "C [pF]", "Certificate"});
    places_->verticalHeader()->setVisible(false);
    places_->horizontalHeader()->setSectionResizeMode(StateColumn, QHeaderView::Stretch);
    // Room for a whole reading and a whole certificate number, never elided.
    places_->horizontalHeader()->setSectionResizeMode(CapacitanceColumn,
                                                      QHeaderView::ResizeToContents);
    places_->horizontalHeader()->setSectionResizeMode(CertificateColumn,
                                                      QHeaderView::ResizeToContents);
    splitter->addWidget(places_);
    log_ = new QPlainTextEdit;
    log_->setReadOnly(true);
    // Beyond LOG_LINES the oldest lines drop out, so a long run does not let the log grow without
    // end.
    log_->setMaximumBlockCount(LOG_LINES);
    log_->setPlaceholderText(QStringLiteral("The run's steps, as they are taken"));
    splitter->addWidget(log_);
    // Most of the room for the trend; the table holds a station's places,
    // the log the last steps.
    splitter->setSizes({430, 150, 150});
    // The sizes above give the first division; these factors share out the room when the window is
    // resized, three parts of five to the trend.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 1);
    layout->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    pause_ = new QPushButton(QStringLiteral("Pause"));
    abort_ = new QPushButton(QStringLiteral("Abort…"));
    resume_ = new QPushButton(QStringLiteral("Resume"));
    resume_->setToolTip(QStringLiteral("Go on with the stopped run from its next step"));
    buttons->addWidget(pause_);
    buttons->addWidget(abort_);
    buttons->addWidget(resume_);
    layout->addLayout(buttons);

    connect(pause_, &QPushButton::clicked, this, [this] { togglePause(); });
    connect(abort_, &QPushButton::clicked, this, [this] { abortRun(); });
    connect(resume_, &QPushButton::clicked, this, [this] { resumeStopped(); });
    connect(promptContinue_, &QPushButton::clicked, this, [this] { answerPrompt(true); });
    // An abort ends the run for good: asked first, however it is asked for.
    connect(promptAbort_, &QPushButton::clicked, this, [this] { abortRun(); });
    return view;
}

// The generator's and the reference's ports as the settings file names them.
void RunWindow::fillFromSettings() {
    // The two settings are read apart from each other, so a mistake in one does not keep the other
    // port from being filled in. What went wrong is shown together, a line each.
    QStringList problems;
    try {
        if (const auto settings = generatorSettingsFrom(services_.settingsFile)) {
            generatorByHand_->setChecked(settings->kind == GeneratorKind::Manual);
            generator_->setText(QFile::decodeName(settings->port.c_str()));
        }
    } catch (const GeneratorSettingsError& error) {
        problems << QString::fromUtf8(error.what());
    }
    try {
        if (const auto settings = referenceSettingsFrom(services_.settingsFile))
            reference_->setText(QFile::decodeName(settings->port.c_str()));
    } catch (const ReferenceSettingsError& error) {
        problems << QString::fromUtf8(error.what());
    }
    if (!problems.isEmpty()) {
        procedureText_->setStyleSheet(QStringLiteral("color: #b00000;"));
        procedureText_->setText(problems.join('\n'));
    }
}

void RunWindow::browseProcedure() {
    if (const std::optional<QString> path =
            services_.dialogs.openFileName(QString::fromUtf8(PROCEDURE_FILTER))) {
        procedure_->setText(*path);
        readProcedure();
    }
}

void RunWindow::browseFolder() {
    if (const std::optional<QString> folder = services_.dialogs.folderName())
        certificates_->setText(*folder);
}

// The file as it is now; what cannot be used is said in the window, naming
// the file, the key and the value.
std::optional<RunProcedure> RunWindow::readProcedure() {
    const QString path = procedure_->text().trimmed();
    // Red is set ahead of the ways out that report a problem; showProcedure takes it off again
    // once the file has been read.
    procedureText_->setStyleSheet(QStringLiteral("color: #b00000;"));
    if (path.isEmpty()) {
        procedureText_->setText(QStringLiteral("Choose the procedure file."));
        return std::nullopt;
    }
    try {
        const RunProcedure procedure = readRunProcedure(path);
        showProcedure(procedure);
        return procedure;
    } catch (const ProcedureError& error) {
        procedureText_->setText(QString::fromUtf8(error.what()));
        // The steps of the procedure read before no longer match the field. An empty state has no
        // as-found points, which makes showTimeline hide the row.
        state_ = RunState{};
        showTimeline();
        return std::nullopt;
    }
}

void RunWindow::showProcedure(const RunProcedure& procedure) {
    procedureText_->setStyleSheet(QString());
    procedureText_->setText(QStringLiteral("%1 · as found %2 · as left %3 · adjust %4")
                                .arg(QString::fromStdString(procedure.name),
                                     pointsText(procedure.asFoundPoints),
                                     pointsText(procedure.asLeftPoints),
                                     QString::fromUtf8(adjustRuleWord(procedure.adjust))));
    // The steps to come, before the run has begun.
    if (state_.runId == 0) {
        // A blank state with run id 0 and the procedure is enough for runTimeline to lay out the
        // steps, all of them still to do. For a run begun the steps come from its own state and
        // are left alone.
        state_ = RunState{};
        state_.setup.procedure = procedure;
        showTimeline();
    }
}

// Fills the window from the store's record of a run and leaves the resuming itself to start. On
// false a message has been shown and the window is as it was, since the state is first read into a
// local.
bool RunWindow::loadRun(std::int64_t runId) {
    RunState state;
    try {
        const std::unique_ptr<RecordsStore> store = services_.openRecords();
        state = resumedRunState(*store, runId);
    } catch (const std::exception& error) {
        services_.dialogs.message(errorText(error), QString::fromUtf8(RUN_CAPTION), Buttons::Ok);
        return false;
    }
    if (state.ended) {
        services_.dialogs.message(QStringLiteral("Run %1 has ended: %2")
                                      .arg(runId)
                                      .arg(QString::fromStdString(state.endText)),
                                  QString::fromUtf8(RUN_CAPTION), Buttons::Ok);
        return false;
    }
    // From here on start makes no new setup, and the job it builds resumes this run.
    resumeRun_ = runId;
    procedure_->setText(QString::fromStdString(state.setup.procedure.name));
    showProcedure(state.setup.procedure);
    QStringList ports;
    for (const RunPlace& place : state.setup.places) ports << QFile::decodeName(place.port.c_str());
    ports_->setPlainText(ports.join('\n'));
    customer_->setText(QString::fromStdString(state.setup.details.customer));
    order_->setText(QString::fromStdString(state.setup.details.order));
    operator_->setText(QString::fromStdString(state.setup.details.operatorName));
    takeState(state);
    takeStep(QStringLiteral("Run %1 did not end; Resume goes on from its next step.").arg(runId));
    // This window has not seen the run stop, yet resumable asks for an outcome: Stopped without a
    // text takes its place, and without it the Resume button would stay disabled.
    outcome_ = RunOutcome{RunEnd::Stopped, {}};
    updateButtons();
    return true;
}

// --- starting -----------------------------------------------------------------

// A new run's procedure, stability and parties with the conditions of the
// laboratory profile; the places are the ones that answer once it starts.
std::optional<RunSetup> RunWindow::setupFromFields() {
    // The file is read again at the start, so an edit made since it was chosen counts. When
    // nothing comes back, the reason already stands in the procedure text.
    const std::optional<RunProcedure> procedure = readProcedure();
    if (!procedure) return std::nullopt;
    RunSetup setup;
    setup.procedure = *procedure;
    setup.laboratory = services_.laboratory;
    setup.date = services_.today();
    try {
        setup.stability = procedure->stabilityOver(stabilitySettingsFrom(services_.settingsFile));
    } catch (const std::exception& error) {
        services_.dialogs.message(errorText(error), QString::fromUtf8(RUN_CAPTION), Buttons::Ok);
        return std::nullopt;
    }
    setup.details.customer = customer_->text().trimmed().toStdString();
    setup.details.order = order_->text().trimmed().toStdString();
    setup.details.operatorName = operator_->text().trimmed().toStdString();
    return setup;
}

// Checks the fields and puts copies of what the run needs into the job, so its thread does not
// have to read a widget. Null means that the run is not to start. Without a setup the job resumes
// a run; ports, folder and profile are then checked in the same way.
std::unique_ptr<RunWindow::Job> RunWindow::jobFromFields(std::optional<RunSetup> setup) {
    // Returns nullptr, so that a refusal can be written as one return statement.
    const auto refuse = [this](const QString& text) {
        services_.dialogs.message(text, QString::fromUtf8(RUN_CAPTION), Buttons::Ok);
        return nullptr;
    };
    auto job = std::make_unique<Job>(*this);
    for (const QString& line : ports_->toPlainText().split('\n')) {
        const std::string port = QFile::encodeName(line.trimmed()).toStdString();
        if (port.empty()) continue;
        // Compares the names as typed, apart from spaces at the ends. Two ports that lead to one
        // transmitter come out later, when linkAll compares the serial numbers.
        if (std::find(job->ports.begin(), job->ports.end(), port) != job->ports.end())
            return refuse(QStringLiteral("The port %1 is named twice.").arg(line.trimmed()));
        job->ports.push_back(port);
    }
    if (job->ports.empty()) return refuse(QStringLiteral("Name the Interface ports, one a line."));
    const std::string referencePort = QFile::encodeName(reference_->text().trimmed()).toStdString();
    if (referencePort.empty())
        return refuse(QStringLiteral("Name the reference instrument's port."));
    try {
        job->referenceSettings =
            referenceSettingsFrom(services_.settingsFile, devicePathFor(referencePort));
        // A settings file without a generator is no error: the defaults are taken, and the fields
        // below decide on kind and port in either case.
        job->generatorSettings =
            generatorSettingsFrom(services_.settingsFile).value_or(GeneratorSettings{});
    } catch (const std::exception& error) {
        return refuse(errorText(error));
    }
    if (generatorByHand_->isChecked()) {
        job->generatorSettings.kind = GeneratorKind::Manual;
        job->generatorSettings.port.clear();
    } else {
        const std::string port = QFile::encodeName(generator_->text().trimmed()).toStdString();
        if (port.empty())
            return refuse(QStringLiteral("Name the generator's port, or tick \"Set by hand\"."));
        job->generatorSettings.kind = GeneratorKind::Command;
        job->generatorSettings.port = devicePathFor(port);
    }
    const QString folder = certificates_->text().trimmed();
    // mkpath also makes the folders above and succeeds when the folder is there already, so an
    // unusable path shows now and not at the first certificate.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return refuse(QStringLiteral("The certificates cannot be kept in \"%1\".").arg(folder));
    const std::optional<LaboratoryProfile> profile = services_.laboratoryProfile();
    if (!profile) return nullptr;
    if (setup) {
        // Has to come before the two checks below, which read the overdue mark and the conditions
        // from the details.
        takeConditionsForWrite(*profile, services_.today(), setup->details);
        if (setup->details.referenceOverdue &&
            services_.dialogs.message(
                QString::fromStdString(overdueReferenceText(profile->conditions)) +
                    QStringLiteral("\rRun anyway?"),
                QString::fromUtf8(RUN_CAPTION), Buttons::YesNoDefaultNo) != Answer::Yes)
            return nullptr;
        // The procedure adjusts only what fails the tolerance: without one, it cannot tell.
        if (setup->procedure.adjust == AdjustRule::WhenOutOfTolerance &&
            !(setup->details.conditions && setup->details.conditions->tolerance))
            return refuse(QStringLiteral(
                "The procedure adjusts only transmitters out of tolerance, and the laboratory "
                "profile states no tolerance ([Conformity] Tolerance=)."));
    }
    // Moved this late because the checks above still use it. A resume passes an empty one, and
    // runHere tells the two cases apart by that and not by the run number, which is 0 for a new
    // run.
    job->setup = std::move(setup);
    job->resumeRun = resumeRun_.value_or(0);
    job->profile = *profile;
    job->folder = folder;
    job->decimalSeparator = services_.decimalSeparator;
    job->newLine = services_.newLine;
    job->newDevice = services_.newDevice;
    job->openRecords = services_.openRecords;
    return job;
}

// Serves both Start and Resume. A new run gets its setup from the fields; one begun in this window
// or taken up by loadRun goes on under its number. False means that nothing was started: a run is
// at work, the one shown cannot be resumed, or a check or the operator held it back.
bool RunWindow::start() {
    if (thread_) return false;
    // A run begun is only ever resumed, from its journal.
    if (state_.runId != 0) {
        if (!resumable(state_, outcome_)) return false;
        resumeRun_ = state_.runId;
    }
    std::optional<RunSetup> setup;
    if (!resumeRun_) {
        setup = setupFromFields();
        if (!setup) return false;
    }
    std::unique_ptr<Job> job = jobFromFields(std::move(setup));
    if (!job) return false;
    // Done for a new run alone, after the checks have passed: the parties of a resumed run come
    // from its journal and are not the operator's latest entries.
    if (job->setup && services_.rememberParties)
        services_.rememberParties(
            {customer_->text().trimmed(), order_->text().trimmed(), operator_->text().trimmed()});
    launch(std::move(job));
    return true;
}

void RunWindow::resumeStopped() {
    if (!thread_) start();
}

void RunWindow::launch(std::unique_ptr<Job> job) {
    job_ = std::move(job);
    // Without an outcome resumable says no, for as long as the run works.
    outcome_.reset();
    paused_ = false;
    // A resumed run keeps the rows and traces already on show.
    if (job_->setup) {
        places_->setRowCount(0);
        trend_->setPlaces({});
    }
    // The thread gets a plain pointer while job_ keeps the ownership. job_ is replaced in this
    // method alone, and start does not come here while a thread exists, so the job outlives its
    // thread.
    Job* running = job_.get();
    thread_ = QThread::create([running] { running->work(); });
    thread_->setObjectName(QStringLiteral("Calibration run"));
    // Connected before the thread starts, so that a run which ends at once is not missed. With
    // `this` as the context, ended runs on the window's thread.
    connect(thread_, &QThread::finished, this, [this] { ended(); });
    step_->setText(job_->setup ? QStringLiteral("Starting…") : QStringLiteral("Resuming…"));
    updateButtons();
    thread_->start();
}

// --- while it runs --------------------------------------------------------------

void RunWindow::togglePause() {
    if (!thread_) return;
    paused_ = !paused_;
    // A request only: the run reads the flag on its own thread, while the button and the log
    // change at once.
    job_->control.pauseRequested = paused_;
    if (paused_)
        takeStep(QStringLiteral("Paused by the operator"));
    else
        takeStep(QStringLiteral("Continued by the operator"));
    updateButtons();
}

void RunWindow::abortRun() {
    if (!thread_) return;
    if (services_.dialogs.message(QString::fromUtf8(RUN_ABORT_QUESTION),
                                  QString::fromUtf8(RUN_CAPTION),
                                  Buttons::YesNoDefaultNo) != Answer::Yes)
        return;
    // The run may have ended while the question was open.
    if (!thread_) return;
    // The flag goes up before the prompt is answered. A run that waits for the operator sits
    // inside ask and would not get to the flag until an answer wakes it.
    job_->control.abortRequested = true;
    if (prompting_) answerPrompt(false);
    step_->setText(QStringLiteral("Aborting at the next safe point…"));
    updateButtons();
}

void RunWindow::askOperator(const QString& text) {
    // Set before takeStep, which then writes the question to the log but leaves the step label
    // alone.
    prompting_ = true;
    promptText_->setText(text);
    prompt_->show();
    takeStep(text);
    promptContinue_->setFocus();
    updateButtons();
}

void RunWindow::answerPrompt(bool goOn) {
    if (!prompting_ || !job_) return;
    // Cleared first, so a second click finds no question open and cannot answer the next one ahead
    // of time.
    prompting_ = false;
    prompt_->hide();
    job_->prompt.answer(goOn ? GeneratorPrompt::Answer::Continue : GeneratorPrompt::Answer::Abort);
    updateButtons();
}

// Escape and the window's close button come here too, as QDialog sends both to reject. With a run
// at work the dialog stays open and the run is asked to stop; ended closes the dialog once the
// thread has finished.
void RunWindow::reject() {
    if (!thread_) {
        QDialog::reject();
        return;
    }
    // The run is stopping already, so a second try to close asks nothing more.
    if (closeWhenEnded_) return;
    if (services_.dialogs.message(QString::fromUtf8(RUN_CLOSE_QUESTION),
                                  QString::fromUtf8(RUN_CAPTION), Buttons::YesNo) != Answer::Yes)
        return;
    // The message handles events while it is open, so ended may have run in the meantime. There is
    // no run left to stop then, and the dialog can close at once.
    if (!thread_) {
        QDialog::reject();
        return;
    }
    // The window stays up, and live, until the run has stopped: a write
    // under way runs to its end first.
    closeWhenEnded_ = true;
    job_->control.stopRequested = true;
    // Wakes a run that waits for the operator and makes any later question return at once;
    // otherwise the thread could wait for an answer that nobody can give any more.
    job_->prompt.stop();
    prompting_ = false;
    prompt_->hide();
    step_->setText(QStringLiteral("Stopping; the window closes once the run has stopped…"));
    updateButtons();
}

void RunWindow::takeState(const RunState& state) {
    // Compares with the state held so far, so it has to come before the assignment. The row count
    // catches a table that launch has emptied while the number of places is the same.
    const bool newPlaces = state.placeCount() != state_.placeCount() || places_->rowCount() == 0;
    state_ = state;
    if (state_.runId != 0)
        setWindowTitle(QStringLiteral("%1 %2: %3")
                           .arg(QString::fromUtf8(RUN_CAPTION))
                           .arg(state_.runId)
                           .arg(QString::fromStdString(state_.setup.procedure.name)));
    if (newPlaces) showPlaces();
    showTimeline();
    showCertificates();
}

void RunWindow::takeStep(const QString& line) {
    log_->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) +
                          QStringLiteral("  ") + line);
    // While a question is open the label keeps its text, and the line goes to the log alone.
    if (!prompting_) step_->setText(line);
}

void RunWindow::takeProgress(const RunProgress& progress) {
    QString text = QString::fromStdString(progress.step);
    text += QStringLiteral(" · reference %1 (%2)")
                .arg(progress.referenceC
                         ? QString::fromStdString(fixedDecimalText(*progress.referenceC, 2)) +
                               QStringLiteral(" °C")
                         : QStringLiteral("--"),
                     QString::fromStdString(progress.referenceState));
    if (progress.paused) text += QStringLiteral(" · paused");
    step_->setText(text);
    timeLeft_->setText(timeLeftText(progress.secondsLeft));
    for (int place = 0; place < static_cast<int>(progress.places.size()); ++place) {
        const PlaceProgress& of = progress.places[static_cast<std::size_t>(place)];
        // A place that has its certificate keeps "certificate issued"; the progress text would
        // write over it.
        if (!state_.certificateOf(place))
            setPlaceItem(place, StateColumn, QString::fromStdString(of.state));
        if (of.capacitancePf)
            setPlaceItem(place, CapacitanceColumn, QString::number(*of.capacitancePf, 'f', 0));
    }
    // Draws at once what the readings have added, without waiting for the chart's own timer.
    trend_->redraw();
}

void RunWindow::ended() {
    // deleteLater and not delete, since this is called through a signal of that very object.
    // thread_ is cleared before anything else, because the buttons, reject and abortRun take it as
    // the sign that a run is at work.
    thread_->deleteLater();
    thread_ = nullptr;
    // A run that could not begin keeps the steps it was to take on show.
    if (job_->state.runId != 0) state_ = job_->state;
    // The thread has finished, so the job's members can be read here without a lock.
    outcome_ = job_->outcome;
    prompting_ = false;
    prompt_->hide();
    showPlaces();
    showTimeline();
    showCertificates();
    trend_->redraw();
    // Comes after state_ and outcome_ are set, as the summary is made from both. Its lines are
    // parted by \r: the label takes the first, the message shows them all.
    const QString text = summary();
    step_->setText(text.section('\r', 0, 0));
    timeLeft_->clear();
    paused_ = false;
    updateButtons();
    // When the window is to close, the operator is not held up by a message. Otherwise it is shown
    // first, so those connected to runEnded hear of the end after it has been dismissed.
    if (!closeWhenEnded_)
        services_.dialogs.message(text, QString::fromUtf8(RUN_CAPTION), Buttons::Ok);
    emit runEnded();
    if (closeWhenEnded_) {
        // Reset before the dialog goes, so the window would not count as closing if it were shown
        // again.
        closeWhenEnded_ = false;
        QDialog::reject();
    }
}

// --- what it shows ----------------------------------------------------------------

void RunWindow::setPlaceItem(int place, int column, const QString& text) {
    // Reports can come in before the table has its rows; their text is dropped. setItem takes over
    // the new item and deletes the one it replaces.
    if (place < 0 || place >= places_->rowCount()) return;
    places_->setItem(place, column, fixedItem(text));
}

void RunWindow::showPlaces() {
    places_->setRowCount(state_.placeCount());
    std::vector<QString> names;
    for (int place = 0; place < state_.placeCount(); ++place) {
        const RunPlace& of = state_.setup.places[static_cast<std::size_t>(place)];
        auto* number = fixedItem(QString::number(place + 1));
        // The place's colour in the trend, beside its number.
        QPixmap swatch(12, 12);
        swatch.fill(placeColour(place));
        number->setIcon(QIcon(swatch));
        places_->setItem(place, PlaceNumberColumn, number);
        setPlaceItem(place, PortColumn, QFile::decodeName(of.port.c_str()));
        setPlaceItem(place, SerialColumn, QString::number(of.serialNumber));
        // This method also runs for a table already filled, at the end of a run for instance, so a
        // state text that is there stays.
        if (!places_->item(place, StateColumn)) setPlaceItem(place, StateColumn, QString());
        names.push_back(QStringLiteral("Place %1 (%2)").arg(place + 1).arg(of.serialNumber));
    }
    // setPlaces throws the readings away, so the traces are made again only when their number has
    // changed; otherwise the end of a run would wipe its trend.
    if (trend_->placeCount() != state_.placeCount()) trend_->setPlaces(names);
    places_->resizeColumnsToContents();
}

void RunWindow::showCertificates() {
    for (int place = 0; place < state_.placeCount() && place < places_->rowCount(); ++place) {
        // The certificate is looked for first, so a place with both a certificate and a failure
        // shows the certificate.
        if (const RunCertificate* certificate = state_.certificateOf(place)) {
            setPlaceItem(place, CertificateColumn,
                         QStringLiteral("%1 · %2").arg(
                             QString::fromStdString(certificate->number),
                             QFileInfo(QString::fromStdString(certificate->fileName)).fileName()));
            // The item was made anew just above and has no tooltip yet. The cell shows the bare
            // file name, the tooltip the whole path.
            places_->item(place, CertificateColumn)
                ->setToolTip(QString::fromStdString(certificate->fileName));
            setPlaceItem(place, StateColumn, QStringLiteral("certificate issued"));
        } else if (const RunFailure* failure = state_.failureOf(place)) {
            setPlaceItem(place, CertificateColumn, QStringLiteral("left out"));
            setPlaceItem(place, StateColumn,
                         QStringLiteral("left out: ") + QString::fromStdString(failure->reason));
        }
    }
}

// The labels are made again only when the steps themselves change (another
// procedure); otherwise each takes its step's state.
void RunWindow::showTimeline() {
    timeline_ = runTimeline(state_);
    timelineFrame_->setVisible(!state_.setup.procedure.asFoundPoints.empty());
    if (timelineLabels_.size() != timeline_.size()) {
        // takeAt hands over the layout item, which does not own its widget, so both are deleted.
        // The stretch at the end has no widget, and deleting null does nothing. An empty row gives
        // null and ends the loop.
        while (QLayoutItem* item = timelineRow_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        timelineLabels_.clear();
        const auto caption = [this](const QString& text) {
            auto* label = new QLabel(text);
            timelineRow_->addWidget(label);
            label->show();
        };
        caption(QStringLiteral("As found:"));
        for (std::size_t i = 0; i < timeline_.size(); ++i) {
            // Puts the caption between Adjust and the first as-left point: with two as-found
            // points Adjust is step 2 and the caption goes in front of step 3. Without as-left
            // points Certificates follows Adjust, its pass is AsFound, and no caption is made.
            if (i > 0 && timeline_[i].pass == RunPass::AsLeft &&
                timeline_[i - 1].kind == TimelineStep::Kind::Adjust)
                caption(QStringLiteral("As left:"));
            auto* label = new QLabel;
            timelineRow_->addWidget(label);
            label->show();
            timelineLabels_.push_back(label);
        }
        timelineRow_->addStretch(1);
    }
    for (std::size_t i = 0; i < timeline_.size(); ++i) {
        const TimelineStep& step = timeline_[i];
        QLabel* label = timelineLabels_[i];
        label->setText(timelineText(step));
        label->setStyleSheet(timelineStyle(step.state));
        label->setToolTip(step.state == TimelineState::Done      ? QStringLiteral("Done")
                          : step.state == TimelineState::Current ? QStringLiteral("Under way")
                                                                 : QStringLiteral("To do"));
    }
}

// What the run came to: its end, and each place's certificate or why it has none.
QString RunWindow::summary() const {
    QStringList lines;
    // No outcome means that no run has stopped or ended here, so there is nothing to sum up.
    if (!outcome_) return {};
    if (outcome_->end == RunEnd::Completed)
        lines << QStringLiteral("Run %1 completed.").arg(state_.runId);
    else
        lines << QString::fromStdString(outcome_->text);
    if (resumable(state_, outcome_))
        lines << QStringLiteral("Resume goes on from the step it stopped at.");
    for (int place = 0; place < state_.placeCount(); ++place) {
        const RunPlace& of = state_.setup.places[static_cast<std::size_t>(place)];
        QString line =
            QStringLiteral("Place %1 (serial number %2): ").arg(place + 1).arg(of.serialNumber);
        if (const RunCertificate* certificate = state_.certificateOf(place))
            line += QStringLiteral("certificate %1 in %2")
                        .arg(QString::fromStdString(certificate->number),
                             QString::fromStdString(certificate->fileName));
        else if (const RunFailure* failure = state_.failureOf(place))
            line += QStringLiteral("left out: ") + QString::fromStdString(failure->reason);
        else
            line += QStringLiteral("no certificate yet");
        lines << line;
    }
    return lines.join('\r');
}

// Buttons and fields are enabled and disabled here alone, from thread_, state_, outcome_,
// resumeRun_, paused_ and closeWhenEnded_. A method that changes one of these has to call it
// afterwards, or the window goes on offering what no longer applies.
void RunWindow::updateButtons() {
    const bool runningNow = thread_ != nullptr;
    // Fresh means that no run has begun in this window and none was loaded, so the fields still
    // describe a run to come.
    const bool fresh = !resumeRun_ && state_.runId == 0;
    // While the run works the window is the run's; before it, and for a
    // stopped run's instruments and folder, the setup is back.
    setupBox_->setVisible(!runningNow && (fresh || resumable(state_, outcome_)));
    // The journal holds the procedure, the places and the parties of a run begun.
    for (QWidget* field : std::initializer_list<QWidget*>{procedure_, browseProcedure_, ports_,
                                                          customer_, order_, operator_})
        field->setEnabled(fresh);
    // The generator's port is not taken from the journal, so it can be changed before a resume
    // too; it is locked only while the generator is set by hand.
    generator_->setEnabled(!generatorByHand_->isChecked());
    start_->setText(fresh ? QStringLiteral("Start") : QStringLiteral("Resume"));
    start_->setEnabled(!runningNow && (fresh || resumable(state_, outcome_)));
    pause_->setText(paused_ ? QStringLiteral("Continue") : QStringLiteral("Pause"));
    pause_->setEnabled(runningNow && !closeWhenEnded_);
    // job_ is read only when a thread is at work, and launch sets job_ before thread_, so the
    // pointer is not null here.
    abort_->setEnabled(runningNow && !closeWhenEnded_ && !job_->control.abortRequested);
    resume_->setEnabled(!runningNow && resumable(state_, outcome_));
}

}  // namespace kaldra
