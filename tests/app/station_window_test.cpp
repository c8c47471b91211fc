// The station window against three simulated transmitters, each behind its
// own Interface, in virtual time: found and linked at once, a table loaded
// into each column, all written at once; the one that fails verification is
// offered its restore, and the certificates of all three are saved in one
// step. Closing the main window while the station writes waits for the
// writes' next safe point and shows what they came to.

#include "app/station/station_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "app/main_window/status_bar.h"
#include "calibration/calibration_file.h"
#include "calibration/calibration_model.h"
#include "tests/support/fake_reference_device.h"
#include "reference/reference_settings.h"
#include "scripted_dialogs.h"
#include "sim/line_peer.h"
#include "sim/plausible_transmitter.h"
#include "sim/simulated_port.h"
#include "sim/transmitter_simulator.h"
#include "sim/virtual_clock.h"
#include "tests/support/event_wait.h"
#include "ui_main_window.h"
#include "window_fixture.h"
#include "workflow/reference_session.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

constexpr int TRANSMITTERS = 3;

// Where a line waits, on its own thread, until the test lets it go on.
class HoldPoint {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.wait(lock, [this] { return released_; });
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    bool reached() {
        const std::lock_guard lock(mutex_);
        return reached_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

// A transmitter behind its Interface; `corruptOnceImageSent`: the read-back
// of its write comes back damaged.
struct Transmitter : sim::LinePeer {
    explicit Transmitter(std::int32_t serialNumber)
        : simulator(sim::makePlausibleTransmitter(sim::DEFAULT_DEVICE_TYPE, serialNumber)) {}
    std::vector<std::uint8_t> receive(std::uint8_t byte, std::int64_t nowUs) override {
        std::vector<std::uint8_t> reply = simulator.receive(byte, nowUs);
        if (corruptOnceImageSent && simulator.commandCount('s') > 0)
            simulator.faults().corruptReadback = true;
        if (holdAt && simulator.commandCount(*holdAt) > holdAfter) {
            holdAt.reset();
            hold.wait();
        }
        return reply;
    }
    // The line waits at `hold` once the transmitter has been sent the next
    // command `letter`.
    void holdAtNext(std::uint8_t letter) {
        holdAfter = simulator.commandCount(letter);
        holdAt = letter;
    }
    sim::TransmitterSimulator simulator;
    bool corruptOnceImageSent = false;
    std::optional<std::uint8_t> holdAt;
    std::size_t holdAfter = 0;
    HoldPoint hold;
};

// A line of the station in virtual time of its own, reaching every
// transmitter by its port.
struct SimulatedLine : StationLine {
    explicit SimulatedLine(std::map<std::string, Transmitter*>& transmitters,
                           std::atomic<int>* goneOpen = nullptr)
        : goneOpen(goneOpen) {
        for (auto& [path, transmitter] : transmitters) port.attach(path, {transmitter});
    }
    // Counts the lines dropped with their port still open.
    ~SimulatedLine() override {
        if (goneOpen && serialLink.isOpen()) ++*goneOpen;
    }
    SerialLink& link() override { return serialLink; }

    std::atomic<int>* goneOpen;

    sim::VirtualClock clock;
    sim::SimulatedPort port{clock};
    SerialLink serialLink{port, clock};
};

std::string tableText(int offset, const char* firstDewPoint = "-60.0",
                      const std::string& sensorId = "K40217") {
    const std::pair<const char*, int> rows[] = {
        {firstDewPoint, 12040}, {"-40.0", 13518}, {"-20.0", 15873}, {"0.0", 22460}};
    std::string text = sensorId + "\r\n";
    for (const auto& [dewPoint, capacitance] : rows)
        text += std::string(dewPoint) + '\t' + std::to_string(capacitance + offset) + "\r\n";
    return text;
}

class StationWindowTest : public ::testing::Test {
protected:
    StationWindowTest() {
        for (int i = 0; i < TRANSMITTERS; ++i) {
            transmitters.push_back(std::make_unique<Transmitter>(3000001 + i));
            byPath["/dev/ttySIM" + std::to_string(i + 1)] = transmitters.back().get();
        }
        makeWindow(nullptr);
    }

    void makeWindow(ReferenceSession* reference) {
        window.reset();
        window = std::make_unique<StationWindow>(StationServices{
            .dialogs = dialogs,
            .worker = worker,
            .laboratory = 7,
            .today = [] { return QDate(2026, 12, 16); },
            .listPorts = {},
            .newLine =
                [this] {
                    const std::lock_guard lock(linesMade);
                    return std::make_unique<SimulatedLine>(byPath, &linesGoneOpen);
                },
            .openRecords =
                [this] {
                    return std::make_unique<RecordsStore>(
                        RecordsLocation::fromText(folder.filePath("records.sqlite")), "kaldra", testStationAccess());
                },
            .detailsForWrite =
                [] {
                    CalibrationDetails details;
                    details.customer = "Acme Dew GmbH";
                    return std::optional(details);
                },
            .issue =
                [](RecordsStore&, const CalibrationRecord& record) {
                    IssuedCertificate issued;
                    issued.isCertificate = record.outcome == WriteOutcome::Verified;
                    issued.pdf = "%PDF-" + QByteArray::number(record.id);
                    issued.fileName = "record-" + std::to_string(record.id) + ".pdf";
                    return issued;
                },
            .decimalSeparator = '.',
            .reference = reference,
        });
        window->show();
    }

    QString file(const QString& name, const std::string& bytes) {
        QFile out(folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return out.fileName();
    }
    QString cell(int row, int column) const {
        const QTableWidgetItem* item = window->placesTable()->item(row, column);
        return item ? item->text() : QString();
    }
    void findAll() {
        window->portsField()->setText(
            "sim:/dev/ttySIM1 sim:/dev/ttySIM2 /dev/ttySIM9 sim:/dev/ttySIM3");
        window->findButton()->click();
        QCoreApplication::processEvents();
    }
    // Each with its transmitter's own sensor ID.
    void loadTables() {
        for (int i = 0; i < TRANSMITTERS; ++i)
            ASSERT_TRUE(window->loadTableInto(
                i, file(QString("table%1.txt").arg(i),
                        tableText(i * 37, "-60.0",
                                  cell(i, StationWindow::SensorIdColumn).toStdString()))));
    }

    QTemporaryDir folder;
    testing::ScriptedDialogs dialogs;
    InlineExchangeWorker worker;
    std::mutex linesMade;
    std::atomic<int> linesGoneOpen = 0;
    std::vector<std::unique_ptr<Transmitter>> transmitters;
    std::map<std::string, Transmitter*> byPath;
    std::unique_ptr<StationWindow> window;
};

TEST_F(StationWindowTest, FindsEveryInterfaceThatAnswersAndLinksItsTransmitter) {
    findAll();
    QTableWidget& places = *window->placesTable();
    ASSERT_EQ(places.rowCount(), TRANSMITTERS);
    for (int i = 0; i < TRANSMITTERS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cell(i, StationWindow::SerialColumn), QString::number(3000001 + i));
        EXPECT_EQ(cell(i, StationWindow::TypeColumn), "Orvix-7 (r5)");
        EXPECT_TRUE(cell(i, StationWindow::StateColumn).startsWith("Linked"))
            << cell(i, StationWindow::StateColumn).toStdString();
        EXPECT_FALSE(cell(i, StationWindow::SensorIdColumn).isEmpty());
    }
    EXPECT_EQ(window->statusLabel()->text(), "3 of 4 ports answered.");
    EXPECT_EQ(window->tablesGrid()->columnCount(), 1 + TRANSMITTERS);
    EXPECT_TRUE(window->writeAllButton()->isEnabled());
}

// A port has one user at a time: the station closes every place's port
// before the run's window is asked for, and names the linked ones for it.
TEST_F(StationWindowTest, RunProcedureHandsTheLinkedPortsOverClosed) {
    findAll();
    window->measureBox()->setChecked(true);
    QStringList handedOver;
    int linesOpenWhenAsked = -1;
    QObject::connect(window.get(), &StationWindow::runRequested, [&](const QStringList& ports) {
        handedOver = ports;
        linesOpenWhenAsked = linesGoneOpen;
    });
    window->runButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(handedOver,
              QStringList({"sim:/dev/ttySIM1", "sim:/dev/ttySIM2", "sim:/dev/ttySIM3"}));
    EXPECT_EQ(linesOpenWhenAsked, 0);
    EXPECT_FALSE(window->measureBox()->isChecked());
    EXPECT_EQ(window->placesTable()->rowCount(), 0);
    EXPECT_FALSE(window->writeAllButton()->isEnabled());
    EXPECT_TRUE(window->statusLabel()->text().contains("calibration run"))
        << window->statusLabel()->text().toStdString();
}

TEST_F(StationWindowTest, ATableWhoseDewPointsAreNotTheStationsIsNotLoaded) {
    findAll();
    loadTables();
    EXPECT_FALSE(window->loadTableInto(1, file("other.txt", tableText(0, "-55.0"))));
    EXPECT_TRUE(dialogs.lastText().contains("The dew point of row 1"))
        << dialogs.lastText().toStdString();
    EXPECT_EQ(window->tablesGrid()->item(0, 2)->text(), "12077");
}

// A table file whose sensor ID would replace the transmitter's asks first;
// Return keeps the transmitter's.
TEST_F(StationWindowTest, ATableWithAnotherSensorIdAsksWhichToKeep) {
    findAll();
    const QString own = cell(0, StationWindow::SensorIdColumn);
    ASSERT_FALSE(own.startsWith("K40217"));
    ASSERT_TRUE(window->loadTableInto(0, file("table.txt", tableText(0))));
    EXPECT_EQ(dialogs.lastText(), QString("The file's Sensor ID is \"K40217\", the transmitter's "
                                          "is \"%1\".\rKeep the transmitter's Sensor ID?")
                                      .arg(own));
    EXPECT_EQ(cell(0, StationWindow::SensorIdColumn), own);

    dialogs.answers = {Answer::No};
    ASSERT_TRUE(window->loadTableInto(0, file("table.txt", tableText(0))));
    EXPECT_EQ(cell(0, StationWindow::SensorIdColumn), "K40217");
}

TEST_F(StationWindowTest, WritesAllAtOnceOffersTheFailedOneItsRestoreAndSavesEveryCertificate) {
    findAll();
    QStringList foundStates;
    for (int i = 0; i < TRANSMITTERS; ++i) foundStates << cell(i, StationWindow::StateColumn);
    loadTables();
    std::vector<CalibrationImage> before;
    for (const auto& transmitter : transmitters)
        before.push_back(transmitter->simulator.state().image);
    transmitters[1]->corruptOnceImageSent = true;
    dialogs.answers = {Answer::Yes /* are you sure */, Answer::Yes /* restore the second */};
    // The line is sound again by the time the restore is offered.
    dialogs.onShown = [this](const testing::ShownMessage& message) {
        if (!message.text.contains("did not verify")) return;
        transmitters[1]->corruptOnceImageSent = false;
        transmitters[1]->simulator.faults().corruptReadback = false;
    };

    window->writeAllButton()->click();
    QCoreApplication::processEvents();

    EXPECT_TRUE(dialogs.shown[1].text.contains("Transmitter 3000002 did not verify"))
        << dialogs.shown[1].text.toStdString();
    RecordsStore store(RecordsLocation::fromText(folder.filePath("records.sqlite")), "test", testStationAccess());
    for (int i = 0; i < TRANSMITTERS; ++i) {
        SCOPED_TRACE(i);
        CalibrationTable table('.');
        std::string sensorId;
        loadCalibrationText(tableText(i * 37), table, sensorId);
        CalibrationImage model = before[i];
        ASSERT_TRUE(buildCalibrationModel(
            table, cell(i, StationWindow::SensorIdColumn).toStdString(), model));
        const CalibrationImage held = transmitters[i]->simulator.state().image;
        if (i == 1) {
            EXPECT_EQ(held, before[i]);
            EXPECT_TRUE(cell(i, StationWindow::StateColumn).startsWith("Restored (record "))
                << cell(i, StationWindow::StateColumn).toStdString();
        } else {
            EXPECT_EQ(held, model);
            EXPECT_TRUE(
                cell(i, StationWindow::StateColumn).startsWith("Verification O.K. (record "))
                << cell(i, StationWindow::StateColumn).toStdString();
        }
    }
    // Three writes, each with its customer, and one restore; each read made
    // on finding a transmitter is in the records, or its row says why not.
    std::map<RecordKind, int> kinds;
    std::map<std::int32_t, int> readsOf;
    for (const CalibrationRecord& record : store.history()) {
        ++kinds[record.kind];
        if (record.kind == RecordKind::Read) ++readsOf[record.serialNumber];
        if (record.kind == RecordKind::Write) {
            EXPECT_EQ(record.details.customer, "Acme Dew GmbH");
        }
    }
    EXPECT_EQ(kinds[RecordKind::Write], TRANSMITTERS);
    EXPECT_EQ(kinds[RecordKind::Restore], 1);
    for (int i = 0; i < TRANSMITTERS; ++i)
        EXPECT_TRUE(readsOf[3000001 + i] == 1 || foundStates[i].contains("not recorded"))
            << foundStates[i].toStdString();

    QTemporaryDir certificates;
    dialogs.fileNames = {certificates.path()};
    window->certificatesButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(QDir(certificates.path()).entryList(QDir::Files).size(), TRANSMITTERS);
    EXPECT_TRUE(dialogs.lastText().startsWith("Saved to " + certificates.path() +
                                              ": 2 certificates, 1 report."))
        << dialogs.lastText().toStdString();
}

// A column that folds back is named before "Are you sure?"; answered with
// Return (No), it stays unwritten and the others are written.
TEST_F(StationWindowTest, ADoubtfulColumnIsLeftOutUnlessTheOperatorSaysSo) {
    findAll();
    loadTables();
    const CalibrationImage before = transmitters[2]->simulator.state().image;
    window->tablesGrid()->item(2, 3)->setText("0");
    dialogs.answers = {Answer::No /* the doubts, as Return answers */, Answer::Yes};

    window->writeAllButton()->click();
    QCoreApplication::processEvents();

    ASSERT_GE(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].buttons, Buttons::YesNoDefaultNo);
    EXPECT_TRUE(dialogs.shown[0].text.contains(
        "Transmitter 3000003:\rRow 3: capacitance 0 pF is not above zero."))
        << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(dialogs.shown[1].text, "Are you sure?");
    EXPECT_EQ(cell(2, StationWindow::StateColumn), "Implausible table: not written");
    EXPECT_EQ(transmitters[2]->simulator.state().image, before);
    for (int i : {0, 1})
        EXPECT_TRUE(cell(i, StationWindow::StateColumn).startsWith("Verification O.K."))
            << cell(i, StationWindow::StateColumn).toStdString();
}

// A sensor ID typed with a character the transmitter has no byte for is
// not written as a question mark: that column is left out.
TEST_F(StationWindowTest, ASensorIdWithoutSingleBytesLeavesItsColumnUnwritten) {
    findAll();
    loadTables();
    const CalibrationImage before = transmitters[0]->simulator.state().image;
    window->placesTable()
        ->item(0, StationWindow::SensorIdColumn)
        ->setText(QString::fromUtf8("K\u03A91"));
    dialogs.answers = {Answer::Yes};

    window->writeAllButton()->click();
    QCoreApplication::processEvents();

    EXPECT_EQ(cell(0, StationWindow::StateColumn), "Sensor ID not ISO 8859-1: not written");
    EXPECT_EQ(transmitters[0]->simulator.state().image, before);
    EXPECT_TRUE(cell(1, StationWindow::StateColumn).startsWith("Verification O.K."))
        << cell(1, StationWindow::StateColumn).toStdString();
}

// --- measuring and capture ----------------------------------------------------

// The station with the main window's reference instrument in its chamber,
// held at -20 °C; the reference polled ten times a second and every
// transmitter measured every 3 s, as the timers do, in virtual time.
class StationMeasuringTest : public StationWindowTest {
protected:
    ~StationMeasuringTest() override { window.reset(); }

    void useReference() {
        const QString settings = file("station.ini", std::string("[ReferenceInstrument]\nPort=") +
                                                         testing::REFERENCE_PATH +
                                                         "\n[Stability]\nMinutes=1\n"
                                                         "DewPoint=0.05\nCapacitance=1000\n");
        reference = std::make_unique<ReferenceSession>(*referenceSettingsFrom(settings),
                                                       stabilitySettingsFrom(settings), device,
                                                       referenceWorker, chamber);
        ASSERT_TRUE(reference->start());
        makeWindow(reference.get());
    }
    void run(int seconds) {
        for (int tenth = 0; tenth < seconds * 10; ++tenth) {
            chamber.advanceUs(100'000);
            if (reference) reference->poll();
            if (tenth % 30 == 29) window->measureOnce();
        }
    }
    QString gridText(int row, int column) const {
        const QTableWidgetItem* item = window->tablesGrid()->item(row, column);
        return item ? item->text() : QString();
    }

    sim::VirtualClock chamber;
    InlineExchangeWorker referenceWorker;
    testing::FakeReferenceDevice device{chamber, testing::settledChamber};
    std::unique_ptr<ReferenceSession> reference;
};

TEST_F(StationMeasuringTest, ShowsEachCapacitanceLiveAndCapturesEveryPlateauInOneStep) {
    useReference();
    findAll();
    window->measureBox()->setChecked(true);
    run(90);
    for (int i = 0; i < TRANSMITTERS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(transmitters[i]->simulator.measuring());
        EXPECT_GT(cell(i, StationWindow::CapacitanceColumn).toInt(), 1000);
    }
    EXPECT_TRUE(window->referenceLabel()->text().contains("-20.0"))
        << window->referenceLabel()->text().toStdString();
    EXPECT_TRUE(window->referenceLabel()->text().contains("Stable for"))
        << window->referenceLabel()->text().toStdString();

    window->tablesGrid()->setCurrentCell(4, 0);
    window->captureButton()->click();
    EXPECT_EQ(gridText(4, StationWindow::DEW_POINT_COLUMN), "-20.00");
    for (int i = 0; i < TRANSMITTERS; ++i) {
        SCOPED_TRACE(i);
        // Each transmitter's own mean, in its own column, near its live reading.
        const double mean = gridText(4, i + 1).toDouble();
        EXPECT_NEAR(mean, cell(i, StationWindow::CapacitanceColumn).toDouble(), 50.0);
    }
    EXPECT_EQ(window->tablesGrid()->currentRow(), 5);

    window->measureBox()->setChecked(false);
    for (const auto& transmitter : transmitters) EXPECT_FALSE(transmitter->simulator.measuring());
}

TEST_F(StationMeasuringTest, AutomaticCaptureTakesEachNewPlateauOnce) {
    useReference();
    findAll();
    window->measureBox()->setChecked(true);
    window->automaticBox()->setChecked(true);
    run(120);
    EXPECT_EQ(gridText(0, StationWindow::DEW_POINT_COLUMN), "-20.00");
    for (int i = 0; i < TRANSMITTERS; ++i) EXPECT_FALSE(gridText(0, i + 1).isEmpty()) << i;
    EXPECT_TRUE(gridText(1, StationWindow::DEW_POINT_COLUMN).isEmpty()) << "taken twice";
}

// Without a reference instrument Capture takes each live reading, and only
// a current one; the dew point is the operator's to type.
TEST_F(StationMeasuringTest, WithoutAReferenceCaptureTakesTheLiveReadings) {
    findAll();
    window->measureBox()->setChecked(true);
    window->tablesGrid()->setCurrentCell(2, 0);
    window->captureButton()->click();
    EXPECT_TRUE(dialogs.lastText().contains("has no current reading"))
        << dialogs.lastText().toStdString();
    EXPECT_TRUE(gridText(2, 1).isEmpty());

    window->measureOnce();
    window->captureButton()->click();
    EXPECT_TRUE(gridText(2, StationWindow::DEW_POINT_COLUMN).isEmpty());
    for (int i = 0; i < TRANSMITTERS; ++i)
        EXPECT_EQ(gridText(2, i + 1), cell(i, StationWindow::CapacitanceColumn)) << i;
}

TEST_F(StationMeasuringTest, AWriteStopsTheMeasurementFirst) {
    findAll();
    loadTables();
    window->measureBox()->setChecked(true);
    window->measureOnce();
    dialogs.answers = {Answer::Yes /* are you sure */};
    window->writeAllButton()->click();
    EXPECT_FALSE(window->measureBox()->isChecked());
    for (const auto& transmitter : transmitters) {
        EXPECT_FALSE(transmitter->simulator.measuring());
        EXPECT_EQ(transmitter->simulator.commandCount('m'), 1u);
    }
}

// Two ports that reach one transmitter would have two tables written into
// it at once: neither is linked for a write.
TEST_F(StationWindowTest, TwoPortsReachingOneTransmitterAreBothRefused) {
    window->portsField()->setText("sim:/dev/ttySIM1 sim:/dev/ttySIM2 sim:/dev/ttySIM1");
    window->findButton()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(window->placesTable()->rowCount(), 3);
    for (int i : {0, 2})
        EXPECT_TRUE(cell(i, StationWindow::StateColumn)
                        .startsWith("serial number 3000001 answers on more than one port"))
            << cell(i, StationWindow::StateColumn).toStdString();
    EXPECT_EQ(cell(1, StationWindow::StateColumn).left(6), "Linked");
}

// The main window offers the station only where it has lines for it; the
// station's window goes with the main window.
class StationButtonTest : public testing::WindowFixture {};

TEST_F(StationButtonTest, OpensTheStationWhereTheWindowHasLinesForIt) {
    EXPECT_FALSE(f().StationButton->isVisible());
    std::map<std::string, Transmitter*> none;
    stationLine = [&none] { return std::make_unique<SimulatedLine>(none); };
    makeWindow(settingsFile());
    ASSERT_TRUE(f().StationButton->isVisible());
    f().StationButton->click();
    ASSERT_NE(window->stationWindow(), nullptr);
    EXPECT_TRUE(window->stationWindow()->isVisible());
    window->stationWindow()->findButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->stationWindow()->placesTable()->rowCount(), 0);
    window.reset();
}

// The main window closed while the station writes, the station's work on a
// thread of its own as in the program.
class ClosingDuringStationWrites : public testing::WindowFixture {
protected:
    ClosingDuringStationWrites() {
        for (int i = 0; i < TRANSMITTERS; ++i) {
            transmitters.push_back(std::make_unique<Transmitter>(3000001 + i));
            byPath["/dev/ttySIM" + std::to_string(i + 1)] = transmitters.back().get();
        }
        stationLine = [this] {
            const std::lock_guard lock(linesMade);
            return std::make_unique<SimulatedLine>(byPath);
        };
        stationWorker = &worker;
        makeWindow(settingsFile());
    }
    // No line may still wait when the window waits for the station's work.
    ~ClosingDuringStationWrites() override {
        for (const auto& transmitter : transmitters) transmitter->hold.release();
        window.reset();
    }

    StationWindow& station() { return *window->stationWindow(); }
    QString cell(int row, int column) {
        const QTableWidgetItem* item = station().placesTable()->item(row, column);
        return item ? item->text() : QString();
    }
    // Each transmitter found, and a table of its own in its column.
    void findAndLoadTables() {
        f().StationButton->click();
        ASSERT_NE(window->stationWindow(), nullptr);
        station().portsField()->setText("sim:/dev/ttySIM1 sim:/dev/ttySIM2 sim:/dev/ttySIM3");
        station().findButton()->click();
        ASSERT_TRUE(testing::processEventsUntil([this] { return !station().exchangesRunning(); }));
        ASSERT_EQ(station().placesTable()->rowCount(), TRANSMITTERS);
        for (int i = 0; i < TRANSMITTERS; ++i) {
            QFile file(tables.filePath(QString("table%1.txt").arg(i)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(
                tableText(i * 37, "-60.0", cell(i, StationWindow::SensorIdColumn).toStdString())));
            file.close();
            ASSERT_TRUE(station().loadTableInto(i, file.fileName()));
        }
    }
    int shownAt(const std::function<bool(const testing::ShownMessage&)>& which) const {
        for (std::size_t i = 0; i < dialogs.shown.size(); ++i)
            if (which(dialogs.shown[i])) return static_cast<int>(i);
        return -1;
    }
    int closeQuestionAt() const {
        return shownAt([](const auto& shown) {
            return shown.caption == "Exchange under way" && shown.buttons == Buttons::YesNo;
        });
    }

    ThreadExchangeWorker worker{QStringLiteral("Station exchanges")};
    QTemporaryDir tables;
    std::mutex linesMade;
    std::atomic<int> linesGoneOpen = 0;
    std::vector<std::unique_ptr<Transmitter>> transmitters;
    std::map<std::string, Transmitter*> byPath;
};

// Asked as for any exchange; then the two writes whose bytes are going out
// run to their end, the one still reading the transmitter's own calibration
// stops before its first byte, and what they came to is shown, the failed
// one's restore offered and made, before the window goes.
TEST_F(ClosingDuringStationWrites, AsksThenEndsAtTheNextSafePointShowingWhatTheWritesCameTo) {
    findAndLoadTables();
    std::vector<CalibrationImage> before;
    for (const auto& transmitter : transmitters)
        before.push_back(transmitter->simulator.state().image);
    transmitters[0]->holdAtNext('s');
    transmitters[1]->holdAtNext('s');
    transmitters[1]->corruptOnceImageSent = true;
    transmitters[2]->holdAtNext('S');
    dialogs.answers = {Answer::Yes /* are you sure */};
    station().writeAllButton()->click();
    ASSERT_TRUE(testing::processEventsUntil([this] {
        return std::all_of(transmitters.begin(), transmitters.end(),
                           [](const auto& transmitter) { return transmitter->hold.reached(); });
    }));

    dialogs.answers = {Answer::Yes /* end the program */, Answer::Yes /* restore the second */};
    dialogs.onShown = [this](const testing::ShownMessage& message) {
        if (!message.text.contains("did not verify")) return;
        transmitters[1]->corruptOnceImageSent = false;
        transmitters[1]->simulator.faults().corruptReadback = false;
    };
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->statusFields().exchangeText().contains("Ending the program"));
    for (const auto& transmitter : transmitters) transmitter->hold.release();
    ASSERT_TRUE(testing::processEventsUntil([this] { return !window->isVisible(); }));

    const int asked = closeQuestionAt();
    const int restoreOffered = shownAt([](const auto& shown) {
        return shown.text.startsWith("Transmitter 3000002 did not verify.");
    });
    const int told =
        shownAt([](const auto& shown) { return shown.text.startsWith(STATION_WRITES_ENDED_TEXT); });
    ASSERT_GE(asked, 0);
    EXPECT_LT(asked, restoreOffered);
    ASSERT_LT(restoreOffered, told);
    const QString ended = dialogs.shown[static_cast<std::size_t>(told)].text;
    for (const char* line :
         {"\rTransmitter 3000001: Verification O.K. (record ",
          "\rTransmitter 3000002: Restored (record ", "\rTransmitter 3000003: Interrupted."})
        EXPECT_TRUE(ended.contains(line)) << line << " in " << ended.toStdString();

    EXPECT_NE(transmitters[0]->simulator.state().image, before[0]);
    EXPECT_EQ(transmitters[1]->simulator.state().image, before[1]);
    EXPECT_EQ(transmitters[2]->simulator.state().image, before[2]);
    EXPECT_EQ(transmitters[2]->simulator.commandCount('f'), 0u) << "a write began";
    EXPECT_EQ(transmitters[2]->simulator.commandCount('s'), 0u) << "a write began";
}

// Answered No: every write runs, the one not begun yet included, and the
// window stays.
TEST_F(ClosingDuringStationWrites, AnsweredNoLetsEveryWriteRunAndKeepsTheWindow) {
    findAndLoadTables();
    transmitters[2]->holdAtNext('S');
    dialogs.answers = {Answer::Yes /* are you sure */};
    station().writeAllButton()->click();
    ASSERT_TRUE(testing::processEventsUntil([this] { return transmitters[2]->hold.reached(); }));

    dialogs.answers = {Answer::No};
    window->close();
    transmitters[2]->hold.release();
    ASSERT_TRUE(testing::processEventsUntil([this] { return !station().exchangesRunning(); }));
    QCoreApplication::processEvents();

    EXPECT_GE(closeQuestionAt(), 0);
    EXPECT_TRUE(window->isVisible());
    for (int i = 0; i < TRANSMITTERS; ++i)
        EXPECT_TRUE(cell(i, StationWindow::StateColumn).startsWith("Verification O.K."))
            << cell(i, StationWindow::StateColumn).toStdString();
    EXPECT_LT(
        shownAt([](const auto& shown) { return shown.text.startsWith(STATION_WRITES_ENDED_TEXT); }),
        0);
}

}  // namespace
}  // namespace kaldra
