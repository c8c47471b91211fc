// Reading records back: whole records, and the listings of many, which read
// no image.

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <array>
#include <string_view>

#include "records/outcome_journal.h"
#include "records/records_chain.h"
#include "records/records_store.h"
#include "records/records_store_internal.h"
#include "records/sqlite_query.h"
#include "records/statement_bound.h"
#include "records/stored_time.h"

namespace kaldra {

namespace {

// Fixed-size bytes from a stored blob; nothing when the column is null or of
// another size.
template <typename Layout>
std::optional<Layout> layoutOf(const QVariant& value) {
    if (value.isNull()) return std::nullopt;
    const QByteArray blob = value.toByteArray();
    typename Layout::Bytes bytes{};
    if (static_cast<std::size_t>(blob.size()) != bytes.size()) return std::nullopt;
    std::copy(blob.begin(), blob.end(), bytes.begin());
    return Layout(bytes);
}

std::string bytesOf(const QVariant& value) {
    const QByteArray blob = value.toByteArray();
    return std::string(blob.constData(), static_cast<std::size_t>(blob.size()));
}

// What a listing shows of a record, at these places in every row read; the
// outcome and its time are those of the record's first outcome row.
QString listedColumns(const QString& outcome, const QString& outcomeTime) {
    return QStringLiteral(
               "r.id, r.kind, r.recorded_at, r.station, r.program, r.laboratory, r.device_type, "
               "r.serial_number, r.sensor_id, r.restored_from, %1, %2, "
               "r.customer, r.order_number, r.operator_name, r.reference_overdue, r.conditions")
        .arg(outcome, outcomeTime);
}
constexpr int LISTED_COLUMN_COUNT = 17;

QString firstOutcome(const char* column) {
    return QStringLiteral(
               "(SELECT o.%1 FROM write_outcomes o WHERE o.record_id = r.id ORDER BY o.id LIMIT 1)")
        .arg(QLatin1String(column));
}

// The listed columns, each outcome column looked up on its own: for reading a
// record or a few.
const QString LISTED_COLUMNS = listedColumns(firstOutcome("outcome"), firstOutcome("recorded_at"));

// SQLite looks up the two outcome columns of a listing's every row faster as
// one joined row: the record's first outcome is found in the index of
// outcomes by record alone, and read once.
const QString JOINED_OUTCOME_COLUMNS = listedColumns("o.outcome", "o.recorded_at");
constexpr const char* FIRST_OUTCOME_JOIN =
    "LEFT JOIN write_outcomes o ON o.id = "
    "(SELECT MIN(f.id) FROM write_outcomes f WHERE f.record_id = r.id) ";

// A whole record: the listed columns, then the images, identities and table.
const QString RECORD_COLUMNS =
    LISTED_COLUMNS +
    ", r.found_identity, r.found_image, r.sent_identity, r.sent_image, r.table_text, "
    "r.images_sha256, r.captured_rows, r.accepted_table_doubts";

}  // namespace

// What the row read before held, as stored and as read, for the next row
// that holds the same: the records of a store come from a few stations and
// programs, and the writes of a laboratory run under the same profile
// (their conditions) for long stretches.
struct RowBefore {
    std::string station, program, conditionsText;
    QString stationRead, programRead;
    std::optional<CalibrationConditions> conditions;
};

namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// `text` as read: the one read before when the bytes are the same.
const QString& textOf(std::string_view text, std::string& bytesBefore, QString& readBefore) {
    if (text != bytesBefore || readBefore.isNull()) {
        bytesBefore.assign(text);
        readBefore = fromUtf8(text);
    }
    return readBefore;
}

std::optional<CalibrationConditions> conditionsOf(std::string_view text, RowBefore& before) {
    if (text != before.conditionsText || !before.conditions) {
        before.conditionsText.assign(text);
        before.conditions = conditionsFromJson(QByteArray(text.data(), qsizetype(text.size())));
    }
    return before.conditions;
}

// A QSqlQuery's row as listedFromRow reads it (as it reads a SqliteQuery's):
// texts as UTF-8 bytes and blobs, which stay valid as long as this view.
class QtRow {
public:
    explicit QtRow(const QSqlQuery& query) : query_(query) {}
    bool isNull(int column) const { return query_.value(column).isNull(); }
    std::int64_t integer(int column) const { return query_.value(column).toLongLong(); }
    std::string_view text(int column) const {
        return held(column, query_.value(column).toString().toUtf8());
    }
    std::string_view blob(int column) const {
        return held(column, query_.value(column).toByteArray());
    }

private:
    std::string_view held(int column, const QByteArray& bytes) const {
        QByteArray& kept = held_.at(std::size_t(column));
        kept = bytes;
        return std::string_view(kept.constData(), std::size_t(kept.size()));
    }

    const QSqlQuery& query_;
    // More than the columns of any row the store reads.
    mutable std::array<QByteArray, 32> held_;
};

}  // namespace

// A kind or an outcome the program does not know is damage, never a read.
template <typename Row>
void RecordsStore::listedFromRow(const Row& row, CalibrationRecord& record,
                                 RowBefore& before) const {
    record.id = row.integer(0);
    const std::string kind(row.text(1));
    const std::optional<RecordKind> knownKind = recordKindFromName(kind);
    if (!knownKind)
        fail("is damaged", QStringLiteral("record %1 has the unknown kind \"%2\"")
                               .arg(record.id)
                               .arg(QString::fromStdString(kind)));
    record.kind = *knownKind;
    record.time = timeFromText(row.text(2));
    record.station = textOf(row.text(3), before.station, before.stationRead);
    record.program = textOf(row.text(4), before.program, before.programRead);
    record.laboratory.reset();
    if (!row.isNull(5)) record.laboratory = static_cast<std::uint16_t>(row.integer(5));
    record.deviceType = static_cast<std::uint16_t>(row.integer(6));
    record.serialNumber = static_cast<std::int32_t>(row.integer(7));
    record.sensorId.assign(row.blob(8));
    record.restoredFrom.reset();
    if (!row.isNull(9)) record.restoredFrom = row.integer(9);
    record.outcome.reset();
    record.outcomePending = false;
    if (!row.isNull(10)) {
        const std::string outcome(row.text(10));
        record.outcome = writeOutcomeFromName(outcome);
        if (!record.outcome)
            fail("is damaged", QStringLiteral("the outcome of record %1 is the unknown \"%2\"")
                                   .arg(record.id)
                                   .arg(QString::fromStdString(outcome)));
    }
    record.outcomeTime = row.isNull(11) ? QDateTime() : timeFromText(row.text(11));
    CalibrationDetails& details = record.details;
    details.customer.assign(row.text(12));
    details.order.assign(row.text(13));
    details.operatorName.assign(row.text(14));
    details.referenceOverdue = row.integer(15) != 0;
    details.conditions.reset();
    details.capturedRows.clear();
    if (!row.isNull(16)) {
        details.conditions = conditionsOf(row.text(16), before);
        if (!details.conditions)
            fail("is damaged",
                 QStringLiteral("the calibration conditions of record %1 cannot be read")
                     .arg(record.id));
    }
}

CalibrationRecord RecordsStore::recordFromRow(const QSqlQuery& row, RowBefore& before) const {
    CalibrationRecord record;
    listedFromRow(QtRow(row), record, before);
    constexpr int at = LISTED_COLUMN_COUNT;
    record.foundIdentity = layoutOf<IdentityRecord>(row.value(at)).value_or(IdentityRecord());
    record.foundImage = layoutOf<CalibrationImage>(row.value(at + 1));
    record.sentIdentity = layoutOf<IdentityRecord>(row.value(at + 2));
    record.sentImage = layoutOf<CalibrationImage>(row.value(at + 3));
    record.tableText = bytesOf(row.value(at + 4));
    record.imagesIntact =
        row.value(at + 5).toString() == imagesChecksum(row.value(at + 1), row.value(at + 3));
    if (!row.value(at + 6).isNull()) {
        const std::optional<std::vector<CapturedRow>> captured =
            capturedRowsFromJson(row.value(at + 6).toString().toUtf8());
        if (!captured)
            fail("is damaged",
                 QStringLiteral("the captured rows of record %1 cannot be read").arg(record.id));
        record.details.capturedRows = *captured;
    }
    record.details.acceptedTableDoubts = row.value(at + 7).toString().toStdString();
    return record;
}

// Every row, or an error: a read that stops early is never taken for the end.
std::vector<CalibrationRecord> RecordsStore::records(QSqlQuery& query) const {
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    std::vector<CalibrationRecord> found;
    RowBefore before;
    while (query.next()) found.push_back(recordFromRow(query, before));
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    markPending(found);
    return found;
}

std::vector<CalibrationRecord> RecordsStore::history(
    std::optional<std::int32_t> serialNumber) const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    const QString select =
        QStringLiteral("SELECT %1 FROM calibration_records r ").arg(RECORD_COLUMNS);
    if (serialNumber) {
        query.prepare(select + "WHERE r.serial_number = :serial ORDER BY r.id DESC");
        query.bindValue(":serial", qlonglong(*serialNumber));
    } else {
        query.prepare(select + "ORDER BY r.id DESC");
    }
    return records(query);
}

std::optional<CalibrationRecord> RecordsStore::record(std::int64_t id) const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM calibration_records r WHERE r.id = :id")
                      .arg(RECORD_COLUMNS));
    query.bindValue(":id", qlonglong(id));
    std::vector<CalibrationRecord> found = records(query);
    if (found.empty()) return std::nullopt;
    found.front().signatureFault = signatureFaultOf(id).toStdString();
    return found.front();
}

// recorded_at is UTC text of one fixed width, so text order is time order.
// Whether a record holds its images is told by the engine without reading
// them; nothing is hashed.
QString RecordsStore::listingSql(const HistoryFilter& filter) const {
    QStringList conditions;
    if (filter.serialNumber) conditions << "r.serial_number = :serial";
    if (filter.kind) conditions << "r.kind = :kind";
    if (filter.from.isValid()) conditions << "r.recorded_at >= :from";
    if (filter.until.isValid()) conditions << "r.recorded_at < :until";
    if (filter.olderThan) conditions << "r.id < :older";
    const bool sqlite = location_.engine == RecordsLocation::Engine::SQLite;
    QString sql = QStringLiteral(
                      "SELECT %1, CASE WHEN r.found_image IS NULL THEN 0 ELSE 1 END, "
                      "CASE WHEN r.sent_image IS NULL THEN 0 ELSE 1 END, "
                      "CASE WHEN COALESCE(LENGTH(r.table_text), 0) > 0 THEN 1 ELSE 0 END "
                      "FROM calibration_records r %2")
                      .arg(sqlite ? JOINED_OUTCOME_COLUMNS : LISTED_COLUMNS,
                           sqlite ? FIRST_OUTCOME_JOIN : "");
    if (!conditions.isEmpty()) sql += "WHERE " + conditions.join(" AND ") + ' ';
    sql += "ORDER BY r.id DESC";
    if (filter.limit) sql += " LIMIT :limit";
    return sql;
}

namespace {

// The filter's values, by their names in listingSql().
std::vector<std::pair<const char*, QVariant>> filterValues(const HistoryFilter& filter) {
    std::vector<std::pair<const char*, QVariant>> values;
    if (filter.serialNumber) values.emplace_back(":serial", qlonglong(*filter.serialNumber));
    if (filter.kind)
        values.emplace_back(":kind", QString::fromStdString(recordKindName(*filter.kind)));
    if (filter.from.isValid())
        values.emplace_back(":from", filter.from.toUTC().toString(Qt::ISODateWithMs));
    if (filter.until.isValid())
        values.emplace_back(":until", filter.until.toUTC().toString(Qt::ISODateWithMs));
    if (filter.olderThan) values.emplace_back(":older", qlonglong(*filter.olderThan));
    if (filter.limit)
        values.emplace_back(":limit", qlonglong(std::max<std::int64_t>(0, *filter.limit)));
    return values;
}

}  // namespace

// The columns of a listing's row that follow the listed ones (listingSql()).
template <typename Row>
void RecordsStore::listedRow(const Row& row, ListedRecord& listed, RowBefore& before) const {
    listedFromRow(row, listed.record, before);
    constexpr int at = LISTED_COLUMN_COUNT;
    listed.holdsFoundImage = row.integer(at) != 0;
    listed.holdsSentImage = row.integer(at + 1) != 0;
    listed.holdsTableText = row.integer(at + 2) != 0;
}

// SQLite's own interface reads a listing's many rows without the Qt driver's
// QVariant for each value: false when it cannot be reached.
template <typename Visit>
bool RecordsStore::listThroughSqlite(const HistoryFilter& filter, Visit visit) const {
    if (location_.engine != RecordsLocation::Engine::SQLite) return false;
    SqliteQuery query(database());
    if (!query.usable()) return false;
    if (!query.prepare(listingSql(filter))) fail("cannot be read", query.error());
    for (const auto& [name, value] : filterValues(filter)) {
        const bool taken = value.typeId() == QMetaType::QString
                               ? query.bind(name, value.toString())
                               : query.bind(name, value.toLongLong());
        if (!taken) fail("cannot be read", query.error());
    }
    while (query.next()) visit(query);
    if (!query.error().isEmpty()) fail("cannot be read", query.error());
    return true;
}

template <typename Visit>
void RecordsStore::listThroughQt(const HistoryFilter& filter, Visit visit) const {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(listingSql(filter));
    for (const auto& [name, value] : filterValues(filter)) query.bindValue(name, value);
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    while (query.next()) visit(QtRow(query));
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
}

void RecordsStore::listHistory(const HistoryFilter& filter,
                               const std::function<void(const ListedRecord&)>& each) const {
    const std::vector<JournalledOutcome> pending = pendingOutcomes();
    const std::optional<KeptCheck> check = lastCheck();
    const std::optional<std::int64_t> faulty = check ? check->faultyRecord : std::nullopt;
    const BoundedStatements bound(watch_.get(), database());
    ListedRecord listed;
    RowBefore before;
    const auto visit = [&](const auto& row) {
        listedRow(row, listed, before);
        markPendingFrom(pending, listed.record);
        listed.record.damagedAtLastCheck = faulty == listed.record.id;
        each(listed);
    };
    if (!listThroughSqlite(filter, visit)) listThroughQt(filter, visit);
}

std::vector<CalibrationRecord> RecordsStore::lastVerifiedWrites() const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT %1 FROM calibration_records r WHERE r.id IN ("
                       " SELECT MAX(v.id) FROM calibration_records v"
                       " WHERE v.kind = 'write' AND (SELECT o.outcome FROM write_outcomes o"
                       "  WHERE o.record_id = v.id ORDER BY o.id LIMIT 1) = 'verified'"
                       " GROUP BY v.device_type, v.serial_number) "
                       "ORDER BY r.id DESC")
            .arg(RECORD_COLUMNS));
    return records(query);
}

}  // namespace kaldra
