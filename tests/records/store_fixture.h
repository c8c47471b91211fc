#pragma once
// One store per test, on the engine the test is instantiated for: a SQLite
// file in a temporary folder, or a fresh database on the test run's server.
// Calling SetUp() again gives a new, empty store (a table of cases).

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <utility>
#include <vector>

#include "records/records_chain.h"
#include "records/records_store.h"
#include "tests/support/test_postgresql.h"

namespace kaldra {

// Takes the certificate numbers back to how they were kept before they held
// the chains' head.
inline QStringList withoutChainHeads() {
    QStringList statements;
    for (const char* column :
         {"head_records", "head_records_hash", "head_outcomes", "head_outcomes_hash"})
        statements << QStringLiteral("ALTER TABLE certificate_numbers DROP COLUMN %1").arg(column);
    return statements;
}

class StoreOnEachEngine : public ::testing::TestWithParam<RecordsLocation::Engine> {
protected:
    void SetUp() override {
        if (GetParam() == RecordsLocation::Engine::SQLite) {
            ASSERT_TRUE(folder_.isValid());
            address_ = folder_.filePath(
                stores_++ == 0 ? QStringLiteral("Kaldra-records.sqlite")
                               : QStringLiteral("Kaldra-records-%1.sqlite").arg(stores_));
            return;
        }
        if (qEnvironmentVariableIsEmpty("KALDRA_TEST_POSTGRESQL"))
            GTEST_SKIP() << "no PostgreSQL server: run the tests through ctest, which starts one";
        const auto server = testing::testPostgreSql();
        ASSERT_TRUE(server) << "the test run's PostgreSQL server is not there";
        address_ = testing::freshPostgreSqlDatabase(
            *server, ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::unique_ptr<RecordsStore> openStore(const QString& program = "kaldra-cli",
                                            const RecordsAccess& access = {}) {
        return std::make_unique<RecordsStore>(RecordsLocation::fromText(address_), program, access);
    }

    // A connection of someone else's, past the program: plain SQL on the
    // store's tables. Closed with closeSide().
    QSqlDatabase sideConnection(const QString& name) {
        const RecordsLocation location = RecordsLocation::fromText(address_);
        const bool sqlite = location.engine == RecordsLocation::Engine::SQLite;
        QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? "QSQLITE" : "QPSQL", name);
        db.setDatabaseName(sqlite ? location.sqliteFile : location.databaseName);
        if (!sqlite) {
            db.setHostName(location.host);
            db.setPort(location.port);
            db.setUserName(location.user);
        }
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        return db;
    }

    static void closeSide(const QString& name) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid()) db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Someone else's statements, each of which must be taken.
    void runBehindTheProgram(const QStringList& statements) {
        {
            QSqlDatabase db = sideConnection("behind");
            QSqlQuery query(db);
            for (const QString& statement : statements)
                EXPECT_TRUE(query.exec(statement))
                    << statement.toStdString() << ": " << query.lastError().text().toStdString();
        }
        closeSide("behind");
    }

    bool sqlite() const { return GetParam() == RecordsLocation::Engine::SQLite; }

    // Takes the certificate numbers back to how programs kept them before
    // they held the chains' head: the head's columns gone and every row
    // hashed without them, as those programs hashed it. The triggers that
    // guard the rows are put back as they were.
    void forgetChainHeads() {
        {
            QSqlDatabase db = sideConnection("forgetting");
            QSqlQuery query(db);
            for (const QString& statement : certificateGuards(false))
                ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
            rehashCertificatesWithoutHeads(query);
            for (const QString& statement : withoutChainHeads() + certificateGuards(true))
                ASSERT_TRUE(query.exec(statement)) << statement.toStdString() << ": "
                                                   << query.lastError().text().toStdString();
        }
        closeSide("forgetting");
    }

    QTemporaryDir folder_;
    QString address_;
    int stores_ = 0;

private:
    // Dropped, or made again as the store makes them.
    QStringList certificateGuards(bool make) const {
        const QString table = "certificate_numbers";
        if (!make)
            return sqlite() ? QStringList{QStringLiteral("DROP TRIGGER %1_append_only").arg(table),
                                          QStringLiteral("DROP TRIGGER %1_no_delete").arg(table)}
                            : QStringList{QStringLiteral("DROP TRIGGER %1_append_only ON %1")
                                              .arg(table)};
        if (!sqlite())
            return {QStringLiteral("CREATE TRIGGER %1_append_only BEFORE UPDATE OR DELETE ON %1 "
                                   "FOR EACH ROW EXECUTE FUNCTION kaldra_refuse_change()")
                        .arg(table)};
        const QString guard = QStringLiteral(
            "CREATE TRIGGER %1_%2 BEFORE %3 ON %1 BEGIN "
            "SELECT RAISE(ABORT, 'calibration records are only ever appended'); END");
        return {guard.arg(table, "append_only", "UPDATE"), guard.arg(table, "no_delete", "DELETE")};
    }

    static void rehashCertificatesWithoutHeads(QSqlQuery& query) {
        const QList<ChainedColumn>& columns = certificateChainColumns();
        QStringList names;
        for (const ChainedColumn& column : columns) names << QString::fromLatin1(column.name);
        ASSERT_TRUE(query.exec(
            QStringLiteral("SELECT id, %1 FROM certificate_numbers ORDER BY id").arg(names.join(", "))))
            << query.lastError().text().toStdString();
        std::vector<std::pair<qlonglong, QString>> hashes;
        QString previous;
        while (query.next()) {
            QList<QVariant> values;
            for (int i = 0; i < columns.size(); ++i)
                values << (QByteArray(columns[i].name).startsWith("head_") ? QVariant()
                                                                            : query.value(1 + i));
            previous = chainedHash(previous, canonicalContent(columns, values));
            hashes.emplace_back(query.value(0).toLongLong(), previous);
        }
        query.finish();
        for (const auto& [id, hash] : hashes)
            ASSERT_TRUE(query.exec(
                QStringLiteral("UPDATE certificate_numbers SET row_hash = '%1' WHERE id = %2")
                    .arg(hash)
                    .arg(id)))
                << query.lastError().text().toStdString();
    }
};

// Takes a store back to how the sixth schema version kept it, once its
// certificate numbers are without heads (forgetChainHeads()).
inline QStringList backToSixthVersion() {
    return {"UPDATE kaldra_schema SET version = 6"};
}

// Takes a store back to how the fifth schema version kept it, once its
// certificate numbers are without heads (forgetChainHeads()): without the
// journals of calibration runs.
inline QStringList backToFifthVersion() {
    return {"DROP TABLE run_entries", "UPDATE kaldra_schema SET version = 5"};
}

// Takes a store back to how the second schema version kept it: without what
// certificates, write details, captured rows and run journals added since.
inline QStringList backToSecondVersion(bool sqlite) {
    const QString dropColumn =
        sqlite ? "ALTER TABLE %1 DROP COLUMN %2" : "ALTER TABLE %1 DROP COLUMN %2 CASCADE";
    QStringList statements = {"DROP TABLE run_entries", "DROP TABLE certificate_numbers",
                              "DROP TABLE issued_files"};
    for (const char* column : {"customer", "order_number", "operator_name", "reference_overdue",
                               "conditions", "captured_rows", "accepted_table_doubts"})
        statements << dropColumn.arg("calibration_records", column);
    return statements << "UPDATE kaldra_schema SET version = 2";
}

}  // namespace kaldra
