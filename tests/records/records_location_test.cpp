#include <gtest/gtest.h>

#include "records/records_store.h"

namespace kaldra {
namespace {

using Engine = RecordsLocation::Engine;

struct AddressCase {
    const char* name;
    const char* text;
    const char* host;
    int port;
    const char* user;
    const char* database;
};

class ServerAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddress, NamesHostPortUserAndDatabase) {
    const AddressCase& c = GetParam();
    const RecordsLocation location = RecordsLocation::fromText(c.text);
    EXPECT_EQ(location.engine, Engine::PostgreSQL);
    EXPECT_EQ(location.host, c.host);
    EXPECT_EQ(location.port, c.port);
    EXPECT_EQ(location.user, c.user);
    EXPECT_EQ(location.databaseName, c.database);
    // The name shown to the operator reads back as the same store.
    const RecordsLocation again = RecordsLocation::fromText(location.displayName());
    EXPECT_EQ(again.host, location.host);
    EXPECT_EQ(again.port, location.port);
    EXPECT_EQ(again.user, location.user);
    EXPECT_EQ(again.databaseName, location.databaseName);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ServerAddress,
    ::testing::Values(
        AddressCase{"Full", "postgresql://lab@records.example:5433/kaldra", "records.example", 5433,
                    "lab", "kaldra"},
        AddressCase{"DefaultPort", "postgresql://lab@10.0.0.5/kaldra", "10.0.0.5", 5432, "lab",
                    "kaldra"},
        AddressCase{"NoUser", "postgres://db.lab/records_2", "db.lab", 5432, "", "records_2"},
        AddressCase{"Ipv6", "postgresql://lab@[::1]:6000/kaldra", "::1", 6000, "lab", "kaldra"},
        AddressCase{"SocketFolder", "postgresql://lab@%2Fvar%2Frun%2Fpostgresql/kaldra",
                    "/var/run/postgresql", 5432, "lab", "kaldra"},
        // The scheme in any letter case; the rest of the address as written.
        AddressCase{"UpperCaseScheme", "POSTGRESQL://u@h/db", "h", 5432, "u", "db"},
        AddressCase{"MixedCaseScheme", "PostgreSQL://Lab@Records.Example:5433/Kaldra",
                    "Records.Example", 5433, "Lab", "Kaldra"},
        AddressCase{"UpperCaseShortScheme", "POSTGRES://db.lab/records_2", "db.lab", 5432, "",
                    "records_2"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    const char* text;
    const char* reason;  // part of the message
};

class RefusedAddress : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedAddress, IsRefusedWithTheReason) {
    const RefusedCase& c = GetParam();
    try {
        RecordsLocation::fromText(c.text);
        FAIL() << "accepted " << c.text;
    } catch (const RecordsError& error) {
        EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, RefusedAddress,
    ::testing::Values(
        RefusedCase{"Password", "postgresql://lab:secret@host/kaldra", "PGPASSWORD"},
        RefusedCase{"PasswordUpperCaseScheme", "POSTGRESQL://lab:secret@host/kaldra", "PGPASSWORD"},
        RefusedCase{"NoDatabase", "postgresql://lab@host", "no database"},
        RefusedCase{"EmptyDatabase", "postgresql://lab@host/", "database name"},
        RefusedCase{"Options", "postgresql://lab@host/kaldra?sslmode=disable", "database name"},
        RefusedCase{"Port", "postgresql://lab@host:99999/kaldra", "port"},
        RefusedCase{"NoHost", "postgresql://lab@/kaldra", "no host"},
        RefusedCase{"Nothing", "", "no database"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordsLocation, PasswordNeverAppearsInTheRefusal) {
    try {
        RecordsLocation::fromText("postgresql://lab:hunter2@host/kaldra");
        FAIL();
    } catch (const RecordsError& error) {
        EXPECT_EQ(std::string(error.what()).find("hunter2"), std::string::npos) << error.what();
    }
}

TEST(RecordsLocation, AnythingElseIsASqliteFile) {
    const RecordsLocation location = RecordsLocation::fromText("/srv/lab/Kaldra-records.sqlite");
    EXPECT_EQ(location.engine, Engine::SQLite);
    EXPECT_EQ(location.sqliteFile, "/srv/lab/Kaldra-records.sqlite");
    EXPECT_EQ(location.displayName(), "/srv/lab/Kaldra-records.sqlite");
}

}  // namespace
}  // namespace kaldra
