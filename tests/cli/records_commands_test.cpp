// kaldra-cli read, write and restore with their records, history and record:
// end to end against kaldra-sim on a pseudo-terminal, with the records in a
// SQLite file of the test's folder or in a database of the test run's
// PostgreSQL server. Real time, asserting no durations.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "cli_test_files.h"
#include "login/login_check.h"
#include "login/login_table_file.h"
#include "process_runner.h"
#include "records/records_store.h"
#include "sim/state_file.h"
#include "tests/support/built_programs.h"
#include "tests/support/simulator_process.h"
#include "tests/support/test_postgresql.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

namespace fs = std::filesystem;
using Engine = RecordsLocation::Engine;
using testing::asText;
using testing::C_LOCALE;
using testing::contains;
using testing::FIVE_POINTS;
using testing::NO_SUCH_PORT;
using testing::PASSWORD;
using testing::readBytes;
using testing::runCli;

constexpr std::int32_t SERIAL_NUMBER = 2104711;

// "Recorded as record N in ..." on standard error; 0 when missing.
std::int64_t recordIdIn(const std::string& err) {
    std::smatch match;
    if (!std::regex_search(err, match, std::regex("Recorded as record ([0-9]+) in"))) return 0;
    return std::stoll(match[1]);
}

// A folder, a login table, a records store on the engine of the test, and
// (when started) kaldra-sim keeping its transmitter in state.bin.
class RecordsCliTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("kaldra-cli-records-" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter_++));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        writeCheckValue(path("logins.ini"), 7, passwordSum(PASSWORD));
        if (GetParam() == Engine::SQLite) {
            records_ = path("records.sqlite");
            return;
        }
        if (qEnvironmentVariableIsEmpty("KALDRA_TEST_POSTGRESQL"))
            GTEST_SKIP() << "no PostgreSQL server: run the tests through ctest, which starts one";
        const auto server = testing::testPostgreSql();
        ASSERT_TRUE(server) << "the test run's PostgreSQL server is not there";
        records_ = testing::freshPostgreSqlDatabase(*server, "cli").toStdString();
    }
    void TearDown() override {
        if (simulator_) simulator_->terminate();
        fs::remove_all(folder_);
    }

    void startSimulator(const std::vector<std::string>& extra = {}) {
#ifndef KALDRA_SIM
        GTEST_SKIP() << "kaldra-sim is not built on this platform";
#else
        std::vector<std::string> arguments{"--state", path("state.bin")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        simulator_ = std::make_unique<testing::SimulatorProcess>();
        ASSERT_TRUE(simulator_->start(KALDRA_SIM, arguments)) << simulator_->firstLine();
        port_ = simulator_->terminal();
#endif
    }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    sim::SimulatorState state() const { return sim::readStateFile(path("state.bin")).value(); }
    std::unique_ptr<RecordsStore> store() const {
        return std::make_unique<RecordsStore>(
            RecordsLocation::fromText(QString::fromStdString(records_)), "test", testStationAccess());
    }

    // A command with --records; device commands also get the port and, with
    // --lab, the login table and the password on standard input.
    testing::ProcessResult cli(std::vector<std::string> args) {
        const bool device = args[0] == "read" || args[0] == "write" || args[0] == "restore";
        if (device) args.insert(args.end(), {"--port", port_.empty() ? NO_SUCH_PORT : port_});
        const bool login = args[0] == "write" || args[0] == "restore";
        if (login) args.insert(args.end(), {"--lab", "7", "--login-table", path("logins.ini")});
        args.insert(args.end(), {"--records", records_});
        return runCli(args, login ? std::string(PASSWORD) + "\n" : std::string(), C_LOCALE);
    }

    fs::path folder_;
    std::string records_;
    std::string port_;
    std::unique_ptr<testing::SimulatorProcess> simulator_;
    static inline int counter_ = 0;
};

// A read, a write and the restore of that write: each is in the history, the
// write's as-found image is exactly the one the transmitter held, and the
// restore brings it back.
TEST_P(RecordsCliTest, ReadWriteHistoryRecordAndRestore) {
    ASSERT_NO_FATAL_FAILURE(startSimulator());
    if (IsSkipped()) return;
    const sim::SimulatorState before = state();

    const auto read = cli({"read", "--image", path("read.bin"), "-o", path("read.txt")});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const std::int64_t readId = recordIdIn(read.err);
    const auto write = cli({"write", [&] {
                                std::ofstream(path("table.txt"), std::ios::binary) << FIVE_POINTS;
                                return path("table.txt");
                            }()});
    ASSERT_EQ(write.exitCode, 0) << write.err;
    const std::int64_t writeId = recordIdIn(write.err);
    ASSERT_GT(readId, 0) << read.err;
    ASSERT_GT(writeId, readId) << write.err;
    const sim::SimulatorState written = state();
    ASSERT_NE(written.image, before.image);

    const auto history = cli({"history", "--serial", std::to_string(SERIAL_NUMBER)});
    ASSERT_EQ(history.exitCode, 0) << history.err;
    const std::regex line("^([0-9]+)\t[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\t(read|write)\t(-|7)\t"
                          "Orvix-7 \\(r5\\)\t2104711\t(verified|-)$");
    std::vector<std::string> lines;
    std::istringstream historyLines(history.out);
    for (std::string text; std::getline(historyLines, text);) lines.push_back(text);
    ASSERT_EQ(lines.size(), 2u) << history.out;
    for (const std::string& text : lines) EXPECT_TRUE(std::regex_match(text, line)) << text;
    EXPECT_TRUE(contains(lines[0], std::to_string(writeId) + "\t")) << lines[0];
    EXPECT_TRUE(contains(lines[0], "\twrite\t7\t") && contains(lines[0], "\tverified")) << lines[0];
    EXPECT_TRUE(contains(lines[1], "\tread\t-\t")) << lines[1];
    EXPECT_EQ(cli({"history", "--serial", "1"}).out, "");

    const auto asFound = cli({"record", std::to_string(writeId), "--image", path("found.bin"),
                              "--identity", path("found-id.bin"), "-o", path("found.txt")});
    ASSERT_EQ(asFound.exitCode, 0) << asFound.err;
    EXPECT_EQ(readBytes(path("found.bin")), asText(before.image.bytes()));
    EXPECT_EQ(readBytes(path("found-id.bin")), asText(before.identity.bytes()));
    EXPECT_EQ(readBytes(path("found.txt")), readBytes(path("read.txt")));
    const auto asLeft = cli({"record", std::to_string(writeId), "--as-left", "--image",
                             path("left.bin"), "-o", path("left.txt")});
    ASSERT_EQ(asLeft.exitCode, 0) << asLeft.err;
    EXPECT_EQ(readBytes(path("left.bin")), asText(written.image.bytes()));
    EXPECT_EQ(readBytes(path("left.txt")), FIVE_POINTS);

    const auto restore = cli({"restore", std::to_string(writeId)});
    ASSERT_EQ(restore.exitCode, 0) << restore.err;
    EXPECT_TRUE(contains(restore.err, "Verification O.K.")) << restore.err;
    EXPECT_EQ(state().image, before.image);
    EXPECT_EQ(asText(state().identity.bytes()), asText(before.identity.bytes()));

    const auto json = cli({"history", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonArray records = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array();
    ASSERT_EQ(records.size(), 3);
    const QJsonObject newest = records[0].toObject();
    EXPECT_EQ(newest["kind"].toString(), "restore");
    EXPECT_EQ(newest["outcome"].toString(), "verified");
    EXPECT_EQ(newest["restoredFrom"].toInteger(), writeId);
    EXPECT_EQ(newest["serialNumber"].toInteger(), SERIAL_NUMBER);
    EXPECT_EQ(newest["laboratory"].toInt(), 7);
    EXPECT_TRUE(records[2].toObject()["laboratory"].isNull());

    // The rows are in the store itself, with the logins of write and restore.
    auto stored = store();
    EXPECT_EQ(stored->history(SERIAL_NUMBER).size(), 3u);
    EXPECT_EQ(stored->record(writeId)->program, "kaldra-cli");
    const auto attempts = stored->loginAttempts();
    ASSERT_EQ(attempts.size(), 2u);
    for (const RecordedLoginAttempt& attempt : attempts) {
        EXPECT_TRUE(attempt.accepted);
        EXPECT_EQ(attempt.laboratory, 7);
    }
    if (GetParam() == Engine::SQLite) {
        stored.reset();
        EXPECT_FALSE(contains(readBytes(records_), PASSWORD));
    }
}

// A read that happened is in the history even when its table file cannot be
// written.
TEST_P(RecordsCliTest, AReadIsRecordedEvenWhenItsTableCannotBeSaved) {
    ASSERT_NO_FATAL_FAILURE(startSimulator());
    if (IsSkipped()) return;
    const auto read = cli({"read", "-o", path("no-such-folder/read.txt")});
    EXPECT_EQ(read.exitCode, 1) << read.err;
    const auto history = store()->history();
    ASSERT_EQ(history.size(), 1u) << read.err;
    EXPECT_EQ(history[0].kind, RecordKind::Read);
    EXPECT_EQ(history[0].foundImage, state().image);
}

// The record's serial number is not the linked transmitter's: refused with
// nothing sent after the link.
TEST_P(RecordsCliTest, RestoreToAnotherTransmitterIsRefused) {
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--serial", "99"}));
    if (IsSkipped()) return;
    CalibrationRecord other;
    other.kind = RecordKind::Write;
    other.serialNumber = SERIAL_NUMBER;
    other.foundImage = CalibrationImage();
    other.sentImage = CalibrationImage();
    other.sentIdentity = IdentityRecord();
    const std::int64_t id = store()->append(other);
    const std::string stateBefore = readBytes(path("state.bin"));

    const auto restore = cli({"restore", std::to_string(id)});
    EXPECT_EQ(restore.exitCode, 1);
    EXPECT_TRUE(contains(restore.err, "Restore refused")) << restore.err;
    EXPECT_TRUE(contains(restore.err, "Nothing was sent.")) << restore.err;
    EXPECT_EQ(readBytes(path("state.bin")), stateBefore);
    EXPECT_EQ(store()->history().size(), 1u);
}

// Every command prepares the schema when it opens the store; the second one
// finds it there, and the server's notices saying so are no news to anyone.
// (A SQLite file is made by a writer only.)
TEST_P(RecordsCliTest, CommandsPrintNoServerNotices) {
    if (GetParam() == Engine::SQLite) store();
    for (int run = 1; run <= 2; ++run) {
        const auto history = cli({"history"});
        ASSERT_EQ(history.exitCode, 0) << "run " << run << ": " << history.err;
        EXPECT_FALSE(contains(history.err, "NOTICE")) << "run " << run << ": " << history.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, RecordsCliTest,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) {
                             return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

// --- without a transmitter ---------------------------------------------------

class RecordsCliFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        records = folder.filePath("records.sqlite").toStdString();
    }
    std::unique_ptr<RecordsStore> store() const {
        return std::make_unique<RecordsStore>(
            RecordsLocation::fromText(QString::fromStdString(records)), "test", testStationAccess());
    }
    QTemporaryDir folder;
    std::string records;
};

TEST_F(RecordsCliFolder, StoreThatCannotBeOpenedStopsEveryCommandButReadBeforeThePort) {
    const std::string missing = folder.filePath("no-such-folder/records.sqlite").toStdString();
    const std::string table = folder.filePath("table.txt").toStdString();
    std::ofstream(table, std::ios::binary) << FIVE_POINTS;
    const std::vector<std::vector<std::string>> commands = {
        {"write", "--port", NO_SUCH_PORT, "--lab", "7", table},
        {"restore", "1", "--port", NO_SUCH_PORT, "--lab", "7"},
        {"history"},
        {"record", "1"},
    };
    for (std::vector<std::string> args : commands) {
        args.insert(args.end(), {"--records", missing});
        const auto result = runCli(args, std::string(PASSWORD) + "\n", C_LOCALE);
        EXPECT_EQ(result.exitCode, 1) << args[0];
        EXPECT_EQ(result.err.rfind("kaldra-cli: ", 0), 0u) << args[0] << ": " << result.err;
        EXPECT_TRUE(contains(result.err, missing)) << args[0] << ": " << result.err;
        EXPECT_FALSE(contains(result.err, NO_SUCH_PORT)) << args[0] << ": " << result.err;
        EXPECT_FALSE(contains(result.err, "Password")) << args[0] << ": " << result.err;
    }
    // A read goes ahead without its store (it is told, not recorded): here
    // the port is what stops it.
    const auto read = runCli({"read", "--port", NO_SUCH_PORT, "--records", missing}, {}, C_LOCALE);
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_TRUE(contains(read.err, NO_SUCH_PORT)) << read.err;
}

// A command that only looks at records, or needs one already kept, never
// makes a store: a mistyped name would otherwise leave an empty store behind
// and list nothing, as if nothing had been recorded.
TEST_F(RecordsCliFolder, ReadingCommandsNeverMakeAStore) {
    const std::string missing = folder.filePath("DOES-NOT-EXIST.sqlite").toStdString();
    const std::vector<std::vector<std::string>> commands = {
        {"history"},
        {"history", "--json"},
        {"logins"},
        {"logins", "--json"},
        {"record", "1"},
        {"due"},
        {"verify-records"},
        {"verify-certificate", "--code", "7KQ2-M9XD-4HTA"},
        {"certificate", "1", "-o", folder.filePath("certificate.pdf").toStdString()},
        {"restore", "1", "--lab", "7", "--port", NO_SUCH_PORT},
    };
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        args.insert(args.end(), {"--records", missing});
        const auto result = runCli(args, std::string(PASSWORD) + "\n", C_LOCALE);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "kaldra-cli: no records store at " + missing + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(QDir(folder.path()).isEmpty())
            << "made: "
            << QDir(folder.path())
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .join(", ")
                   .toStdString();
    }
}

// An empty password line, or none at all, is no login attempt: nothing is
// checked, recorded or waited for, and nothing is set.
TEST_F(RecordsCliFolder, AnEmptyPasswordIsNoPasswordGiven) {
    store();
    const std::string loginTable = folder.filePath("logins.ini").toStdString();
    writeCheckValue(loginTable, 7, passwordSum(PASSWORD));
    const std::string tableBefore = testing::readBytes(loginTable);
    const std::string table = folder.filePath("table.txt").toStdString();
    std::ofstream(table, std::ios::binary) << FIVE_POINTS;
    for (const std::string input : {"\n", "\r\n", ""}) {
        const auto write =
            runCli({"write", "--lab", "7", "--login-table", loginTable, "--records", records,
                    "--port", NO_SUCH_PORT, table},
                   input, C_LOCALE);
        EXPECT_EQ(write.exitCode, 1);
        EXPECT_EQ(write.err, "kaldra-cli: no password given\n");
        const auto set = runCli({"set-password", "7", "--table", loginTable}, input, C_LOCALE);
        EXPECT_EQ(set.exitCode, 1);
        EXPECT_EQ(set.err, "kaldra-cli: no password given\n");
    }
    EXPECT_TRUE(store()->loginAttempts().empty());
    EXPECT_EQ(testing::readBytes(loginTable), tableBefore);
}

// kaldra-cli logins lists what the store keeps of every login attempt,
// newest first, as lines or as JSON; never anything of a password.
TEST_F(RecordsCliFolder, LoginsListsTheAttemptsNewestFirst) {
    {
        RecordsStore writer(RecordsLocation::fromText(QString::fromStdString(records)), "kaldra", testStationAccess());
        writer.appendLoginAttempt(7, false);
        writer.appendLoginAttempt(7, true);
        writer.appendLoginAttempt(12, false);
    }
    const auto lines = runCli({"logins", "--records", records});
    ASSERT_EQ(lines.exitCode, 0) << lines.err;
    const std::string station = QSysInfo::machineHostName().toStdString();
    const std::regex line("([0-9]+)\t[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\t" + station +
                          "\tkaldra\t([0-9]+)\t(accepted|refused)");
    std::vector<std::string> seen;
    std::istringstream text(lines.out);
    for (std::string each; std::getline(text, each);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(each, match, line)) << each;
        seen.push_back(match[1].str() + " " + match[2].str() + " " + match[3].str());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"3 12 refused", "2 7 accepted", "1 7 refused"}));

    const auto json = runCli({"logins", "--json", "--records", records});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonArray attempts =
        QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array();
    ASSERT_EQ(attempts.size(), 3);
    const QJsonObject newest = attempts.first().toObject();
    EXPECT_EQ(newest["id"].toInteger(), 3);
    EXPECT_EQ(newest["laboratory"].toInt(), 12);
    EXPECT_EQ(newest["accepted"].toBool(true), false);
    EXPECT_EQ(newest["program"].toString(), "kaldra");
    EXPECT_EQ(newest["station"].toString().toStdString(), station);
    EXPECT_TRUE(newest["time"].toString().endsWith('Z'));
    EXPECT_EQ(attempts[1].toObject()["accepted"].toBool(false), true);
}

TEST_F(RecordsCliFolder, ExportsSayWhatARecordDoesNotHold) {
    CalibrationRecord read;
    read.foundImage = CalibrationImage();
    const std::int64_t readId = store()->append(read);

    const auto asLeft = runCli({"record", std::to_string(readId), "--as-left", "--records", records});
    EXPECT_EQ(asLeft.exitCode, 1);
    EXPECT_TRUE(contains(asLeft.err, "no as-left calibration")) << asLeft.err;
    const auto missing = runCli({"record", "999", "--records", records});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(contains(missing.err, "holds no record 999")) << missing.err;
    const auto restoreMissing =
        runCli({"restore", "999", "--lab", "7", "--port", NO_SUCH_PORT, "--records", records});
    EXPECT_EQ(restoreMissing.exitCode, 1);
    EXPECT_TRUE(contains(restoreMissing.err, "holds no record 999")) << restoreMissing.err;
    EXPECT_TRUE(contains(restoreMissing.err, "Nothing was sent.")) << restoreMissing.err;
}

// The sensor ID is single-byte text: JSON carries its characters, one per
// byte, not its bytes read as UTF-8.
TEST_F(RecordsCliFolder, HistoryJsonGivesTheSensorIdsCharacters) {
    CalibrationRecord write;
    write.kind = RecordKind::Write;
    write.sensorId = std::string("AB\xC4\xFF") + "12";
    store()->append(write);
    const auto json = runCli({"history", "--json", "--records", records});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonArray listed = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].toObject()["sensorId"].toString(), QStringLiteral("AB\u00C4\u00FF12"));
}

// File names are the file system's bytes: one that is no UTF-8 (here from
// the shell, as a process's arguments are bytes) is written under exactly
// that name.
TEST_F(RecordsCliFolder, ExportsKeepFileNamesThatAreNotUtf8) {
    CalibrationRecord read;
    read.foundImage = CalibrationImage();
    read.foundImage->setSensorIdByte(0, 0xC4);
    const std::int64_t readId = store()->append(read);
    const std::string base = QFile::encodeName(folder.path()).toStdString();

    const auto result = kaldra::testing::runProcess(
        "/bin/sh",
        {"-c", "\"$0\" record \"$2\" --records \"$3\" --image \"$1/found-$(printf '\\351').bin\"",
         KALDRA_CLI, base, std::to_string(readId), records});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string image = base + "/found-\xE9.bin";
    ASSERT_TRUE(fs::exists(image)) << "no file under the name given";
    EXPECT_EQ(readBytes(image), asText(read.foundImage->bytes()));
    fs::remove(image);  // QTemporaryDir cannot name it
}

// The database drivers take a store's name as text: one that is no UTF-8
// would reach another file, so it is refused, and no store is made under any
// name.
TEST_F(RecordsCliFolder, StoreNamesThatAreNotUtf8AreRefused) {
    const std::string base = QFile::encodeName(folder.path()).toStdString();
    for (const std::string& command :
         {std::string("history"), std::string("read --port ") + NO_SUCH_PORT}) {
        const auto result = kaldra::testing::runProcess(
            "/bin/sh",
            {"-c", "\"$0\" " + command + " --records \"$1/records-$(printf '\\351').sqlite\"",
             KALDRA_CLI, base});
        EXPECT_EQ(result.exitCode, 1) << command << ": " << result.err;
        EXPECT_TRUE(contains(
            result.err, "Records store " + base + "/records-\xE9.sqlite: the name is not UTF-8"))
            << command << ": " << result.err;
        EXPECT_FALSE(contains(result.err, NO_SUCH_PORT)) << command << ": " << result.err;
        EXPECT_TRUE(fs::is_empty(base)) << command;
    }
}

TEST_F(RecordsCliFolder, BadUsageExitsWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"history", "extra"},       {"history", "--serial", "x"}, {"history", "--json", "--json"},
        {"record"},                 {"record", "0"},              {"record", "1", "2"},
        {"record", "1", "--bogus"}, {"restore", "1"},             {"restore", "--lab", "7"},
        {"restore", "x", "--lab", "7"},
    };
    for (const auto& args : cases) {
        const auto result = runCli(args, {}, C_LOCALE);
        EXPECT_EQ(result.exitCode, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_TRUE(testing::isBadUsage(result.err, args[0])) << result.err;
    }
}

// --- what the records themselves can tell ------------------------------------

TEST_F(RecordsCliFolder, VerifyRecordsNamesARecordChangedBehindTheProgram) {
    {
        const auto opened = store();
        CalibrationRecord write;
        write.kind = RecordKind::Write;
        write.serialNumber = 2104711;
        write.foundImage = CalibrationImage();
        write.sentImage = CalibrationImage();
        write.sentIdentity = IdentityRecord();
        for (int i = 0; i < 2; ++i)
            opened->appendOutcome(opened->append(write), WriteOutcome::Verified);
        const std::int64_t run = opened->beginRun("{}");
        opened->appendRunEntry(run, "plateau", "{}");
        opened->appendRunEntry(run, "ended", "{}");
    }
    const auto untouched = runCli({"verify-records", "--records", records});
    EXPECT_EQ(untouched.exitCode, 0) << untouched.err;
    EXPECT_TRUE(contains(untouched.out, "2 records, 2 outcomes and 3 run entries hold together"))
        << untouched.out;

    // Someone with write access to the file drops the guard and edits a row.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "behind");
        db.setDatabaseName(QString::fromStdString(records));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("DROP TRIGGER calibration_records_append_only"));
        ASSERT_TRUE(query.exec("UPDATE calibration_records SET serial_number = 1 WHERE id = 1"));
        db.close();
    }
    QSqlDatabase::removeDatabase("behind");
    const auto changed = runCli({"verify-records", "--records", records});
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_TRUE(contains(changed.err, "record 1 does not match the chain")) << changed.err;
}

// A quality manager outside the group that may write the store: the file is
// readable, not writable, and its folder takes no new files.
TEST_F(RecordsCliFolder, AReaderWithoutWriteAccessListsEveryRecord) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run kaldra-cli as another user";
    for (std::int32_t serial : {1, 2, 3}) {
        CalibrationRecord read;
        read.serialNumber = serial;
        read.foundImage = CalibrationImage();
        store()->append(read);
    }
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadOther |
                                                         QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(records),
                                      QFile::ReadOwner | QFile::ReadOther));
    for (const char* command : {"history", "verify-records"}) {
        const auto result = testing::runProcess(
            "setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", KALDRA_CLI, command,
                        "--records", records});
        EXPECT_EQ(result.exitCode, 0) << command << ": " << result.err;
        if (std::string(command) == "history") {
            EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 3) << result.out;
        }
    }
}

// A password in a server's address never comes back in a message.
TEST_F(RecordsCliFolder, NoRefusalEchoesAPassword) {
    for (const char* address :
         {"postgresql://lab:s3cret@db.example", "postgresql://lab:s3cret@db.example:5432/kaldra"}) {
        const auto result = runCli({"history", "--records", address});
        EXPECT_EQ(result.exitCode, 1) << address;
        EXPECT_FALSE(contains(result.err, "s3cret")) << result.err;
        EXPECT_TRUE(contains(result.err, "postgresql://lab:*****@db.example")) << result.err;
    }
}

}  // namespace
}  // namespace kaldra
