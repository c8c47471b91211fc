#pragma once
// What the files of the records store share and its callers never see: only
// files in records/ include it. The transaction is defined with the connection
// (records_store_connection.cpp), markPendingFrom with the journal intake
// (records_store_journal_intake.cpp).

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <vector>

#include "records/records_store.h"

namespace kaldra {

struct JournalledOutcome;

// A write in progress: on SQLite it holds the database's write lock, on a
// server the chain's lock, so rows are chained one program at a time.
// Rolled back unless committed.
class RecordsStore::Transaction {
public:
    explicit Transaction(const RecordsStore& store);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    const RecordsStore& store_;
    bool open_ = false;
};

// A null of the column's type, so PostgreSQL gets a typed parameter.
inline QVariant nullBlob() {
    return QVariant(QMetaType::fromType<QByteArray>());
}
inline QVariant nullInteger() {
    return QVariant(QMetaType::fromType<qlonglong>());
}
inline QVariant nullText() {
    return QVariant(QMetaType::fromType<QString>());
}

// The journal's outcome for a write or restore that has none stored yet.
void markPendingFrom(const std::vector<JournalledOutcome>& pending, CalibrationRecord& record);

}  // namespace kaldra
