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

#include "records/records_store.h"
#include "tests/support/test_postgresql.h"

namespace kaldra {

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

    QTemporaryDir folder_;
    QString address_;
    int stores_ = 0;
};

// Takes a store back to how the sixth schema version kept it: without the
// results of full checks.
inline QStringList backToSixthVersion() {
    return {"DROP TABLE records_checks", "UPDATE kaldra_schema SET version = 6"};
}

// Takes a store back to how the fifth schema version kept it: without the
// journals of calibration runs.
inline QStringList backToFifthVersion() {
    return {"DROP TABLE records_checks", "DROP TABLE run_entries",
            "UPDATE kaldra_schema SET version = 5"};
}

// Takes a store back to how the second schema version kept it: without what
// certificates, write details, captured rows and run journals added since.
inline QStringList backToSecondVersion(bool sqlite) {
    const QString dropColumn =
        sqlite ? "ALTER TABLE %1 DROP COLUMN %2" : "ALTER TABLE %1 DROP COLUMN %2 CASCADE";
    QStringList statements = {"DROP TABLE records_checks", "DROP TABLE run_entries",
                              "DROP TABLE certificate_numbers",
                              "DROP TABLE issued_files"};
    for (const char* column : {"customer", "order_number", "operator_name", "reference_overdue",
                               "conditions", "captured_rows", "accepted_table_doubts"})
        statements << dropColumn.arg("calibration_records", column);
    return statements << "UPDATE kaldra_schema SET version = 2";
}

}  // namespace kaldra
