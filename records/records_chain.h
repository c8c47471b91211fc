#pragma once
// The hash chain over the store's rows. Each record and each outcome row
// keeps the SHA-256 of the previous row's hash (of the same table) and of its
// own content, so a row changed, inserted or removed behind the program's
// back shows at the next row that was written honestly. Whoever can rewrite
// the file or the tables can also compute a new chain; the chain shows
// tampering, it does not prevent it.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>
#include <string_view>

namespace kaldra {

// How a column's value is hashed: its type fixes the bytes, so the same
// value read back from either engine gives the same hash.
enum class ColumnKind { Text, Integer, Blob };

struct ChainedColumn {
    const char* name;
    ColumnKind kind;
    // A column added after rows were first chained: it counts, by its name,
    // only when it holds a value, so the rows chained before it keep their
    // hashes.
    bool addedLater = false;
};

// The columns of a record that its hash covers, in this order.
const QList<ChainedColumn>& recordChainColumns();
// Those of them that the first chained stores had.
QList<ChainedColumn> originalRecordChainColumns();
// The columns of an outcome row that its hash covers.
const QList<ChainedColumn>& outcomeChainColumns();
// The columns of a certificate number's row, and of an issued file's row.
const QList<ChainedColumn>& certificateChainColumns();
const QList<ChainedColumn>& issuedFileChainColumns();
// The columns of an entry of a calibration run's journal.
const QList<ChainedColumn>& runEntryChainColumns();

// The columns of a full check's kept result.
const QList<ChainedColumn>& recordsCheckChainColumns();

// The columns of a login attempt.
const QList<ChainedColumn>& loginAttemptChainColumns();

// What a station signs for a row of `table` in the store with `identity`.
QByteArray signedRowMessage(const QString& identity, const QString& table, const QString& rowHash);

// The values' bytes, each tagged and length-prefixed: no two lists of values
// give the same bytes.
QByteArray canonicalContent(const QList<ChainedColumn>& columns, const QList<QVariant>& values);

// Lower-case hexadecimal SHA-256 of the previous row's hash and this row's content.
QString chainedHash(const QString& previousHash, const QByteArray& content);

// SHA-256 of a record's two images (as-found and sent) as stored, either
// possibly null: the checksum kept with the record.
QString imagesChecksum(const QVariant& foundImage, const QVariant& sentImage);

// An image column as stored: its bytes, or nothing when it is null (which
// the checksum tells apart from an empty blob).
using StoredImage = std::optional<std::string_view>;

// Whether the images match the checksum kept with them (lower-case
// hexadecimal, as imagesChecksum gives it): the same hash, without building
// the content or the text, for a check that reads the images' bytes as the
// engine holds them.
bool imagesMatchChecksum(std::string_view checksum, StoredImage foundImage, StoredImage sentImage);

}  // namespace kaldra
