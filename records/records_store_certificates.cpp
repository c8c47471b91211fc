// Certificate numbers with their verification codes, and the certificate and
// report files the store saw made.

#include <QCryptographicHash>
#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include "records/records_chain.h"
#include "records/records_store.h"
#include "records/records_store_internal.h"
#include "records/statement_bound.h"
#include "records/stored_time.h"

namespace kaldra {

namespace {

// Certificate numbers are checked by their code over the telephone: letters
// that are easily confused (I, L, O, U) are left out.
constexpr char CODE_ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// Counts the characters without the hyphens: 12 are printed as 14. It can't exceed 32, the bytes
// of a SHA-256 digest, since each character uses up one byte.
constexpr int CODE_LENGTH = 12;

// The same three texts give the same code again, so `issuedAt` has to be exactly the text that is
// stored in the row.
QString verificationCodeOf(const QString& number, const QString& recordHash,
                           const QString& issuedAt) {
    const QByteArray digest = QCryptographicHash::hash(
        (number + '\n' + recordHash + '\n' + issuedAt).toUtf8(), QCryptographicHash::Sha256);
    QString code;
    for (int i = 0; i < CODE_LENGTH; ++i) {
        if (i > 0 && i % 4 == 0) code += '-';
        // The cast matters where char is signed: byte 0xF0 is 240, and 240 % 32 = 16 picks 'G',
        // while as -16 it would index before the array. As 256 is a multiple of 32, no letter is
        // favoured.
        code += QChar::fromLatin1(CODE_ALPHABET[static_cast<unsigned char>(digest[i]) % 32]);
    }
    return code;
}

// "7kq2 m9xd-4hta" as the code is printed: "7KQ2-M9XD-4HTA".
QString normalisedCode(const QString& typed) {
    QString plain;
    // Only case and separators are forgiven. A wrong letter or a wrong length is kept as typed and
    // simply matches no stored code.
    for (const QChar c : typed.toUpper())
        if (c.isLetterOrNumber()) plain += c;
    QString code;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (i > 0 && i % 4 == 0) code += '-';
        code += plain[i];
    }
    return code;
}

// Lower-case hex. Files are stored and looked up through this one function, so the digests compare
// equal as text.
QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// headFromRow and certificateFromRow read these by position, 0 to 7; a change of order here must
// be made there too.
constexpr const char* CERTIFICATE_COLUMNS =
    "record_id, number, issued_at, verification_code, "
    "head_records, head_records_hash, head_outcomes, head_outcomes_hash";

// A number given before the store kept heads has none.
std::optional<ChainHead> headFromRow(const QSqlQuery& row) {
    // certificateNumber writes the four head columns together, so the first one being null speaks
    // for all four.
    if (row.value(4).isNull()) return std::nullopt;
    return ChainHead{row.value(4).toLongLong(), row.value(5).toString(), row.value(6).toLongLong(),
                     row.value(7).toString()};
}

CertificateNumber certificateFromRow(const QSqlQuery& row) {
    return {row.value(0).toLongLong(), row.value(1).toString(),
            timeFromText(row.value(2).toString()), row.value(3).toString(), headFromRow(row)};
}

// A chain without rows has an empty hash, kept as empty text: a null would
// leave the column out of the row's hash.
QVariant headHash(const QString& hash) {
    return QVariant(hash.isNull() ? QStringLiteral("") : hash);
}

}  // namespace

// `condition` is a bare column name placed into the SQL itself, so it must come from the code,
// never from typed text; only `value` is bound.
std::optional<CertificateNumber> RecordsStore::certificateWhere(const QString& condition,
                                                                const QVariant& value) const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM certificate_numbers WHERE %2 = :value")
                      .arg(CERTIFICATE_COLUMNS, condition));
    query.bindValue(":value", value);
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    std::optional<CertificateNumber> found;
    if (query.next()) found = certificateFromRow(query);
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    return found;
}

std::optional<CertificateNumber> RecordsStore::certificateNumberOf(std::int64_t recordId) const {
    return certificateWhere("record_id", qlonglong(recordId));
}

std::optional<CertificateNumber> RecordsStore::certificateWithCode(const QString& code) const {
    return certificateWhere("verification_code", normalisedCode(code));
}

// A record keeps the first number it is given: later calls return that one and ignore `prefix`.
// The early return leaves the transaction uncommitted, which loses nothing, as nothing was
// written.
CertificateNumber RecordsStore::certificateNumber(std::int64_t recordId, const QString& prefix) {
    refuseWhenDamaged();
    const BoundedStatements bound(watch_.get(), database());
    Transaction transaction(*this);
    // Asked again under the lock: another program may have given it meanwhile.
    if (std::optional<CertificateNumber> given = certificateNumberOf(recordId)) return *given;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // The sequence runs over the whole table and does not restart with a new year or prefix. An
    // empty table gives 1.
    query.prepare(
        "SELECT COALESCE(MAX(sequence), 0) + 1, "
        "(SELECT row_hash FROM calibration_records WHERE id = :id) FROM certificate_numbers");
    query.bindValue(":id", qlonglong(recordId));
    if (!query.exec() || !query.next()) fail("cannot be read", query.lastError().text());
    const qlonglong sequence = query.value(0).toLongLong();
    const QString recordHash = query.value(1).toString();
    query.finish();
    const QString issuedAt = utcNowText();
    // Sequence 42 with prefix "AB" in 2031 becomes "AB-2031-000042". Six digits is the least
    // width, so 1000000 is written in full.
    const QString number = QStringLiteral("%1-%2-%3")
                               .arg(prefix)
                               .arg(QDate::currentDate().year())
                               .arg(sequence, 6, 10, QChar('0'));
    const QString code = verificationCodeOf(number, recordHash, issuedAt);
    // Read under the same lock as the number: no row joins the chains between.
    const ChainHead head = readChainHead();
    insertChained(
        "certificate_numbers", certificateChainColumns(),
        {qlonglong(recordId), sequence, number, code, issuedAt, qlonglong(head.records),
         headHash(head.recordsHash), qlonglong(head.outcomes), headHash(head.outcomesHash)});
    transaction.commit();
    // The time is parsed back from the stored text, so the first caller gets the same value as
    // those who look the number up later.
    return {recordId, number, timeFromText(issuedAt), code, head};
}

// Keeps the digest of the file, not its bytes. Keeping the same file twice adds two rows;
// issuedFile answers with the older.
void RecordsStore::keepIssuedFile(std::int64_t recordId, const std::optional<QString>& number,
                                  const QByteArray& fileBytes) {
    refuseWhenDamaged();
    const BoundedStatements bound(watch_.get(), database());
    Transaction transaction(*this);
    insertChained("issued_files", issuedFileChainColumns(),
                  {qlonglong(recordId), number ? QVariant(*number) : nullText(),
                   sha256Hex(fileBytes), utcNowText(), station_, program_});
    transaction.commit();
}

// Finds a file only by its exact bytes: one changed byte gives another digest and so no match.
std::optional<IssuedFile> RecordsStore::issuedFile(const QByteArray& fileBytes) const {
    const BoundedStatements bound(watch_.get(), database());
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(
        "SELECT record_id, number, made_at, station FROM issued_files "
        "WHERE sha256 = :sha256 ORDER BY id LIMIT 1");
    query.bindValue(":sha256", sha256Hex(fileBytes));
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    std::optional<IssuedFile> found;
    if (query.next()) {
        found = IssuedFile{query.value(0).toLongLong(), std::nullopt,
                           timeFromText(query.value(2).toString()), query.value(3).toString()};
        // A file kept without a number has null here, and `number` stays unset instead of becoming
        // an empty text.
        if (!query.value(1).isNull()) found->number = query.value(1).toString();
    }
    if (query.lastError().isValid()) fail("cannot be read", query.lastError().text());
    return found;
}

}  // namespace kaldra
