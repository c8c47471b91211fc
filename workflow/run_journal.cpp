/*
 * Keeps a calibration run as a journal of JSON entries and works out from it where the run stands.
 * The body functions turn events into JSON; runStateFrom reads the entries back, the start first,
 * and rebuilds a RunState. nextStep derives what to do from that state alone, so a run read back
 * goes on where it stopped. RunJournal's appending methods write to the store first and change
 * state_ afterwards, so a failed append leaves the event out of both. The JSON keys are spelled
 * out on the writing and the reading side and must change together.
 */
#include "workflow/run_journal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <functional>

#include "platform/ini_text.h"

namespace kaldra {

// These words are stored in plateau entries and compared again by plateauFrom, so changing one
// makes the runs already stored unreadable.
const char* runPassWord(RunPass pass) { return pass == RunPass::AsFound ? "as-found" : "as-left"; }

const PlacePlateau* RunPlateau::of(int place) const {
    for (const PlacePlateau& share : places)
        if (share.place == place) return &share;
    return nullptr;
}

namespace {

// With writes for places 0, 1 and 0, place 0 gives the third. The pointer leads into the vector,
// so do not keep it across a push_back. nullptr means that the place has no item.
template <typename Item>
const Item* ofPlace(const std::vector<Item>& items, int place) {
    // The newest counts: a place written again after a restore on resume
    // has its second write last.
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        if (item->place == place) return &*item;
    return nullptr;
}

}  // namespace

const std::vector<double>& RunState::points(RunPass pass) const {
    return pass == RunPass::AsFound ? setup.procedure.asFoundPoints
                                    : setup.procedure.asLeftPoints;
}
const RunFailure* RunState::failureOf(int place) const { return ofPlace(failures, place); }
// A nullptr from here, writeOf or certificateOf is how nextStep tells that a place still lacks
// that step.
const RunDecision* RunState::decisionOf(int place) const { return ofPlace(decisions, place); }
const RunWrite* RunState::writeOf(int place) const { return ofPlace(writes, place); }
const RunCertificate* RunState::certificateOf(int place) const {
    return ofPlace(certificates, place);
}

// Searches from the front, so the first plateau of a pass and point counts, unlike ofPlace, where
// the last one does. takeEntry follows the same rule when it drops a second one.
const RunPlateau* RunState::plateau(RunPass pass, int point) const {
    for (const RunPlateau& plateau : plateaus)
        if (plateau.pass == pass && plateau.point == point) return &plateau;
    return nullptr;
}

namespace {

// Finds the lowest point without a plateau, so a gap is filled before later points: with plateaus
// for points 0 and 2 of three, it gives point 1. Nothing when the pass is complete or has no
// points.
std::optional<NextStep> nextPlateau(const RunState& state, RunPass pass) {
    for (int point = 0; point < static_cast<int>(state.points(pass).size()); ++point)
        if (!state.plateau(pass, point)) return NextStep{RunStep::Plateau, pass, point};
    return std::nullopt;
}

// Asks `needs` only about active places, so a place that has dropped out does not hold up the
// others.
bool anyActive(const RunState& state, const std::function<bool(int)>& needs) {
    for (int place = 0; place < state.placeCount(); ++place)
        if (state.active(place) && needs(place)) return true;
    return false;
}

}  // namespace

// The order of the tests is the order of the run: as-found plateaus, decisions, writes, as-left
// plateaus, certificates. A stage is passed once no active place lacks it. With two active places
// and only place 0 decided, the step is still Decide. The empty NextStep means there is nothing
// left to do.
NextStep nextStep(const RunState& state) {
    if (state.ended) return {};
    // Needed because nextPlateau does not look at the places: without this test a run with no
    // active place would still be asked for plateaus.
    const bool anyLeft = anyActive(state, [](int) { return true; });
    if (!anyLeft) return {};
    if (const auto step = nextPlateau(state, RunPass::AsFound)) return *step;
    if (anyActive(state, [&](int place) { return !state.decisionOf(place); }))
        return {RunStep::Decide};
    // decisionOf can be dereferenced here only because the test above has returned if an active
    // place had no decision. Keep the two in this order.
    if (anyActive(state, [&](int place) {
            return state.decisionOf(place)->adjust && !state.writeOf(place);
        }))
        return {RunStep::Write};
    // Placed after the writes so that the as-left points are measured on adjusted transmitters.
    // The pass is asked for even when no place was adjusted.
    if (const auto step = nextPlateau(state, RunPass::AsLeft)) return *step;
    if (anyActive(state, [&](int place) { return !state.certificateOf(place); }))
        return {RunStep::Certificate};
    return {};
}

// --- bodies ----------------------------------------------------------------

namespace {

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }
// Sensor IDs are bytes of ISO 8859-1: each byte one character of the JSON text.
QString bytesText(const std::string& bytes) {
    // The size is passed along, so a zero byte does not cut the text short. Byte 0xB0 becomes the
    // character U+00B0, and EntryReader::bytes turns it back; read as UTF-8, a lone 0xB0 would be
    // lost.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QJsonObject statisticsObject(const TrendStatistics& statistics) {
    // The count is cast because QJsonValue has no constructor for std::size_t; statisticsFrom
    // casts it back.
    return {{"n", static_cast<qint64>(statistics.count)},
            {"mean", statistics.mean},
            {"sd", statistics.standardDeviation}};
}

QJsonObject placeObject(const RunPlace& place) {
    return {{"port", text(place.port)},
            {"deviceType", place.deviceType},
            {"serialNumber", place.serialNumber},
            {"sensorId", bytesText(place.sensorId)},
            {"asFoundRecord", static_cast<qint64>(place.asFoundRecord)}};
}

QJsonObject detailsObject(const CalibrationDetails& details) {
    QJsonObject object{{"customer", text(details.customer)},
                       {"order", text(details.order)},
                       {"operator", text(details.operatorName)},
                       {"referenceOverdue", details.referenceOverdue}};
    // The key is left out when there are no conditions, and setupFrom tests for it. The conditions
    // are JSON themselves but go in as one string, which conditionsFromJson parses on the way
    // back.
    if (details.conditions)
        object.insert("conditions", QString::fromUtf8(conditionsJson(*details.conditions)));
    return object;
}

QJsonObject stabilityObject(const StabilitySettings& stability) {
    return {{"minutes", stability.minutes},
            {"dewPoint", stability.dewPointDrift},
            {"capacitance", stability.capacitanceDrift}};
}

}  // namespace

QByteArray startedBody(const RunSetup& setup) {
    QJsonArray places;
    for (const RunPlace& place : setup.places) places.append(placeObject(place));
    // The procedure goes in as text and is parsed again by setupFrom, so a run read back follows
    // the procedure stored with it, not a file that may have changed since.
    return compact({{"procedure", text(runProcedureText(setup.procedure))},
                    {"laboratory", setup.laboratory},
                    {"date", setup.date.toString(Qt::ISODate)},
                    {"details", detailsObject(setup.details)},
                    {"stability", stabilityObject(setup.stability)},
                    {"places", places}});
}

QByteArray plateauBody(const RunPlateau& plateau) {
    QJsonArray places;
    // A share names its place by index into the setup's places, so their order must stay as the
    // start entry has it.
    for (const PlacePlateau& share : plateau.places)
        places.append(QJsonObject{{"place", share.place},
                                  {"capacitance", statisticsObject(share.capacitance)}});
    return compact({{"pass", runPassWord(plateau.pass)},
                    {"point", plateau.point},
                    {"target", plateau.targetC},
                    {"reference", statisticsObject(plateau.reference)},
                    {"places", places}});
}

QByteArray decidedBody(const RunDecision& decision) {
    return compact({{"place", decision.place},
                    {"adjust", decision.adjust},
                    {"reason", text(decision.reason)}});
}

QByteArray writtenBody(const RunWrite& write) {
    QJsonObject object{{"place", write.place},
                       {"verified", write.verified},
                       {"text", text(write.text)}};
    // Left out when the write has no record; takeEntry tests for the key instead of demanding it.
    if (write.record) object.insert("record", static_cast<qint64>(*write.record));
    return compact(object);
}

QByteArray failedBody(const RunFailure& failure) {
    return compact({{"place", failure.place}, {"reason", text(failure.reason)}});
}

QByteArray certificateBody(const RunCertificate& certificate) {
    return compact({{"place", certificate.place},
                    {"record", static_cast<qint64>(certificate.record)},
                    {"number", text(certificate.number)},
                    {"file", text(certificate.fileName)}});
}

QByteArray endedBody(const std::string& endText) { return compact({{"text", text(endText)}}); }

// --- reading the journal ---------------------------------------------------

namespace {

// One entry's JSON, with every field it must hold checked as it is taken.
class EntryReader {
public:
    // Keeps a reference to the entry for its messages, so the entry must outlive the reader. A
    // body that is valid JSON but no object, such as an array, is refused too.
    explicit EntryReader(const RunEntry& entry) : entry_(entry) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(entry.body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            fail("is no JSON object");
        object_ = document.object();
    }

    QJsonValue field(const QJsonObject& object, const char* key) const {
        const QJsonValue value = object.value(QLatin1String(key));
        // Undefined means that the key is absent. A JSON null gets past this test but is refused
        // by number().
        if (value.isUndefined()) fail(std::string("lacks \"") + key + "\"");
        return value;
    }
    double number(const QJsonObject& object, const char* key) const {
        const QJsonValue value = field(object, key);
        if (!value.isDouble()) fail(std::string("has no number in \"") + key + "\"");
        return value.toDouble();
    }
    int integer(const QJsonObject& object, const char* key) const {
        // The cast drops a fraction: 2.9 becomes 2.
        return static_cast<int>(number(object, key));
    }
    std::int64_t id(const QJsonObject& object, const char* key) const {
        // The number comes by way of double, which holds whole numbers exactly up to 2^53.
        return static_cast<std::int64_t>(number(object, key));
    }
    std::string string(const QJsonObject& object, const char* key) const {
        return field(object, key).toString().toStdString();
    }
    std::string bytes(const QJsonObject& object, const char* key) const {
        // The reverse of bytesText: each character up to U+00FF becomes one byte again. Use
        // string() for UTF-8 text instead.
        return field(object, key).toString().toLatin1().toStdString();
    }
    bool boolean(const QJsonObject& object, const char* key) const {
        return field(object, key).toBool();
    }
    QJsonObject object(const QJsonObject& object, const char* key) const {
        // A value that is no object comes out empty, so the first field demanded from it fails as
        // lacking.
        return field(object, key).toObject();
    }
    QJsonArray array(const QJsonObject& object, const char* key) const {
        return field(object, key).toArray();
    }
    int place(const QJsonObject& object, int placeCount) const {
        const int place = integer(object, "place");
        // With three places, 0 to 2 pass and 3 fails. An index let through here can be used on the
        // setup's places.
        if (place < 0 || place >= placeCount) fail("names no place of the run");
        return place;
    }

    const QJsonObject& root() const { return object_; }

    // Does not return, so the callers need no way out after it. The message names the entry by id
    // and kind and ends in the given words, for example: lacks "mean".
    [[noreturn]] void fail(const std::string& what) const {
        throw RunJournalError("Run entry " + std::to_string(entry_.id) + " (" +
                              entry_.kind.toStdString() + ") " + what);
    }

private:
    const RunEntry& entry_;
    QJsonObject object_;
};

TrendStatistics statisticsFrom(const EntryReader& reader, const QJsonObject& object) {
    TrendStatistics statistics;
    statistics.count = static_cast<std::size_t>(reader.number(object, "n"));
    statistics.mean = reader.number(object, "mean");
    statistics.standardDeviation = reader.number(object, "sd");
    return statistics;
}

// The counterpart of startedBody: a key added there as required makes older runs fail here, unless
// it is tested with contains() as the conditions are.
RunSetup setupFrom(const EntryReader& reader) {
    const QJsonObject& root = reader.root();
    RunSetup setup;
    const std::string procedureText = reader.string(root, "procedure");
    // The parser's own exceptions are turned into a RunJournalError that names the entry, so
    // callers meet one kind of error for a bad journal.
    try {
        setup.procedure = parseRunProcedure(IniText(procedureText), "the run's procedure");
    } catch (const std::exception& error) {
        reader.fail(std::string("holds a procedure that cannot be read: ") + error.what());
    }
    setup.laboratory = static_cast<std::uint16_t>(reader.integer(root, "laboratory"));
    setup.date = QDate::fromString(QString::fromStdString(reader.string(root, "date")), Qt::ISODate);
    const QJsonObject details = reader.object(root, "details");
    setup.details.customer = reader.string(details, "customer");
    setup.details.order = reader.string(details, "order");
    setup.details.operatorName = reader.string(details, "operator");
    setup.details.referenceOverdue = reader.boolean(details, "referenceOverdue");
    if (details.contains("conditions"))
        setup.details.conditions =
            conditionsFromJson(details.value("conditions").toString().toUtf8());
    const QJsonObject stability = reader.object(root, "stability");
    setup.stability.minutes = reader.number(stability, "minutes");
    setup.stability.dewPointDrift = reader.number(stability, "dewPoint");
    setup.stability.capacitanceDrift = reader.number(stability, "capacitance");
    for (const QJsonValue& value : reader.array(root, "places")) {
        const QJsonObject object = value.toObject();
        RunPlace place;
        place.port = reader.string(object, "port");
        place.deviceType = static_cast<std::uint16_t>(reader.integer(object, "deviceType"));
        place.serialNumber = static_cast<std::int32_t>(reader.id(object, "serialNumber"));
        // Read with bytes(), not string(), because placeObject stored the sensor ID through
        // bytesText.
        place.sensorId = reader.bytes(object, "sensorId");
        place.asFoundRecord = reader.id(object, "asFoundRecord");
        setup.places.push_back(place);
    }
    return setup;
}

// Needs state.setup already filled: the point is checked against the procedure and the shares
// against the number of places.
RunPlateau plateauFrom(const EntryReader& reader, const RunState& state) {
    const QJsonObject& root = reader.root();
    RunPlateau plateau;
    const std::string pass = reader.string(root, "pass");
    // Both words are tested first, so that the choice below may take whatever is not as-found for
    // as-left.
    if (pass != runPassWord(RunPass::AsFound) && pass != runPassWord(RunPass::AsLeft))
        reader.fail("names no pass");
    plateau.pass = pass == runPassWord(RunPass::AsFound) ? RunPass::AsFound : RunPass::AsLeft;
    plateau.point = reader.integer(root, "point");
    // The range depends on the pass, which is why the pass is read first: the two passes can have
    // different numbers of points.
    if (plateau.point < 0 || plateau.point >= static_cast<int>(state.points(plateau.pass).size()))
        reader.fail("names no point of the procedure");
    plateau.targetC = reader.number(root, "target");
    plateau.reference = statisticsFrom(reader, reader.object(root, "reference"));
    for (const QJsonValue& value : reader.array(root, "places")) {
        const QJsonObject object = value.toObject();
        plateau.places.push_back(
            {reader.place(object, state.placeCount()),
             statisticsFrom(reader, reader.object(object, "capacitance"))});
    }
    return plateau;
}

void takeEntry(const RunEntry& entry, RunState& state) {
    const EntryReader reader(entry);
    const QJsonObject& root = reader.root();
    const std::string kind = entry.kind.toStdString();
    const int places = state.placeCount();
    if (kind == RUN_PLATEAU) {
        RunPlateau plateau = plateauFrom(reader, state);
        // A second plateau of one point can only come from two programs
        // running one run at once; the first taken stands.
        if (!state.plateau(plateau.pass, plateau.point)) state.plateaus.push_back(plateau);
    } else if (kind == RUN_DECIDED) {
        // Added without looking for an earlier decision of the place, since decisionOf takes the
        // newest. Writes, failures and certificates are handled the same way.
        state.decisions.push_back({reader.place(root, places), reader.boolean(root, "adjust"),
                                   reader.string(root, "reason")});
    } else if (kind == RUN_WRITTEN) {
        RunWrite write{reader.place(root, places), std::nullopt, reader.boolean(root, "verified"),
                       reader.string(root, "text")};
        if (root.contains("record")) write.record = reader.id(root, "record");
        state.writes.push_back(write);
    } else if (kind == RUN_PLACE_FAILED) {
        state.failures.push_back({reader.place(root, places), reader.string(root, "reason")});
    } else if (kind == RUN_CERTIFICATE) {
        state.certificates.push_back({reader.place(root, places), reader.id(root, "record"),
                                      reader.string(root, "number"), reader.string(root, "file")});
    } else if (kind == RUN_ENDED) {
        // Once this is set nextStep gives no further step, whatever the places still lack.
        state.ended = true;
        state.endText = reader.string(root, "text");
    } else {
        // An unknown kind fails the whole reading instead of being skipped, as the state would
        // otherwise lack something that happened in the run. A second start entry ends here too.
        reader.fail("is of a kind this program does not know");
    }
}

}  // namespace

// Expects the entries of one run in the order they were written. One unreadable entry throws, so a
// half-built state is not returned.
RunState runStateFrom(const std::vector<RunEntry>& entries) {
    if (entries.empty() || entries.front().kind != RUN_STARTED)
        throw RunJournalError("The run's journal does not begin with its start");
    RunState state;
    state.runId = entries.front().runId;
    state.startedAt = entries.front().time;
    // The setup has to be read before the loop, because takeEntry checks the later entries against
    // its places and points.
    state.setup = setupFrom(EntryReader(entries.front()));
    for (std::size_t i = 1; i < entries.size(); ++i) takeEntry(entries[i], state);
    return state;
}

// --- appending -------------------------------------------------------------

void RunJournal::begin() {
    state_.startedAt = QDateTime::currentDateTimeUtc();
    // The id returned here goes with the later appends, so a new run must begin before anything
    // else is recorded. The setup in state_ has to be complete by now, since it is what gets
    // stored.
    state_.runId = store_.beginRun(startedBody(state_.setup));
}

void RunJournal::plateau(const RunPlateau& plateau) {
    // If the append throws, the line below is not reached, and nextStep asks for this plateau
    // again.
    store_.appendRunEntry(state_.runId, RUN_PLATEAU, plateauBody(plateau));
    state_.plateaus.push_back(plateau);
}

void RunJournal::decided(const RunDecision& decision) {
    store_.appendRunEntry(state_.runId, RUN_DECIDED, decidedBody(decision));
    state_.decisions.push_back(decision);
}

void RunJournal::written(const RunWrite& write) {
    store_.appendRunEntry(state_.runId, RUN_WRITTEN, writtenBody(write));
    // A place may be written a second time; both writes stay in the list and writeOf gives the
    // later one.
    state_.writes.push_back(write);
}

void RunJournal::failed(const RunFailure& failure) {
    store_.appendRunEntry(state_.runId, RUN_PLACE_FAILED, failedBody(failure));
    state_.failures.push_back(failure);
}

void RunJournal::certificate(const RunCertificate& certificate) {
    store_.appendRunEntry(state_.runId, RUN_CERTIFICATE, certificateBody(certificate));
    state_.certificates.push_back(certificate);
}

void RunJournal::ended(const std::string& endText) {
    store_.appendRunEntry(state_.runId, RUN_ENDED, endedBody(endText));
    // Set only after the end is stored, so a run whose end could not be stored still counts as
    // open here.
    state_.ended = true;
    state_.endText = endText;
}

}  // namespace kaldra
