// Rows signed by the station that added them: someone who may add rows to
// the store but holds no trusted station's key cannot make one pass the check.

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QTemporaryDir>

#include "records/records_chain.h"
#include "records/records_store.h"
#include "records/station_key.h"
#include "tests/records/sample_records.h"
#include "tests/records/store_fixture.h"

namespace kaldra {
namespace {

using Engine = RecordsLocation::Engine;

class StationSignaturesTest : public StoreOnEachEngine {
protected:
    // A write whose outcome never came: the kind of record a forger wants
    // to see as verified.
    std::int64_t interruptedWrite() {
        auto store = openStore();
        const std::int64_t verified = store->append(writeRecord(101));
        store->appendOutcome(verified, WriteOutcome::Verified);
        return store->append(writeRecord(102));
    }

    // The outcome row a forger computes for record `id`: every chained column
    // as the program would write it, the hash over the row before.
    struct ForgedOutcome {
        QString time;
        QString rowHash;
        QString identity;
        QString recordHash;
    };
    ForgedOutcome forgedOutcome(QSqlDatabase& db, std::int64_t id) {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec("SELECT identity FROM store_identity") && query.next());
        ForgedOutcome forged{"2026-12-18T10:00:00.000Z", {}, query.value(0).toString(), {}};
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT row_hash FROM calibration_records "
                                              "WHERE id = %1")
                                   .arg(id)) &&
                    query.next());
        forged.recordHash = query.value(0).toString();
        EXPECT_TRUE(query.exec("SELECT row_hash FROM write_outcomes ORDER BY id DESC LIMIT 1") &&
                    query.next());
        const QString previous = query.value(0).toString();
        forged.rowHash = chainedHash(
            previous, canonicalContent(outcomeChainColumns(),
                                       {qlonglong(id), forged.time, QStringLiteral("verified"),
                                        forged.identity, forged.recordHash}));
        return forged;
    }

    void insertForged(QSqlDatabase& db, std::int64_t id, const QString& signer,
                      const QString& signature) {
        const ForgedOutcome forged = forgedOutcome(db, id);
        QSqlQuery insert(db);
        insert.prepare(
            "INSERT INTO write_outcomes (record_id, recorded_at, outcome, store_identity, "
            "record_hash, row_hash, signed_by, signature) VALUES (?, ?, 'verified', ?, ?, ?, ?, ?)");
        insert.addBindValue(qlonglong(id));
        insert.addBindValue(forged.time);
        insert.addBindValue(forged.identity);
        insert.addBindValue(forged.recordHash);
        insert.addBindValue(forged.rowHash);
        insert.addBindValue(signer.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : signer);
        insert.addBindValue(signature.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                                : signature);
        EXPECT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }

    QString signatureOfFirstOutcome(QSqlDatabase& db) {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec("SELECT signature FROM write_outcomes ORDER BY id LIMIT 1") &&
                    query.next());
        return query.value(0).toString();
    }
};

// An interrupted write made to look verified by an INSERT that keeps the
// chain: the check names the row, however the forger signs it.
TEST_P(StationSignaturesTest, AForgedOutcomeThatKeepsTheChainIsNamed) {
    QTemporaryDir forgerFolder;
    const StationKey forgerKey =
        StationKey::loadOrMake(forgerFolder.filePath("forger.key"));
    struct Case {
        const char* what;
        bool signedByForger;
        bool borrowedSignature;
        const char* fault;
    };
    for (const Case& c : {Case{"unsigned", false, false, "is not signed by any station"},
                          Case{"signed with a key of its own", true, false,
                               "is signed by a station the store does not trust"},
                          Case{"a trusted station's signature copied from another row", false,
                               true, "does not match its signature"}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        const std::int64_t id = interruptedWrite();
        const QString trusted = openStore()->stationPublicKey();
        {
            QSqlDatabase db = sideConnection("forger");
            QString signer, signature;
            if (c.signedByForger) {
                signer = forgerKey.publicKey();
                signature = forgerKey.sign(signedRowMessage(forgedOutcome(db, id).identity,
                                                            "write_outcomes",
                                                            forgedOutcome(db, id).rowHash));
            } else if (c.borrowedSignature) {
                signer = trusted;
                signature = signatureOfFirstOutcome(db);
            }
            insertForged(db, id, signer, signature);
        }
        closeSide("forger");
        auto store = openStore();
        // What the forger wanted, but nothing is certified or exported from it.
        const CalibrationRecord forged = *store->record(id);
        EXPECT_EQ(forged.outcome, WriteOutcome::Verified);
        EXPECT_NE(damagedRecordText(forged).value_or("").find("its outcome (row 2)"),
                  std::string::npos)
            << forged.signatureFault;
        const RecordsCheck check = store->verifyRecords();
        EXPECT_EQ(check.faultyRecord, id);
        EXPECT_NE(check.fault.indexOf(QStringLiteral("the outcome (row 2) of record %1").arg(id)),
                  -1)
            << check.fault.toStdString();
        EXPECT_NE(check.fault.indexOf(c.fault), -1) << check.fault.toStdString();
    }
}

// A station the owner has not registered: its rows are named until it is.
TEST_P(StationSignaturesTest, ARowOfAStationTheStoreDoesNotTrustIsNamedUntilItIsTrusted) {
    interruptedWrite();
    QTemporaryDir otherFolder;
    RecordsAccess other;
    other.stationKey = otherFolder.filePath("other.key");
    auto newcomer = openStore("kaldra", other);
    const std::int64_t id = newcomer->append(writeRecord(103));
    RecordsCheck check = newcomer->verifyRecords();
    EXPECT_EQ(check.faultyRecord, id);
    EXPECT_NE(check.fault.indexOf("does not trust"), -1) << check.fault.toStdString();

    openStore()->trustStation(newcomer->stationPublicKey(), "bench-2");
    check = newcomer->verifyRecords();
    EXPECT_TRUE(check.intact()) << check.fault.toStdString();
    EXPECT_EQ(newcomer->trustedStations().size(), 2u);
    EXPECT_EQ(newcomer->trustedStations().back().station, "bench-2");
    EXPECT_THROW(newcomer->trustStation("not a key", "x"), RecordsError);
}

// Login attempts are chained and signed like the records: one taken away
// (which would also reset the count of refusals) is named.
TEST_P(StationSignaturesTest, ALoginAttemptTakenAwayIsNamed) {
    auto store = openStore();
    for (bool accepted : {false, false, true}) store->appendLoginAttempt(7, accepted);
    EXPECT_TRUE(store->verifyRecords().intact()) << store->verifyRecords().fault.toStdString();
    runBehindTheProgram({sqlite() ? "DROP TRIGGER login_attempts_no_delete"
                                  : "DROP TRIGGER login_attempts_append_only ON login_attempts",
                         "DELETE FROM login_attempts WHERE id = 1"});
    EXPECT_NE(openStore()->verifyRecords().fault.indexOf("login attempt 2 does not match the chain"),
              -1);
}

// A store made before rows were signed keeps its rows and their chain; they
// are counted as unsigned, and what comes after is signed.
TEST_P(StationSignaturesTest, AnUpgradedStoreKeepsItsOlderRowsAsUnsigned) {
    const std::int64_t id = interruptedWrite();
    openStore()->appendLoginAttempt(7, false);
    goBackInVersion(backToSixthVersion(sqlite()));
    auto store = openStore();
    EXPECT_EQ(store->schemaVersion(), RECORDS_SCHEMA_VERSION);
    RecordsCheck check = store->verifyRecords();
    EXPECT_TRUE(check.intact()) << check.fault.toStdString();
    EXPECT_EQ(check.unsignedRows, 3);  // two records, one outcome
    store->appendOutcome(id, WriteOutcome::Verified);
    store->appendLoginAttempt(7, true);
    check = store->verifyRecords();
    EXPECT_TRUE(check.intact()) << check.fault.toStdString();
    EXPECT_EQ(check.unsignedRows, 3);
}

// The lab's shared server as the README sets it up: the stations' role may
// add and read rows, but neither register a key nor make an identity, so an
// outcome it forges is named.
TEST_P(StationSignaturesTest, TheStationRoleCanNeitherTrustAKeyNorForgeAnOutcome) {
    if (sqlite()) GTEST_SKIP() << "a SQLite file has no roles";
    const std::int64_t id = interruptedWrite();
    const RecordsLocation owner = RecordsLocation::fromText(address_);
    const QString role = "station_" + owner.databaseName.right(12).toLower();
    runBehindTheProgram(
        {QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'")
             .arg(role, qEnvironmentVariable("PGPASSWORD")),
         QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(owner.databaseName, role),
         QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(role),
         QStringLiteral("GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA public TO %1").arg(role),
         QStringLiteral("REVOKE INSERT ON store_identity, station_keys FROM %1").arg(role)});
    RecordsLocation station = owner;
    station.user = role;
    {
        QTemporaryDir forgerFolder;
        RecordsAccess forger;
        forger.stationKey = forgerFolder.filePath("forger.key");
        RecordsStore store(station, "kaldra-cli", forger);
        EXPECT_THROW(store.trustStation(store.stationPublicKey(), "forger"), RecordsError);
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "station-role");
        db.setHostName(station.host);
        db.setPort(station.port);
        db.setDatabaseName(station.databaseName);
        db.setUserName(role);
        db.setPassword(qEnvironmentVariable("PGPASSWORD"));
        ASSERT_TRUE(db.open());
        insertForged(db, id, {}, {});
        db.close();
    }
    QSqlDatabase::removeDatabase("station-role");
    const RecordsCheck check = openStore()->verifyRecords();
    EXPECT_EQ(check.faultyRecord, id);
    EXPECT_NE(check.fault.indexOf("is not signed by any station"), -1) << check.fault.toStdString();
    runBehindTheProgram(
        {QStringLiteral("DROP OWNED BY %1").arg(role), QStringLiteral("DROP ROLE %1").arg(role)});
}

INSTANTIATE_TEST_SUITE_P(Records, StationSignaturesTest,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) {
                             return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

// The key file: made once, kept, and refused when it is not a key.
TEST(StationKeyFile, IsMadeOnceReadBackAndRefusedWhenDamaged) {
    QTemporaryDir folder;
    const QString file = folder.filePath("Kaldra-station.key");
    const StationKey made = StationKey::loadOrMake(file);
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions{});
    const StationKey again = StationKey::loadOrMake(file);
    EXPECT_EQ(made.publicKey(), again.publicKey());
    const QByteArray message = "row";
    EXPECT_TRUE(signatureHolds(made.publicKey(), message, again.sign(message)));
    EXPECT_FALSE(signatureHolds(made.publicKey(), "another row", again.sign(message)));

    for (const QByteArray& damaged :
         {QByteArray("not a key\n"), QByteArray("kaldra-station-key 1\n12ab\n"), QByteArray()}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(damaged);
        out.close();
        EXPECT_THROW(StationKey::load(file), RecordsError) << damaged.toStdString();
    }
}

}  // namespace
}  // namespace kaldra
