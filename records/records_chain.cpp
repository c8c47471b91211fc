/*
 * Turns rows of the store's tables into SHA-256 hashes that link each row to the one before it. A
 * column list fixes which values count and in what order, canonicalContent() writes them as
 * unambiguous bytes, and chainedHash() hashes those bytes behind the previous row's hash. A
 * record's two images also get a checksum of their own, made by imagesChecksum() and tested by
 * imagesMatchChecksum(), which feeds the same bytes to OpenSSL piece by piece. The byte format and
 * the column order are part of every stored hash, so changing either makes existing rows fail
 * their check.
 */
#include "records/records_chain.h"

#include <openssl/evp.h>

#include <charconv>
#include <memory>

namespace kaldra {

namespace {

// Integers are hashed as decimal text, so a flag read back as true or as 1 gives "1" either way.
// Text is hashed as UTF-8.
QByteArray valueBytes(ColumnKind kind, const QVariant& value) {
    switch (kind) {
        case ColumnKind::Text:
            return value.toString().toUtf8();
        case ColumnKind::Integer:
            return QByteArray::number(value.toLongLong());
        case ColumnKind::Blob:
            return value.toByteArray();
    }
    return {};
}

// OpenSSL's SHA-256 uses the processor's SHA instructions where it has them:
// a listing checks the images of every record it shows. The algorithm is
// looked up once; a lookup per hash would cost more than the hash.
const EVP_MD* sha256Algorithm() {
    // Initialised once even when threads race here, and kept for the life of the process.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return sha256;
}

QString sha256Hex(const QByteArray& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.constData(), std::size_t(bytes.size()), digest, &size, sha256Algorithm(),
               nullptr);
    // fromRawData() only borrows the local digest; toHex() copies it into new text before the
    // array goes out of scope.
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char*>(digest), int(size)).toHex());
}

QByteArray lengthOf(qsizetype size) {
    return QByteArray::number(static_cast<qlonglong>(size));
}

// One hashing context per thread, kept: a listing hashes a record's images
// thousands of times over.
EVP_MD_CTX* reusedContext() {
    // Each thread has its own context, since two hashes running in one would mix their bytes. It
    // is freed when the thread ends.
    thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(
        EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return context.get();
}

// An image as canonicalContent() gives a blob column: "N;", or "V<length>:<bytes>;".
void hashStoredImage(EVP_MD_CTX* context, const StoredImage& image) {
    if (!image) {
        EVP_DigestUpdate(context, "N;", 2);
        return;
    }
    // Room for 'V', the 20 digits of the largest 64-bit size and ':'. The limit given to
    // to_chars() holds back the last byte, so the colon always fits.
    char prefix[24] = {'V'};
    char* end = std::to_chars(prefix + 1, prefix + sizeof prefix - 1, image->size()).ptr;
    *end++ = ':';
    EVP_DigestUpdate(context, prefix, std::size_t(end - prefix));
    EVP_DigestUpdate(context, image->data(), image->size());
    EVP_DigestUpdate(context, ";", 1);
}

// Compares digit by digit without building a string: byte 0xAF must appear as 'a' then 'f'.
// Upper-case digits do not match, nor does a checksum of another length; SHA-256's 32 bytes need
// exactly 64 digits.
bool sameAsHex(std::string_view hex, const unsigned char* digest, unsigned int size) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    if (hex.size() != 2 * std::size_t(size)) return false;
    for (unsigned int i = 0; i < size; ++i)
        if (hex[2 * i] != DIGITS[digest[i] >> 4] || hex[2 * i + 1] != DIGITS[digest[i] & 0xF])
            return false;
    return true;
}

}  // namespace

// Values are matched to these columns by position, so callers must supply them in this order. A
// new column needs the addedLater mark; without it, even a null would add "N;" and change the hash
// of every older row.
const QList<ChainedColumn>& recordChainColumns() {
    static const QList<ChainedColumn> columns = {
        {"kind", ColumnKind::Text},
        {"recorded_at", ColumnKind::Text},
        {"station", ColumnKind::Text},
        {"program", ColumnKind::Text},
        {"laboratory", ColumnKind::Integer},
        {"device_type", ColumnKind::Integer},
        {"serial_number", ColumnKind::Integer},
        {"sensor_id", ColumnKind::Blob},
        {"found_identity", ColumnKind::Blob},
        {"found_image", ColumnKind::Blob},
        {"sent_identity", ColumnKind::Blob},
        {"sent_image", ColumnKind::Blob},
        {"table_text", ColumnKind::Blob},
        {"restored_from", ColumnKind::Integer},
        {"images_sha256", ColumnKind::Text},
        {"customer", ColumnKind::Text, true},
        {"order_number", ColumnKind::Text, true},
        {"operator_name", ColumnKind::Text, true},
        {"reference_overdue", ColumnKind::Integer, true},
        {"conditions", ColumnKind::Text, true},
        {"captured_rows", ColumnKind::Text, true},
        {"accepted_table_doubts", ColumnKind::Text, true},
    };
    return columns;
}

// Leaves 15 of the 22 columns. A row whose later columns are all null has the same content under
// either list.
QList<ChainedColumn> originalRecordChainColumns() {
    QList<ChainedColumn> original;
    for (const ChainedColumn& column : recordChainColumns())
        if (!column.addedLater) original << column;
    return original;
}

const QList<ChainedColumn>& outcomeChainColumns() {
    static const QList<ChainedColumn> columns = {
        {"record_id", ColumnKind::Integer},
        {"recorded_at", ColumnKind::Text},
        {"outcome", ColumnKind::Text},
        {"store_identity", ColumnKind::Text, true},
        {"record_hash", ColumnKind::Text, true},
    };
    return columns;
}

const QList<ChainedColumn>& recordsCheckChainColumns() {
    static const QList<ChainedColumn> columns = {
        {"checked_at", ColumnKind::Text}, {"station", ColumnKind::Text},
        {"program", ColumnKind::Text},    {"records", ColumnKind::Integer},
        {"fault", ColumnKind::Text},      {"faulty_record", ColumnKind::Integer},
    };
    return columns;
}

const QList<ChainedColumn>& loginAttemptChainColumns() {
    static const QList<ChainedColumn> columns = {
        {"recorded_at", ColumnKind::Text}, {"station", ColumnKind::Text},
        {"program", ColumnKind::Text},     {"laboratory", ColumnKind::Integer},
        {"accepted", ColumnKind::Integer},
    };
    return columns;
}

// The table's name is part of the message, so a signature made for a row of one table does not fit
// a row of another, even with an equal hash.
QByteArray signedRowMessage(const QString& identity, const QString& table, const QString& rowHash) {
    return "kaldra-row 1\n" + identity.toLatin1() + '\n' + table.toLatin1() + '\n' +
           rowHash.toLatin1();
}

const QList<ChainedColumn>& certificateChainColumns() {
    static const QList<ChainedColumn> columns = {
        {"record_id", ColumnKind::Integer},
        {"sequence", ColumnKind::Integer},
        {"number", ColumnKind::Text},
        {"verification_code", ColumnKind::Text},
        {"issued_at", ColumnKind::Text},
        // The chains' head when the number was given.
        {"head_records", ColumnKind::Integer, true},
        {"head_records_hash", ColumnKind::Text, true},
        {"head_outcomes", ColumnKind::Integer, true},
        {"head_outcomes_hash", ColumnKind::Text, true},
    };
    return columns;
}

const QList<ChainedColumn>& issuedFileChainColumns() {
    static const QList<ChainedColumn> columns = {
        {"record_id", ColumnKind::Integer},
        {"number", ColumnKind::Text},
        {"sha256", ColumnKind::Text},
        {"made_at", ColumnKind::Text},
        {"station", ColumnKind::Text},
        {"program", ColumnKind::Text},
    };
    return columns;
}

// A run's first entry has no run_id: its own id is the run's.
const QList<ChainedColumn>& runEntryChainColumns() {
    // run_id is not marked as added later, so a first entry's content starts with "N;", while one
    // belonging to run 12 starts with "V2:12;".
    static const QList<ChainedColumn> columns = {
        {"run_id", ColumnKind::Integer},
        {"recorded_at", ColumnKind::Text},
        {"station", ColumnKind::Text},
        {"program", ColumnKind::Text},
        {"kind", ColumnKind::Text},
        {"body", ColumnKind::Blob},
    };
    return columns;
}

QByteArray canonicalContent(const QList<ChainedColumn>& columns, const QList<QVariant>& values) {
    QByteArray content;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // A list of values shorter than the columns counts as null for the rest; surplus values
        // are ignored.
        const QVariant value = i < values.size() ? values[i] : QVariant();
        // The name is needed because null later columns leave no trace: without it, a customer "A"
        // and an order number "A" would both give just "V1:A;". With it they give "customer=V1:A;"
        // and "order_number=V1:A;".
        if (columns[i].addedLater) {
            if (value.isNull()) continue;
            content += QByteArray(columns[i].name) + '=';
        } else if (value.isNull()) {
            content += "N;";
            continue;
        }
        const QByteArray bytes = valueBytes(columns[i].kind, value);
        // The length counts bytes, not characters: "é" gives "V2:" and its two UTF-8 bytes. As it
        // comes first, a ';' or ':' inside a value cannot be taken for a separator.
        content += 'V' + lengthOf(bytes.size()) + ':' + bytes + ';';
    }
    return content;
}

// The hexadecimal hash holds no newline, so the first one marks where the row's content begins.
QString chainedHash(const QString& previousHash, const QByteArray& content) {
    return sha256Hex(previousHash.toLatin1() + '\n' + content);
}

// Neither column is marked as added later, so a missing image still counts: two nulls hash "N;N;",
// and a found image alone differs from the same image sent.
QString imagesChecksum(const QVariant& foundImage, const QVariant& sentImage) {
    static const QList<ChainedColumn> images = {{"found_image", ColumnKind::Blob},
                                                {"sent_image", ColumnKind::Blob}};
    return sha256Hex(canonicalContent(images, {foundImage, sentImage}));
}

// A hash that cannot be made counts as a mismatch: a record is never passed
// unchecked.
bool imagesMatchChecksum(std::string_view checksum, StoredImage foundImage, StoredImage sentImage) {
    EVP_MD_CTX* context = reusedContext();
    // Initialising again discards whatever an earlier check left in the thread's context.
    if (!context || !EVP_DigestInit_ex(context, sha256Algorithm(), nullptr)) return false;
    // Found before sent, as in imagesChecksum(); the two functions must change together.
    hashStoredImage(context, foundImage);
    hashStoredImage(context, sentImage);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_DigestFinal_ex(context, digest, &size)) return false;
    return sameAsHex(checksum, digest, size);
}

}  // namespace kaldra
