// Walking the chains of a store's rows (records and what belongs to them, and
// the entries of calibration runs): every row's hash must follow from the
// row before it and its own content, every record's images must match their
// checksum, and the triggers that refuse changes must be in place.

#include <QSqlError>
#include <QSqlQuery>
#include <QHash>
#include <QSet>
#include <QStringList>

#include "records/records_chain.h"
#include "records/records_store.h"
#include "records/station_key.h"
#include "records/statement_bound.h"

namespace kaldra {

namespace {

// The append-only triggers a store of this program has.
QStringList expectedTriggers(RecordsLocation::Engine engine) {
    // The names follow from the tables: "run_entries" gives "run_entries_append_only" and, on
    // SQLite, "run_entries_no_delete" as well. Nine tables make eighteen names on SQLite and nine
    // on the other engine. verifyRecords looks for exactly these names, so a table left out of the
    // list can lose its trigger without a fault being reported.
    QStringList names;
    for (const char* table : {"calibration_records", "write_outcomes", "login_attempts",
                              "certificate_numbers", "issued_files", "run_entries", "store_identity",
                              "station_keys", "records_checks"}) {
        names << QStringLiteral("%1_append_only").arg(table);
        // A SQLite trigger fires on a single kind of statement, so refusing deletes takes a second
        // trigger; a PostgreSQL trigger can cover several kinds at once.
        if (engine == RecordsLocation::Engine::SQLite)
            names << QStringLiteral("%1_no_delete").arg(table);
    }
    return names;
}

// Either query yields one trigger name per row in column 0, where verifyRecords reads it.
// tgisinternal leaves out the triggers PostgreSQL makes itself, for foreign keys for instance.
// SQLite has no disabled state to ask about.
QString triggerQuery(RecordsLocation::Engine engine) {
    if (engine == RecordsLocation::Engine::SQLite)
        return "SELECT name FROM sqlite_master WHERE type = 'trigger'";
    // Disabled triggers refuse nothing.
    return "SELECT tgname FROM pg_trigger WHERE NOT tgisinternal AND tgenabled <> 'D'";
}

// Builds the read that a chain walk goes through, in id order because each hash follows from the
// row before it. The four fixed columns come first, at the places signatureFault and FIRST_VALUE
// count on. Rows with an id up to and including `after` are left out: with 7 the first row read
// has an id of at least 8. Table and column names are put in as text, since a bound value cannot
// stand for an identifier.
QString selectChained(const QString& table, const QList<ChainedColumn>& columns,
                      std::int64_t after) {
    QStringList names;
    for (const ChainedColumn& column : columns) names << QString::fromLatin1(column.name);
    return QStringLiteral(
               "SELECT id, row_hash, signed_by, signature, %1 FROM %2 WHERE id > %3 ORDER BY id")
        .arg(names.join(", "), table)
        .arg(after);
}

// The first chained column follows the id, the hash and the signature.
constexpr int FIRST_VALUE = 4;

// Value i belongs to column i of the list that selectChained was given, so values[0] is result
// column 4. The values stay QVariants, which keeps a NULL apart from an empty text; the walk over
// run entries relies on that for run_id.
QList<QVariant> chainedValues(const QSqlQuery& row, qsizetype count) {
    QList<QVariant> values;
    for (int i = 0; i < count; ++i) values << row.value(FIRST_VALUE + i);
    return values;
}

// Why a row's signature does not vouch for it; empty when it does.
QString signatureFault(const QSqlQuery& row, const QString& identity, const QString& table,
                       const QSet<QString>& trusted) {
    // Places 2 and 3 hold in selectChained and in both queries of signatureFaultOf; a new query
    // passed here has to keep them. A NULL in either column reads as an empty string and so counts
    // as not signed.
    const QString signer = row.value(2).toString();
    const QString signature = row.value(3).toString();
    if (signer.isEmpty() || signature.isEmpty()) return QStringLiteral("is not signed by any station");
    // Asked before the signature itself, because a signature that matches some unknown key says
    // nothing about this store.
    if (!trusted.contains(signer))
        return QStringLiteral("is signed by a station the store does not trust (key %1)")
            .arg(shortKey(signer));
    // The signed message is built from the store's identity, the table's name and the row's stored
    // hash. The signature therefore reaches the row's content only through that hash, and whether
    // the hash fits the content is for the chain walks to find out.
    if (!signatureHolds(signer, signedRowMessage(identity, table, row.value(1).toString()),
                        signature))
        return QStringLiteral("does not match its signature (key %1)").arg(shortKey(signer));
    return {};
}

}  // namespace

// Login attempts are chained from the first one the store's signed rows
// took; those before stay as they were, neither chained nor signed.
void RecordsStore::verifyLoginAttempts(RecordsCheck& check, const QSet<QString>& trusted) const {
    // RecordsCheck carries one fault, so one found by an earlier walk is left standing.
    if (!check.intact()) return;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    const QList<ChainedColumn>& columns = loginAttemptChainColumns();
    if (!query.exec(selectChained("login_attempts", columns, identity_.unsignedLogins)))
        fail("cannot be read", query.lastError().text());
    // An empty previous hash starts the chain. With unsignedLogins at 40, the first attempt after
    // row 40 is hashed as if nothing came before it.
    QString previous;
    while (query.next() && check.intact()) {
        const std::int64_t id = query.value(0).toLongLong();
        const QString hash =
            chainedHash(previous, canonicalContent(columns, chainedValues(query, columns.size())));
        if (query.value(1).toString() != hash)
            check.fault = QStringLiteral(
                              "login attempt %1 does not match the chain: it, or the login "
                              "attempt before it, was changed, inserted or removed behind the "
                              "program's back")
                              .arg(id);
        else if (const QString why =
                     signatureFault(query, identity_.identity, "login_attempts", trusted);
                 !why.isEmpty())
            check.fault = QStringLiteral("login attempt %1 %2").arg(id).arg(why);
        // While the loop goes on, the stored hash equals the computed one, so either could be
        // carried forward.
        previous = query.value(1).toString();
    }
    // next() returns false at the end and on an error alike; without this test a read that broke
    // off would pass for a complete one.
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
}

// The signatures of one record and its outcome, for the record about to be
// restored, certified or exported: what verifyRecords checks of every row.
QString RecordsStore::signatureFaultOf(std::int64_t recordId) const {
    QSet<QString> trusted;
    for (const TrustedStation& station : trustedStations()) trusted.insert(station.publicKey);
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare("SELECT id, row_hash, signed_by, signature FROM calibration_records "
                  "WHERE id = :id");
    query.bindValue(":id", qlonglong(recordId));
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    QString recordHash;
    if (query.next()) {
        // Kept for an unsigned record too: a signed outcome below is compared with it either way.
        recordHash = query.value(1).toString();
        if (recordId > identity_.unsignedRecords)
            if (const QString why =
                    signatureFault(query, identity_.identity, "calibration_records", trusted);
                !why.isEmpty())
                return QStringLiteral("the record %1").arg(why);
    }
    // The same query object is prepared again below, so the first result is closed before that.
    query.finish();
    query.prepare("SELECT id, row_hash, signed_by, signature, store_identity, record_hash "
                  "FROM write_outcomes WHERE record_id = :id ORDER BY id");
    query.bindValue(":id", qlonglong(recordId));
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    while (query.next()) {
        if (query.value(0).toLongLong() <= identity_.unsignedOutcomes) continue;
        QString why = signatureFault(query, identity_.identity, "write_outcomes", trusted);
        // A matching signature shows that a station signed this row, not that the row speaks of
        // this record. The identity and record hash it names tie it to this store and to the hash
        // read above.
        if (why.isEmpty() && (query.value(4).toString() != identity_.identity ||
                              query.value(5).toString() != recordHash))
            why = QStringLiteral("names another write");
        if (!why.isEmpty())
            return QStringLiteral("its outcome (row %1) %2").arg(query.value(0).toLongLong()).arg(why);
    }
    return {};
}

// Walks the tables one after another, then looks at the triggers. The first fault found is the one
// returned. Records must come before outcomes, because the outcome walk looks up hashes that the
// record walk collects.
RecordsCheck RecordsStore::verifyRecords() const {
    const BoundedStatements bound(watch_.get(), database());
    RecordsCheck check;
    QSet<QString> trusted;
    for (const TrustedStation& station : trustedStations()) trusted.insert(station.publicKey);
    // Rows up to `unsignedUpTo` come from before the store's rows were
    // signed: they hold the chain, and are counted as unsigned.
    const auto walk = [&](const QString& table, const QList<ChainedColumn>& columns,
                          std::int64_t& count, std::int64_t unsignedUpTo, auto&& checkRow) {
        QSqlQuery query(database());
        query.setForwardOnly(true);
        // Starts at 0 even where early rows are unsigned, since those are chained as well; login
        // attempts differ in this.
        if (!query.exec(selectChained(table, columns, 0)))
            fail("cannot be read", query.lastError().text());
        QString previous;
        while (query.next()) {
            ++count;
            // With unsignedUpTo at 120, row 120 is counted as unsigned and row 121 must carry a
            // signature.
            const bool signedRow = query.value(0).toLongLong() > unsignedUpTo;
            if (!signedRow) ++check.unsignedRows;
            const QList<QVariant> values = chainedValues(query, columns.size());
            const QString hash = chainedHash(previous, canonicalContent(columns, values));
            // After a fault the rows are still counted but no longer judged, so the totals cover
            // the whole table and the first fault is not overwritten.
            if (check.intact()) {
                const QString unsignedWhy =
                    signedRow ? signatureFault(query, identity_.identity, table, trusted)
                              : QString();
                checkRow(query, values, query.value(1).toString() == hash, unsignedWhy);
            }
            // The stored hash is carried on, not the computed one. If row 2 of three is removed,
            // row 3 is hashed after row 1 and fails; if only the content of row 2 is changed, row
            // 2 itself fails.
            previous = query.value(1).toString();
        }
        if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    };
    // The hash of every record, for the outcomes that name theirs.
    QHash<std::int64_t, QString> recordHashes;

    walk("calibration_records", recordChainColumns(), check.records, identity_.unsignedRecords,
         [&](const QSqlQuery& row, const QList<QVariant>& values, bool chainHolds,
             const QString& unsignedWhy) {
             const std::int64_t id = row.value(0).toLongLong();
             recordHashes.insert(id, row.value(1).toString());
             // The chain is judged before the signature, which covers just the stored hash and
             // means little once that hash no longer fits the content.
             if (!chainHolds) {
                 check.fault = QStringLiteral(
                                   "record %1 does not match the chain: it, or the "
                                   "record before it, was changed, inserted or "
                                   "removed behind the program's back")
                                   .arg(id);
                 check.faultyRecord = id;
                 return;
             }
             if (!unsignedWhy.isEmpty()) {
                 check.fault = QStringLiteral("record %1 %2").arg(id).arg(unsignedWhy);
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
        // `what` is captured by value because the returned lambda outlives this call's parameter;
        // `check` belongs to verifyRecords and is still there when the walks run.
        return [&, what](const QSqlQuery& row, const QList<QVariant>& values, bool chainHolds,
                         const QString& unsignedWhy) {
            const std::int64_t record = values[0].toLongLong();
            if (chainHolds && !unsignedWhy.isEmpty()) {
                check.fault = QStringLiteral("the %1 (row %2) of record %3 %4")
                                  .arg(QString::fromLatin1(what))
                                  .arg(row.value(0).toLongLong())
                                  .arg(record)
                                  .arg(unsignedWhy);
                check.faultyRecord = record;
            }
            if (chainHolds) return;
            // "%1" stands twice in the text, and a single arg() fills both places.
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
    const auto outcomeRow = rowOfRecord("outcome");
    walk("write_outcomes", outcomeChainColumns(), check.outcomes, identity_.unsignedOutcomes,
         [&](const QSqlQuery& row, const QList<QVariant>& values, bool chainHolds,
             const QString& unsignedWhy) {
             outcomeRow(row, values, chainHolds, unsignedWhy);
             // An outcome already at fault keeps its first reason, and one from before signing is
             // not held to the names compared below.
             if (!check.intact() || row.value(0).toLongLong() <= identity_.unsignedOutcomes)
                 return;
             // store_identity and record_hash follow record_id, recorded_at and outcome.
             const std::int64_t record = values[0].toLongLong();
             // value() gives an empty string for a record the walk did not meet, so an outcome
             // that names a hash for such a record is reported here.
             if (values[3].toString() != identity_.identity ||
                 values[4].toString() != recordHashes.value(record)) {
                 check.fault = QStringLiteral(
                                   "the outcome (row %1) of record %2 names another write than "
                                   "record %2")
                                   .arg(row.value(0).toLongLong())
                                   .arg(record);
                 check.faultyRecord = record;
             }
         });
    // walk needs a counter for each table; these two totals are not passed on in the result.
    std::int64_t certificates = 0;
    std::int64_t files = 0;
    walk("certificate_numbers", certificateChainColumns(), certificates,
         identity_.unsignedCertificates, rowOfRecord("certificate number"));
    walk("issued_files", issuedFileChainColumns(), files, identity_.unsignedFiles,
         rowOfRecord("issued file"));
    walk("run_entries", runEntryChainColumns(), check.runEntries, identity_.unsignedRuns,
         [&](const QSqlQuery& row, const QList<QVariant>& values, bool chainHolds,
             const QString& unsignedWhy) {
             if (chainHolds && unsignedWhy.isEmpty()) return;
             const std::int64_t id = row.value(0).toLongLong();
             // A run's first entry has no run_id: its own id is the run's.
             const std::int64_t run = values[0].isNull() ? id : values[0].toLongLong();
             check.fault =
                 chainHolds
                     ? QStringLiteral("run entry %1 (of run %2) %3").arg(id).arg(run).arg(unsignedWhy)
                     : QStringLiteral(
                           "run entry %1 (of run %2) does not match the chain: it, or the "
                           "run entry before it, was changed, inserted or removed behind "
                           "the program's back")
                           .arg(id)
                           .arg(run);
             // An entry belongs to a run and not to a record, so faultyRecord is left alone.
             check.faultyRunEntry = id;
         });
    verifyLoginAttempts(check, trusted);
    std::int64_t checks = 0;
    // With a limit of 0, a kept result with a positive id must be signed; there is no unsigned
    // beginning here.
    walk("records_checks", recordsCheckChainColumns(), checks, 0,
         [&](const QSqlQuery& row, const QList<QVariant>&, bool chainHolds,
             const QString& unsignedWhy) {
             if (chainHolds && unsignedWhy.isEmpty()) return;
             check.fault = chainHolds ? QStringLiteral("the kept result of full check %1 %2")
                                            .arg(row.value(0).toLongLong())
                                            .arg(unsignedWhy)
                                      : QStringLiteral(
                                            "the kept result of full check %1 does not match "
                                            "the chain: it, or the one before it, was changed, "
                                            "inserted or removed behind the program's back")
                                            .arg(row.value(0).toLongLong());
         });
    // The trigger check writes to the same fault, so it is reached only when the rows gave none.
    if (!check.intact()) return check;

    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec(triggerQuery(location().engine)))
        fail("cannot be read", query.lastError().text());
    QStringList present;
    while (query.next()) present << query.value(0).toString();
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    QStringList missing;
    // Further triggers in the database do not matter. On SQLite, a store lacking just
    // "run_entries_no_delete" gets a fault that ends in that one name.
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
