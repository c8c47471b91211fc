#pragma once
// The throwaway PostgreSQL server that the test run starts (ctest fixture
// "postgresql", scripts/test-postgresql). Tests reach it through the info file
// named by KALDRA_TEST_POSTGRESQL; its password travels the way an operator's
// would, in PGPASSWORD.

#include <QString>
#include <optional>

namespace kaldra::testing {

struct TestPostgreSql {
    QString host;
    int port = 0;
    QString user;
};

// The server of this test run, with PGPASSWORD set for this process and its
// children; nothing when the run started none.
std::optional<TestPostgreSql> testPostgreSql();

// A new, empty database on that server, named after `label` and made unique;
// its address postgresql://user@host:port/name.
QString freshPostgreSqlDatabase(const TestPostgreSql& server, const QString& label);

}  // namespace kaldra::testing
