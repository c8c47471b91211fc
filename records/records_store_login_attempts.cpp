// The laboratory login attempts the store keeps, and how many were refused.

#include <QSqlError>
#include <QSqlQuery>

#include "records/records_chain.h"
#include "records/records_store.h"
#include "records/records_store_internal.h"
#include "records/statement_bound.h"
#include "records/stored_time.h"

namespace kaldra {

// Chained and signed like the records: an attempt taken away, or one added
// by someone who is no station, shows in verify-records.
void RecordsStore::appendLoginAttempt(std::uint16_t laboratory, bool accepted) {
    const BoundedStatements bound(watch_.get(), database());
    Transaction transaction(*this);
    insertChained("login_attempts", loginAttemptChainColumns(),
                  {utcNowText(), station_, program_, qlonglong(laboratory),
                   qlonglong(accepted ? 1 : 0)});
    transaction.commit();
}

std::vector<RecordedLoginAttempt> RecordsStore::loginAttempts() const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec("SELECT id, recorded_at, station, program, laboratory, accepted "
                    "FROM login_attempts ORDER BY id DESC"))
        fail("cannot be read", query.lastError().text());
    std::vector<RecordedLoginAttempt> attempts;
    while (query.next()) {
        RecordedLoginAttempt attempt;
        attempt.id = query.value(0).toLongLong();
        attempt.time = timeFromText(query.value(1).toString());
        attempt.station = query.value(2).toString();
        attempt.program = query.value(3).toString();
        attempt.laboratory = static_cast<std::uint16_t>(query.value(4).toUInt());
        attempt.accepted = query.value(5).toLongLong() != 0;
        attempts.push_back(attempt);
    }
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    return attempts;
}

int RecordsStore::refusedLoginsSince(std::uint16_t laboratory, const QDateTime& since) const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // recorded_at is UTC text of one fixed width, so text order is time order.
    query.prepare(
        "SELECT COUNT(*) FROM login_attempts "
        "WHERE laboratory = :laboratory AND accepted = 0 AND recorded_at >= :since");
    query.bindValue(":laboratory", qlonglong(laboratory));
    query.bindValue(":since", since.toUTC().toString(Qt::ISODateWithMs));
    if (!query.exec() || !query.next()) fail("cannot be read", query.lastError().text());
    return query.value(0).toInt();
}

}  // namespace kaldra
