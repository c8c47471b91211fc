// The head of the chains of records and outcomes: read now, kept with each
// certificate number, and looked for again later. The chain alone shows a row
// changed in its midst; a head kept elsewhere also shows the newest rows
// removed, or the whole chain computed anew from some row on.

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "records/records_chain.h"
#include "records/records_store.h"
#include "records/statement_bound.h"

namespace kaldra {

namespace {

constexpr int DIGEST_DIGITS = 16;

QString newestHashSql(const char* table) {
    return QStringLiteral("(SELECT row_hash FROM %1 ORDER BY id DESC LIMIT 1)").arg(table);
}

QString countSql(const char* table) {
    return QStringLiteral("(SELECT COUNT(*) FROM %1)").arg(table);
}

QString selectFirstRows(const QString& table, const QList<ChainedColumn>& columns,
                        std::int64_t count) {
    QStringList names;
    for (const ChainedColumn& column : columns) names << QString::fromLatin1(column.name);
    return QStringLiteral("SELECT id, row_hash, %1 FROM %2 ORDER BY id LIMIT %3")
        .arg(names.join(", "), table)
        .arg(qlonglong(count));
}

}  // namespace

QString ChainHead::digest() const {
    const QByteArray content =
        QByteArray::number(qlonglong(records)) + '\n' + recordsHash.toLatin1() + '\n' +
        QByteArray::number(qlonglong(outcomes)) + '\n' + outcomesHash.toLatin1();
    const QByteArray hex = QCryptographicHash::hash(content, QCryptographicHash::Sha256)
                               .toHex()
                               .left(DIGEST_DIGITS)
                               .toUpper();
    QString grouped;
    for (qsizetype i = 0; i < hex.size(); i += 4) {
        if (i > 0) grouped += '-';
        grouped += QString::fromLatin1(hex.mid(i, 4));
    }
    return grouped;
}

// One statement, so that both chains are read at the same moment even while
// other programs append.
ChainHead RecordsStore::readChainHead() const {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    const QString sql =
        QStringLiteral("SELECT %1, %2, %3, %4")
            .arg(countSql("calibration_records"), newestHashSql("calibration_records"),
                 countSql("write_outcomes"), newestHashSql("write_outcomes"));
    if (!query.exec(sql) || !query.next()) fail("cannot be read", query.lastError().text());
    return {query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toLongLong(),
            query.value(3).toString()};
}

ChainHead RecordsStore::chainHead() const {
    const BoundedStatements bound(watch_.get(), database());
    return readChainHead();
}

// Why the first `count` rows of the table no longer end in `hash`, or
// nothing when they do. `rows` names them in the plural ("records").
QString RecordsStore::chainPrefixFault(const QString& table, const QList<ChainedColumn>& columns,
                                       std::int64_t count, const QString& hash,
                                       const QString& rows) const {
    if (count <= 0)
        return hash.isEmpty() ? QString()
                              : QStringLiteral("the head counts no %1 but names a hash").arg(rows);
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec(selectFirstRows(table, columns, count)))
        fail("cannot be read", query.lastError().text());
    std::int64_t seen = 0;
    qlonglong lastId = 0;
    QString previous;
    QString fault;
    while (fault.isEmpty() && query.next()) {
        ++seen;
        QList<QVariant> values;
        for (int i = 0; i < columns.size(); ++i) values << query.value(2 + i);
        const QString stored = query.value(1).toString();
        lastId = query.value(0).toLongLong();
        if (stored != chainedHash(previous, canonicalContent(columns, values)))
            fault = QStringLiteral(
                        "the %1 up to it no longer chain: the one with id %2 does not follow "
                        "from the one before it")
                        .arg(rows)
                        .arg(lastId);
        previous = stored;
    }
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    if (!fault.isEmpty()) return fault;
    if (seen < count)
        return QStringLiteral("only %1 of the %2 %3 it counts are left")
            .arg(qlonglong(seen))
            .arg(qlonglong(count))
            .arg(rows);
    if (previous != hash)
        return QStringLiteral(
                   "the last of the %1 it counts (id %2) no longer has the hash it had: the "
                   "chain was computed anew from a row at or before it")
            .arg(rows)
            .arg(lastId);
    return {};
}

ChainHeadCheck RecordsStore::checkChainHead(const ChainHead& head) const {
    const BoundedStatements bound(watch_.get(), database());
    ChainHeadCheck check;
    check.fault = chainPrefixFault("calibration_records", recordChainColumns(), head.records,
                                   head.recordsHash, "records");
    if (check.holds())
        check.fault = chainPrefixFault("write_outcomes", outcomeChainColumns(), head.outcomes,
                                       head.outcomesHash, "outcomes");
    return check;
}

}  // namespace kaldra
