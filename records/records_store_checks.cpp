// What the full checks of the records found, kept in the store so that the
// listings, which check no row themselves, can say when the last one found
// damage and which record it named.

#include <QSqlError>
#include <QSqlQuery>

#include "records/records_store.h"
#include "records/records_store_internal.h"
#include "records/statement_bound.h"
#include "records/stored_time.h"

namespace kaldra {

void RecordsStore::keepCheck(const RecordsCheck& check) {
    if (access_.mode != RecordsAccess::Mode::ReadWrite)
        fail("cannot keep the check's result", "it is open only for reading");
    refuseWhenDamaged();
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.prepare(
        "INSERT INTO records_checks (checked_at, station, program, records, fault, "
        "faulty_record) VALUES (:checked_at, :station, :program, :records, :fault, :faulty)");
    query.bindValue(":checked_at", utcNowText());
    query.bindValue(":station", station_);
    query.bindValue(":program", program_);
    query.bindValue(":records", qlonglong(check.records));
    // Empty, never null, for a check that found nothing.
    query.bindValue(":fault", check.fault.isNull() ? QStringLiteral("") : check.fault);
    query.bindValue(":faulty",
                    check.faultyRecord ? QVariant(qlonglong(*check.faultyRecord)) : nullInteger());
    if (!query.exec()) fail("cannot be written", query.lastError().text());
}

std::optional<KeptCheck> RecordsStore::lastCheck() const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec("SELECT checked_at, station, program, records, fault, faulty_record "
                    "FROM records_checks ORDER BY id DESC LIMIT 1"))
        fail("cannot be read", query.lastError().text());
    if (!query.next()) {
        if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
        return std::nullopt;
    }
    KeptCheck check;
    check.checkedAt = timeFromText(query.value(0).toString());
    check.station = query.value(1).toString();
    check.program = query.value(2).toString();
    check.records = query.value(3).toLongLong();
    check.fault = query.value(4).toString();
    if (!query.value(5).isNull()) check.faultyRecord = query.value(5).toLongLong();
    return check;
}

QString lastCheckDamageText(const KeptCheck& check) {
    if (!check.foundDamage()) return {};
    return QStringLiteral("The last full check of the records (%1 UTC, %2 on %3) found damage: %4.")
        .arg(check.checkedAt.toUTC().toString("yyyy-MM-dd HH:mm"), check.program, check.station,
             check.fault);
}

}  // namespace kaldra
