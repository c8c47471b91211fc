// The journals of calibration runs: each step of a run appended as it
// happens, chained like the records, and read back to resume a run that a
// crash or a power cut ended early.

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

#include "records/records_chain.h"
#include "records/records_store.h"
#include "records/records_store_internal.h"
#include "records/statement_bound.h"
#include "records/stored_time.h"

namespace kaldra {

namespace {

// A run's first entry has no run_id: its own id is the run's.
constexpr const char* RUN_ENTRY_COLUMNS =
    "e.id, COALESCE(e.run_id, e.id), e.recorded_at, e.station, e.program, e.kind, e.body";

RunEntry runEntryFromRow(const QSqlQuery& row) {
    RunEntry entry;
    entry.id = row.value(0).toLongLong();
    entry.runId = row.value(1).toLongLong();
    entry.time = timeFromText(row.value(2).toString());
    entry.station = row.value(3).toString();
    entry.program = row.value(4).toString();
    entry.kind = row.value(5).toString();
    entry.body = row.value(6).toByteArray();
    return entry;
}

// NOT NULL holds for an empty body too: a null QByteArray is bound as NULL.
QByteArray storedBody(const QByteArray& body) {
    return body.isNull() ? QByteArray("", 0) : body;
}

}  // namespace

std::int64_t RecordsStore::beginRun(const QByteArray& body) {
    return appendToRun(std::nullopt, QString::fromLatin1(RUN_STARTED), body);
}

std::int64_t RecordsStore::appendRunEntry(std::int64_t runId, const QString& kind,
                                          const QByteArray& body) {
    if (kind.isEmpty()) fail("cannot be written", "a run entry needs a kind");
    if (kind == QLatin1String(RUN_STARTED))
        fail("cannot be written",
             QStringLiteral("a run is started by beginning a new one, not by appending "
                            "\"started\" to run %1")
                 .arg(runId));
    return appendToRun(runId, kind, body);
}

// The run is looked at and extended under the chain's lock, so no other
// program ends it in between.
std::int64_t RecordsStore::appendToRun(std::optional<std::int64_t> runId, const QString& kind,
                                       const QByteArray& body) {
    refuseWhenDamaged();
    const BoundedStatements bound(watch_.get(), database());
    Transaction transaction(*this);
    if (runId) refuseUnlessOpen(*runId);
    const std::int64_t id =
        insertChained("run_entries", runEntryChainColumns(),
                      {runId ? QVariant(qlonglong(*runId)) : nullInteger(), utcNowText(), station_,
                       program_, kind, storedBody(body)});
    transaction.commit();
    return id;
}

void RecordsStore::refuseUnlessOpen(std::int64_t runId) const {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(
        "SELECT CASE WHEN EXISTS (SELECT 1 FROM run_entries WHERE id = :started AND run_id IS "
        "NULL) THEN 1 ELSE 0 END, "
        "CASE WHEN EXISTS (SELECT 1 FROM run_entries WHERE run_id = :run AND kind = 'ended') "
        "THEN 1 ELSE 0 END");
    query.bindValue(":started", qlonglong(runId));
    query.bindValue(":run", qlonglong(runId));
    if (!query.exec() || !query.next()) fail("cannot be written", query.lastError().text());
    const bool started = query.value(0).toLongLong() != 0;
    const bool ended = query.value(1).toLongLong() != 0;
    query.finish();
    if (!started) fail("cannot be written", QStringLiteral("there is no run %1").arg(runId));
    if (ended) fail("cannot be written", QStringLiteral("run %1 has ended").arg(runId));
}

// Every row, or an error: a read that stops early is never taken for the end.
std::vector<RunEntry> RecordsStore::runEntriesOf(QSqlQuery& query) const {
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    std::vector<RunEntry> entries;
    while (query.next()) entries.push_back(runEntryFromRow(query));
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    return entries;
}

std::vector<RunEntry> RecordsStore::runEntries(std::int64_t runId) const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM run_entries e "
                                 "WHERE (e.id = :started AND e.run_id IS NULL) OR e.run_id = :run "
                                 "ORDER BY e.id")
                      .arg(QLatin1String(RUN_ENTRY_COLUMNS)));
    query.bindValue(":started", qlonglong(runId));
    query.bindValue(":run", qlonglong(runId));
    return runEntriesOf(query);
}

std::vector<RunEntry> RecordsStore::unfinishedRuns() const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // A run of its first entry only has that entry as its last.
    query.prepare(QStringLiteral("SELECT %1 FROM run_entries e WHERE e.run_id IS NULL "
                                 "AND COALESCE((SELECT l.kind FROM run_entries l "
                                 "WHERE l.run_id = e.id ORDER BY l.id DESC LIMIT 1), e.kind) "
                                 "<> 'ended' "
                                 "ORDER BY e.id DESC")
                      .arg(QLatin1String(RUN_ENTRY_COLUMNS)));
    return runEntriesOf(query);
}

std::vector<RunEntry> RecordsStore::runs(std::int64_t limit) const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM run_entries e WHERE e.run_id IS NULL "
                                 "ORDER BY e.id DESC LIMIT :limit")
                      .arg(QLatin1String(RUN_ENTRY_COLUMNS)));
    query.bindValue(":limit", qlonglong(std::max<std::int64_t>(0, limit)));
    return runEntriesOf(query);
}

}  // namespace kaldra
