#pragma once
// Someone who may write the store's tables, knows how the chain is computed
// and has dropped the triggers: they change rows and compute the chain anew,
// so that every row follows from the one before it again.

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "records/records_chain.h"

namespace kaldra {

// Gives every record from `fromId` on another serial number and computes the
// records' chain anew from there.
inline void rewriteRecordChainFrom(QSqlDatabase& db, std::int64_t fromId) {
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(
        QStringLiteral("UPDATE calibration_records SET serial_number = serial_number + 1000 "
                       "WHERE id >= %1")
            .arg(qlonglong(fromId))))
        << query.lastError().text().toStdString();
    const QList<ChainedColumn>& columns = recordChainColumns();
    QStringList names;
    for (const ChainedColumn& column : columns) names << QString::fromLatin1(column.name);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT id, row_hash, %1 FROM calibration_records "
                                          "ORDER BY id")
                               .arg(names.join(", "))))
        << query.lastError().text().toStdString();
    struct Rehashed {
        qlonglong id;
        QString hash;
    };
    std::vector<Rehashed> rehashed;
    QString previous;
    while (query.next()) {
        const qlonglong id = query.value(0).toLongLong();
        if (id < fromId) {
            previous = query.value(1).toString();
            continue;
        }
        QList<QVariant> values;
        for (int i = 0; i < columns.size(); ++i) values << query.value(2 + i);
        previous = chainedHash(previous, canonicalContent(columns, values));
        rehashed.push_back({id, previous});
    }
    query.finish();
    ASSERT_FALSE(rehashed.empty()) << "no record from " << fromId << " on";
    for (const Rehashed& row : rehashed)
        ASSERT_TRUE(query.exec(QStringLiteral("UPDATE calibration_records SET row_hash = '%1' "
                                              "WHERE id = %2")
                                   .arg(row.hash)
                                   .arg(row.id)))
            << query.lastError().text().toStdString();
}

}  // namespace kaldra
