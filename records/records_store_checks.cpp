// What the full checks of the records found, kept in the store so that the
// listings, which check no row themselves, can say when the last one found
// damage and which record it named.

#include <QSqlError>
#include <QSqlQuery>

#include "records/records_chain.h"
#include "records/records_store.h"
#include "records/records_store_internal.h"
#include "records/station_key.h"
#include "records/statement_bound.h"
#include "records/stored_time.h"

namespace kaldra {

void RecordsStore::keepCheck(const RecordsCheck& check) {
    if (access_.mode != RecordsAccess::Mode::ReadWrite)
        fail("cannot keep the check's result", "it is open only for reading");
    refuseWhenDamaged();
    const BoundedStatements bound(watch_.get(), database());
    // Chained and signed like the records: a "found nothing" added by someone
    // who is no station does not hide what a check found.
    Transaction transaction(*this);
    insertChained("records_checks", recordsCheckChainColumns(),
                  {utcNowText(), station_, program_, qlonglong(check.records),
                   // Empty, never null, for a check that found nothing.
                   check.fault.isNull() ? QStringLiteral("") : check.fault,
                   check.faultyRecord ? QVariant(qlonglong(*check.faultyRecord)) : nullInteger()});
    transaction.commit();
}

std::optional<KeptCheck> RecordsStore::lastCheck() const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec("SELECT checked_at, station, program, records, fault, faulty_record, "
                    "row_hash, signed_by, signature FROM records_checks ORDER BY id DESC LIMIT 1"))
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
    // One signature: a kept result that no trusted station vouches for says so.
    const QString signer = query.value(7).toString();
    bool trusted = false;
    for (const TrustedStation& station : trustedStations())
        trusted = trusted || station.publicKey == signer;
    if (!trusted || !signatureHolds(signer,
                                    signedRowMessage(identity_.identity, "records_checks",
                                                     query.value(6).toString()),
                                    query.value(8).toString())) {
        check.fault = QStringLiteral(
            "the kept result of the last full check is not signed by a station the store "
            "trusts; run kaldra-cli verify-records");
        check.faultyRecord.reset();
    }
    return check;
}

QString lastCheckDamageText(const KeptCheck& check) {
    if (!check.foundDamage()) return {};
    return QStringLiteral("The last full check of the records (%1 UTC, %2 on %3) found damage: %4.")
        .arg(check.checkedAt.toUTC().toString("yyyy-MM-dd HH:mm"), check.program, check.station,
             check.fault);
}

}  // namespace kaldra
