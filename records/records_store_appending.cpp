// Adding records and the outcomes of their writes, each row chained to the
// one before it.

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <array>

#include "records/records_chain.h"
#include "records/records_store.h"
#include "records/records_store_internal.h"
#include "records/station_key.h"
#include "records/statement_bound.h"
#include "records/stored_time.h"

namespace kaldra {

namespace {

// Builds the rows for calibration records and their write outcomes and adds them so that each
// row's hash covers its own content and the hash of the row before it. append and appendOutcome
// arrange their input in column order, open a Transaction and pass the values to insertChained,
// which reads the table's newest hash, computes the next, signs it and inserts the row. A
// Transaction opened while another is open joins it, which is how appendTogether turns several
// appends into a single commit. The adding methods turn away a damaged store before they write.
template <std::size_t N>
QByteArray blobOf(const std::array<std::uint8_t, N>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(N));
}

QByteArray blobOf(const std::string& bytes) {
    // The size is passed along, so a zero byte inside the text does not cut it short.
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

template <typename Layout>
QVariant optionalBlob(const std::optional<Layout>& layout) {
    return layout ? QVariant(blobOf(layout->bytes())) : nullBlob();
}

// Gives the names in the list's own order, which is also the order insertChained binds the values
// in; the two must stay in step.
QString chainedColumnList(const QList<ChainedColumn>& columns) {
    QStringList names;
    for (const ChainedColumn& column : columns) names << QString::fromLatin1(column.name);
    return names.join(", ");
}

// `present` decides, not the text: an empty string that is present is still bound as text, not as
// null.
QVariant textOrNull(const std::string& utf8, bool present) {
    return present ? QVariant(QString::fromStdString(utf8)) : nullText();
}

// The details a write keeps; a read or a restore keeps none, nor does a
// write made without any (such a row is hashed as older programs hashed it).
QList<QVariant> detailValues(const CalibrationRecord& record) {
    const bool write = record.kind == RecordKind::Write && record.details != CalibrationDetails{};
    const CalibrationDetails& details = record.details;
    return {
        textOrNull(details.customer, write),
        textOrNull(details.order, write),
        textOrNull(details.operatorName, write),
        write ? QVariant(qlonglong(details.referenceOverdue ? 1 : 0)) : nullInteger(),
        write && details.conditions
            ? QVariant(QString::fromUtf8(conditionsJson(*details.conditions)))
            : nullText(),
        write && !details.capturedRows.empty()
            ? QVariant(QString::fromUtf8(capturedRowsJson(details.capturedRows)))
            : nullText(),
        textOrNull(details.acceptedTableDoubts, write && !details.acceptedTableDoubts.empty()),
    };
}

}  // namespace

// The newest row is the one with the highest id. An empty table gives an empty hash, which is what
// its first row is chained to.
QString RecordsStore::lastHash(const QString& table) const {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT row_hash FROM %1 ORDER BY id DESC LIMIT 1").arg(table)))
        fail("cannot be written", query.lastError().text());
    // next() is false both for an empty table and for a failed read. Without the error check after
    // it, a failed read would start a second chain from an empty hash.
    const QString hash = query.next() ? query.value(0).toString() : QString();
    if (query.lastError().isValid()) fail("cannot be written", query.lastError().text());
    return hash;
}

std::int64_t RecordsStore::append(const CalibrationRecord& record) {
    refuseWhenDamaged();
    const BoundedStatements bound(watch_.get(), database());
    // Both images are kept as variants because they are used twice, as columns and as input of
    // imagesChecksum, so the checksum is taken over the very values that are bound.
    const QVariant foundImage = optionalBlob(record.foundImage);
    const QVariant sentImage = optionalBlob(record.sentImage);
    const QList<QVariant> values = {
        QString::fromStdString(recordKindName(record.kind)),
        utcNowText(),
        station_,
        program_,
        record.laboratory ? QVariant(qlonglong(*record.laboratory)) : nullInteger(),
        qlonglong(record.deviceType),
        qlonglong(record.serialNumber),
        blobOf(record.sensorId),
        blobOf(record.foundIdentity.bytes()),
        foundImage,
        optionalBlob(record.sentIdentity),
        sentImage,
        blobOf(record.tableText),
        record.restoredFrom ? QVariant(qlonglong(*record.restoredFrom)) : nullInteger(),
        imagesChecksum(foundImage, sentImage),
    };
    // Opened only once the values are ready, so the lock that keeps other writers out is held for
    // little more than the insert.
    Transaction transaction(*this);
    QString hash;
    // The fifteen values above and the seven of detailValues must match recordChainColumns() in
    // number and order, as they are bound by position.
    const std::int64_t id = insertChained("calibration_records", recordChainColumns(),
                                          values + detailValues(record), &hash);
    transaction.commit();
    // An insert that fails throws before this line, so no hash is kept for a row that was not
    // added.
    appendedHashes_[id] = hash;
    return id;
}

// What a station signs for a row: the row's hash, which covers its content
// and the rows before it, in this store and this table only.
QString RecordsStore::signatureOf(const QString& table, const QString& rowHash) const {
    return key_ ? key_->sign(signedRowMessage(identity_.identity, table, rowHash)) : QString();
}

// Within a transaction, so that no other program chains a row in between.
std::int64_t RecordsStore::insertChained(const QString& table, const QList<ChainedColumn>& columns,
                                         const QList<QVariant>& values, QString* rowHash) {
    const QString hash = chainedHash(lastHash(table), canonicalContent(columns, values));
    const QString signature = signatureOf(table, hash);
    QSqlQuery query(database());
    // Three columns, for example, give three "?, " from the repeat and the three written out, six
    // in all: the columns first, then the hash, the signer and the signature.
    query.prepare(QStringLiteral("INSERT INTO %1 (%2, row_hash, signed_by, signature) "
                                 "VALUES (%3?, ?, ?) RETURNING id")
                      .arg(table, chainedColumnList(columns),
                           QString("?, ").repeated(columns.size())));
    for (const QVariant& value : values) query.addBindValue(value);
    query.addBindValue(hash);
    // Signer and signature are either both set or both null; a store opened without a key adds
    // unsigned rows. Neither is part of the row's hash.
    query.addBindValue(signature.isEmpty() ? nullText() : QVariant(stationPublicKey()));
    query.addBindValue(signature.isEmpty() ? nullText() : QVariant(signature));
    if (!query.exec() || !query.next()) fail("cannot be written", query.lastError().text());
    const std::int64_t id = query.value(0).toLongLong();
    // SQLite ends the statement, and with it the write, only once it is reset.
    query.finish();
    if (rowHash) *rowHash = hash;
    return id;
}

// An invalid time stands for now; a valid one is converted to UTC before it is stored. The row
// also carries the store's identity and the hash of its record.
void RecordsStore::appendOutcome(std::int64_t recordId, WriteOutcome outcome,
                                 const QDateTime& time) {
    refuseWhenDamaged();
    const BoundedStatements bound(watch_.get(), database());
    Transaction transaction(*this);
    // recordHashOf throws when there is no such record; the transaction is then rolled back by its
    // destructor and no outcome is added.
    const QList<QVariant> values = {
        qlonglong(recordId),
        time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : utcNowText(),
        QString::fromStdString(writeOutcomeName(outcome)),
        identity_.identity,
        recordHashOf(recordId),
    };
    insertChained("write_outcomes", outcomeChainColumns(), values);
    transaction.commit();
}

// The appends made inside join this transaction, and their own commits do nothing. An exception
// must leave `appends` to undo them all: if it is caught inside, the rows added so far are
// committed here.
void RecordsStore::appendTogether(const std::function<void()>& appends) {
    refuseWhenDamaged();
    const BoundedStatements bound(watch_.get(), database());
    Transaction transaction(*this);
    appends();
    transaction.commit();
}

// The hash of the record an outcome belongs to: the outcome names its write
// by it, so it can belong to no other.
QString RecordsStore::recordHashOf(std::int64_t recordId) const {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare("SELECT row_hash FROM calibration_records WHERE id = :id");
    query.bindValue(":id", qlonglong(recordId));
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    if (!query.next())
        fail("cannot be written", QStringLiteral("it holds no record %1").arg(recordId));
    return query.value(0).toString();
}

// Takes no lock, so the answer holds for the moment of reading only; another program may add an
// outcome right after.
bool RecordsStore::hasOutcome(std::int64_t recordId) const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare("SELECT 1 FROM write_outcomes WHERE record_id = :id LIMIT 1");
    query.bindValue(":id", qlonglong(recordId));
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    const bool found = query.next();
    // Without this a failed read would pass for a record that has no outcome.
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    return found;
}

}  // namespace kaldra
