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
#include "records/station_key.h"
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

    // With the test's station key, unless the access names another (or an
    // empty one: a program that signs nothing).
    std::unique_ptr<RecordsStore> openStore(const QString& program = "kaldra-cli",
                                            RecordsAccess access = {}) {
        if (access.stationKey.isNull()) access.stationKey = stationKeyFile();
        return std::make_unique<RecordsStore>(RecordsLocation::fromText(address_), program, access);
    }

    // A program of this test's station, as the threads of a test open it.
    RecordsAccess signingAccess() const {
        RecordsAccess access;
        access.stationKey = stationKeyFile();
        return access;
    }

    // The key kaldra-cli of this build signs with, so that the stores the
    // tests make trust the rows the programs they start add.
    QString stationKeyFile() const { return QStringLiteral(KALDRA_TEST_STATION_KEY); }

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

    // Takes the store back to an older version with `statements` (one of
    // the backTo... lists below). Outcome rows written by this program hash
    // the columns that version had not: they are chained again without
    // them, as the older program chained them.
    void goBackInVersion(const QStringList& statements) {
        {
            QSqlDatabase db = sideConnection("forgetting");
            QSqlQuery query(db);
            for (const QString& statement : certificateGuards(false))
                ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
            rehashCertificatesWithoutHeads(query);
            for (const QString& statement : certificateGuards(true))
                ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        }
        closeSide("forgetting");
        runBehindTheProgram(statements);
        // Only a version before outcomes named their write's hash.
        if (!statements.join(' ').contains("record_hash")) return;
        {
            QSqlDatabase db = sideConnection("rechain");
            QSqlQuery query(db);
            const QStringList dropGuards =
                sqlite() ? QStringList{"DROP TRIGGER write_outcomes_append_only"}
                         : QStringList{"DROP TRIGGER write_outcomes_append_only ON write_outcomes"};
            for (const QString& statement : dropGuards) EXPECT_TRUE(query.exec(statement));
            QList<ChainedColumn> columns;
            for (const ChainedColumn& column : outcomeChainColumns())
                if (!column.addedLater) columns << column;
            EXPECT_TRUE(query.exec("SELECT id, record_id, recorded_at, outcome FROM write_outcomes "
                                   "ORDER BY id"));
            std::vector<std::pair<qlonglong, QString>> hashes;
            QString previous;
            while (query.next()) {
                previous = chainedHash(previous, canonicalContent(columns, {query.value(1),
                                                                            query.value(2),
                                                                            query.value(3)}));
                hashes.emplace_back(query.value(0).toLongLong(), previous);
            }
            for (const auto& [id, hash] : hashes)
                EXPECT_TRUE(query.exec(QStringLiteral("UPDATE write_outcomes SET row_hash = '%1' "
                                                      "WHERE id = %2")
                                           .arg(hash)
                                           .arg(id)));
            EXPECT_TRUE(query.exec(
                sqlite() ? "CREATE TRIGGER write_outcomes_append_only BEFORE UPDATE ON "
                           "write_outcomes BEGIN SELECT RAISE(ABORT, 'calibration records are "
                           "only ever appended'); END"
                         : "CREATE TRIGGER write_outcomes_append_only BEFORE UPDATE OR DELETE ON "
                           "write_outcomes FOR EACH ROW EXECUTE FUNCTION kaldra_refuse_change()"))
                << query.lastError().text().toStdString();
        }
        closeSide("rechain");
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
        // Signed again, as the station signed them when it gave the numbers.
        ASSERT_TRUE(query.exec("SELECT identity FROM store_identity") && query.next());
        const QString identity = query.value(0).toString();
        query.finish();
        const StationKey key = StationKey::load(QStringLiteral(KALDRA_TEST_STATION_KEY));
        for (const auto& [id, hash] : hashes)
            ASSERT_TRUE(query.exec(
                QStringLiteral("UPDATE certificate_numbers SET row_hash = '%1', signature = '%2' "
                               "WHERE id = %3")
                    .arg(hash)
                    .arg(key.sign(signedRowMessage(identity, "certificate_numbers", hash)))
                    .arg(id)))
                << query.lastError().text().toStdString();
    }
};

// Takes a store back to how the eighth schema version kept it: certificate
// numbers without the chains' head (goBackInVersion hashes them anew).
inline QStringList backToEighthVersion() {
    return withoutChainHeads() << "UPDATE kaldra_schema SET version = 8";
}

// Takes a store back to how the seventh schema version kept it: without the
// results of full checks.
inline QStringList backToSeventhVersion() {
    return backToEighthVersion() +
           QStringList{"DROP TABLE records_checks", "UPDATE kaldra_schema SET version = 7"};
}

// Takes a store back to how the sixth schema version kept it: without its
// identity, its trusted station keys, and the rows' signatures.
inline QStringList backToSixthVersion(bool sqlite) {
    const QString dropColumn =
        sqlite ? "ALTER TABLE %1 DROP COLUMN %2" : "ALTER TABLE %1 DROP COLUMN %2 CASCADE";
    QStringList statements = backToSeventhVersion();
    statements << QStringList{"DROP TABLE store_identity", "DROP TABLE station_keys",
                              dropColumn.arg("write_outcomes", "store_identity"),
                              dropColumn.arg("write_outcomes", "record_hash"),
                              dropColumn.arg("login_attempts", "row_hash")};
    for (const char* table : {"calibration_records", "write_outcomes", "certificate_numbers",
                              "issued_files", "login_attempts", "run_entries"})
        statements << dropColumn.arg(table, "signed_by") << dropColumn.arg(table, "signature");
    return statements << "UPDATE kaldra_schema SET version = 6";
}

// Takes a store back to how the fifth schema version kept it: without the
// journals of calibration runs.
inline QStringList backToFifthVersion(bool sqlite) {
    return backToSixthVersion(sqlite) +
           QStringList{"DROP TABLE run_entries", "UPDATE kaldra_schema SET version = 5"};
}

// Takes a store back to how the second schema version kept it: without what
// certificates, write details, captured rows and run journals added since.
inline QStringList backToSecondVersion(bool sqlite) {
    const QString dropColumn =
        sqlite ? "ALTER TABLE %1 DROP COLUMN %2" : "ALTER TABLE %1 DROP COLUMN %2 CASCADE";
    QStringList statements = backToSixthVersion(sqlite);
    statements << "DROP TABLE run_entries" << "DROP TABLE certificate_numbers"
               << "DROP TABLE issued_files";
    for (const char* column : {"customer", "order_number", "operator_name", "reference_overdue",
                               "conditions", "captured_rows", "accepted_table_doubts"})
        statements << dropColumn.arg("calibration_records", column);
    return statements << "UPDATE kaldra_schema SET version = 2";
}

}  // namespace kaldra
