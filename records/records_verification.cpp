// Walking the chains of a store's rows (records and what belongs to them, and
// the entries of calibration runs): every row's hash must follow from the
// row before it and its own content, every record's images must match their
// checksum, and the triggers that refuse changes must be in place.

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "records/records_chain.h"
#include "records/records_store.h"
#include "records/statement_bound.h"

namespace kaldra {

namespace {

// The append-only triggers a store of this program has.
QStringList expectedTriggers(RecordsLocation::Engine engine) {
    QStringList names;
    for (const char* table : {"calibration_records", "write_outcomes", "login_attempts",
                              "certificate_numbers", "issued_files", "run_entries",
                              "records_checks"}) {
        names << QStringLiteral("%1_append_only").arg(table);
        if (engine == RecordsLocation::Engine::SQLite)
            names << QStringLiteral("%1_no_delete").arg(table);
    }
    return names;
}

QString triggerQuery(RecordsLocation::Engine engine) {
    if (engine == RecordsLocation::Engine::SQLite)
        return "SELECT name FROM sqlite_master WHERE type = 'trigger'";
    // Disabled triggers refuse nothing.
    return "SELECT tgname FROM pg_trigger WHERE NOT tgisinternal AND tgenabled <> 'D'";
}

QString selectChained(const QString& table, const QList<ChainedColumn>& columns) {
    QStringList names;
    for (const ChainedColumn& column : columns) names << QString::fromLatin1(column.name);
    return QStringLiteral("SELECT id, row_hash, %1 FROM %2 ORDER BY id")
        .arg(names.join(", "), table);
}

QList<QVariant> chainedValues(const QSqlQuery& row, qsizetype count) {
    QList<QVariant> values;
    for (int i = 0; i < count; ++i) values << row.value(2 + i);
    return values;
}

}  // namespace

RecordsCheck RecordsStore::verifyRecords() const {
    const BoundedStatements bound(watch_.get(), database());
    RecordsCheck check;
    const auto walk = [&](const QString& table, const QList<ChainedColumn>& columns,
                          std::int64_t& count, auto&& checkRow) {
        QSqlQuery query(database());
        query.setForwardOnly(true);
        if (!query.exec(selectChained(table, columns)))
            fail("cannot be read", query.lastError().text());
        QString previous;
        while (query.next()) {
            ++count;
            const QList<QVariant> values = chainedValues(query, columns.size());
            const QString hash = chainedHash(previous, canonicalContent(columns, values));
            if (check.intact()) checkRow(query, values, query.value(1).toString() == hash);
            previous = query.value(1).toString();
        }
        if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    };

    walk("calibration_records", recordChainColumns(), check.records,
         [&](const QSqlQuery& row, const QList<QVariant>& values, bool chainHolds) {
             const std::int64_t id = row.value(0).toLongLong();
             if (!chainHolds) {
                 check.fault = QStringLiteral(
                                   "record %1 does not match the chain: it, or the "
                                   "record before it, was changed, inserted or "
                                   "removed behind the program's back")
                                   .arg(id);
                 check.faultyRecord = id;
                 return;
             }
             // found_image and sent_image, at their places among the chained columns.
             if (values[14].toString() != imagesChecksum(values[9], values[11])) {
                 check.fault = QStringLiteral(
                                   "the calibration images of record %1 do not match "
                                   "their checksum")
                                   .arg(id);
                 check.faultyRecord = id;
             }
         });
    // A row that belongs to a record (its first chained column): an outcome,
    // a certificate number, an issued file's checksum.
    const auto rowOfRecord = [&](const char* what) {
        return [&, what](const QSqlQuery& row, const QList<QVariant>& values, bool chainHolds) {
            if (chainHolds) return;
            const std::int64_t record = values[0].toLongLong();
            check.fault = QStringLiteral(
                              "the %1 (row %2) of record %3 does not match the chain: it, or "
                              "the %1 before it, was changed, inserted or removed behind the "
                              "program's back")
                              .arg(QString::fromLatin1(what))
                              .arg(row.value(0).toLongLong())
                              .arg(record);
            check.faultyRecord = record;
        };
    };
    walk("write_outcomes", outcomeChainColumns(), check.outcomes, rowOfRecord("outcome"));
    std::int64_t certificates = 0;
    std::int64_t files = 0;
    walk("certificate_numbers", certificateChainColumns(), certificates,
         rowOfRecord("certificate number"));
    walk("issued_files", issuedFileChainColumns(), files, rowOfRecord("issued file"));
    walk("run_entries", runEntryChainColumns(), check.runEntries,
         [&](const QSqlQuery& row, const QList<QVariant>& values, bool chainHolds) {
             if (chainHolds) return;
             const std::int64_t id = row.value(0).toLongLong();
             // A run's first entry has no run_id: its own id is the run's.
             const std::int64_t run = values[0].isNull() ? id : values[0].toLongLong();
             check.fault = QStringLiteral(
                               "run entry %1 (of run %2) does not match the chain: it, or the "
                               "run entry before it, was changed, inserted or removed behind "
                               "the program's back")
                               .arg(id)
                               .arg(run);
             check.faultyRunEntry = id;
         });
    if (!check.intact()) return check;

    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec(triggerQuery(location().engine)))
        fail("cannot be read", query.lastError().text());
    QStringList present;
    while (query.next()) present << query.value(0).toString();
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    QStringList missing;
    for (const QString& name : expectedTriggers(location().engine))
        if (!present.contains(name)) missing << name;
    if (!missing.isEmpty())
        check.fault = QStringLiteral(
                          "the triggers that refuse changes to the records are missing "
                          "or disabled: %1")
                          .arg(missing.join(", "));
    return check;
}

}  // namespace kaldra
