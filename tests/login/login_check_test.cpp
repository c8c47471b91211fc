#include "login/login_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <cstdio>
#include <fstream>

#include "login/login_table_file.h"
#include "login/strong_password.h"

namespace kaldra {
namespace {

TEST(PasswordSum, PositionsWeighOneTwoThree) {
    EXPECT_EQ(passwordSum("abc"), 97u + 2 * 98u + 3 * 99u);
    EXPECT_EQ(passwordSum("abc"), 590u);
    EXPECT_NE(passwordSum("cba"), passwordSum("abc"));
    EXPECT_EQ(passwordSum(""), 0u);
    EXPECT_EQ(passwordSum("\xFF"), 255u);  // bytes are unsigned
}

struct LoginCase {
    const char* name;
    std::string laboratory;
    std::string password;
    std::optional<std::uint16_t> accepted;
};
// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginRules : public ::testing::TestWithParam<LoginCase> {};

// Laboratory 0 has "zero", 5 has "abc", 7 has a 19-character password,
// 8 a 20-character one (which no login can ever match).
LoginCheckTable exampleTable() {
    LoginCheckTable table;
    table.setCheckValue(0, passwordSum("zero"));
    table.setCheckValue(5, passwordSum("abc"));
    table.setCheckValue(7, passwordSum(std::string(19, 'x')));
    table.setCheckValue(8, passwordSum(std::string(20, 'x')));
    return table;
}

TEST_P(LoginRules, AcceptOrRefuse) {
    const LoginCase& c = GetParam();
    EXPECT_EQ(checkLogin(exampleTable(), c.laboratory, c.password), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginRules,
    ::testing::Values(LoginCase{"Accepted", "5", "abc", 5},
                      LoginCase{"WrongPassword", "5", "abd", std::nullopt},
                      LoginCase{"ReversedPassword", "5", "cba", std::nullopt},
                      LoginCase{"EmptyNumberIsLabZero", "", "zero", 0},
                      LoginCase{"LetterInNumberIsLabZero", "5a", "zero", 0},
                      LoginCase{"NineteenCharacters", "7", std::string(19, 'x'), 7},
                      LoginCase{"TwentyCharactersRefused", "8", std::string(20, 'x'), std::nullopt},
                      LoginCase{"EmptyPasswordRefused", "5", "", std::nullopt},
                      LoginCase{"NumberWrapsToSixteenBits", "65541", "abc", 5},
                      LoginCase{"MinusOneIsLab65535", "-1", "abc", std::nullopt},
                      LoginCase{"NumberWithoutCheckValue", "3", "abc", std::nullopt},
                      LoginCase{"NumberPastTable", "20", "abc", std::nullopt},
                      LoginCase{"NumberPastInt32IsLabZero", "4294967301", "zero", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LaboratoryNumber, KeepsLowSixteenBits) {
    EXPECT_EQ(laboratoryNumberFromText("-1"), 65535);
    EXPECT_EQ(laboratoryNumberFromText("65536"), 0);
    EXPECT_EQ(laboratoryNumberFromText("+12"), 12);
    EXPECT_EQ(laboratoryNumberFromText("-"), 0);
}

TEST(LoginTableFile, MissingFileRefusesEveryLogin) {
    QTemporaryDir dir;
    EXPECT_FALSE(readLoginTable(dir.filePath("Kaldra-logins.ini")).has_value());
}

TEST(LoginTableFile, WrittenCheckValueReadsBackAndKeepsOthers) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("Kaldra-logins.ini").toStdString();
    writeCheckValue(path, 7, passwordSum("secret"));
    writeCheckValue(path, 2, passwordSum("other"));
    const auto table = readLoginTable(path);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(checkLogin(*table, "7", "secret"), 7);
    EXPECT_EQ(checkLogin(*table, "2", "other"), 2);
    EXPECT_EQ(checkLogin(*table, "3", "other"), std::nullopt);
}

struct TableModeCase {
    const char* what;
    mode_t umask;
    std::optional<mode_t> existingMode;  // nothing: the table is new
    mode_t mode;
};

// A new table is 0644 whatever the umask: group- or world-writable, it would
// let others set any laboratory's password; readable by all, every
// operator's program can check logins. An administrator's own mode of an
// existing table stays.
TEST(LoginTableFile, ANewTableIsWritableByItsOwnerOnlyWhateverTheUmask) {
    const TableModeCase cases[] = {
        {"new, umask 000", 0000, std::nullopt, 0644},
        {"new, umask 002", 0002, std::nullopt, 0644},
        {"new, umask 077", 0077, std::nullopt, 0644},
        {"existing 0640, umask 000", 0000, 0640, 0640},
    };
    for (const TableModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string path = dir.filePath("Kaldra-logins.ini").toStdString();
        if (c.existingMode) {
            writeCheckValue(path, 2, passwordSum("other"));
            ASSERT_EQ(::chmod(path.c_str(), *c.existingMode), 0);
        }
        const mode_t old = ::umask(c.umask);
        writeCheckValue(path, 7, passwordSum("secret"));
        ::umask(old);
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        EXPECT_EQ(checkLogin(*readLoginTable(path), "7", "secret"), 7);
    }
}

// A path from the command line is bytes; a name that is not UTF-8 names
// its own file.
TEST(LoginTableFile, PathIsTakenAsBytes) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/logins-\xE9.ini";
    writeCheckValue(path, 7, passwordSum("abc"));
    std::ifstream in(path);
    EXPECT_TRUE(in.good());
    const auto table = readLoginTable(path);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(checkLogin(*table, "7", "abc"), 7);
    std::remove(path.c_str());  // QTemporaryDir cannot name it
}

// Laboratory 7's password is "abc" (check value 590); "![}" and "P\xFF" have the
// same check value.
class StrongEntryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { abcEntry_ = new std::string(strongEntryOf("abc")); }
    static void TearDownTestSuite() { delete abcEntry_; }
    static std::string* abcEntry_;
};
std::string* StrongEntryTest::abcEntry_ = nullptr;

TEST_F(StrongEntryTest, OnlyThePasswordItselfOpensAStrongEntry) {
    ASSERT_EQ(abcEntry_->rfind("$argon2id$", 0), 0u) << *abcEntry_;
    EXPECT_NE(strongEntryOf("abc"), *abcEntry_) << "each entry has its own salt";
    LoginCheckTable table;
    table.setEntry(7, LoginEntry::strong(*abcEntry_));
    struct Case {
        const char* laboratory;
        std::string password;
        bool accepted;
    } cases[] = {
        {"7", "abc", true},
        {"65543", "abc", true},  // 65536 + 7
        {"7", "![}", false},     // the same check value as "abc"
        {"7", "P\xFF", false},   // likewise
        {"7", "cba", false},
        {"7", "", false},
        {"3", "abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.laboratory) + " " + c.password);
        ASSERT_EQ(passwordSum("abc"), 590u);
        const LoginOutcome attempt = attemptLogin(table, c.laboratory, c.password);
        EXPECT_EQ(attempt.accepted, c.accepted);
        EXPECT_FALSE(attempt.entryMalformed);
        EXPECT_EQ(attempt.laboratory, laboratoryNumberFromText(c.laboratory));
    }
}

// The length rule holds for strong entries as well: 20 bytes are refused even
// when the entry was made from them.
TEST_F(StrongEntryTest, LengthRuleHoldsForStrongEntries) {
    const std::string twenty(20, 'x');
    LoginCheckTable table;
    table.setEntry(7, LoginEntry::strong(strongEntryOf(twenty)));
    EXPECT_FALSE(attemptLogin(table, "7", twenty).accepted);
}

// Legacy entries still work as they always did, collisions included.
TEST(LegacyEntry, CheckValueStillOpensWithAnyPasswordOfTheSameSum) {
    LoginCheckTable table;
    table.setEntry(7, LoginEntry::fromText("590"));
    ASSERT_EQ(table.entry(7)->kind, LoginEntry::Kind::Legacy);
    EXPECT_TRUE(attemptLogin(table, "7", "abc").accepted);
    EXPECT_TRUE(attemptLogin(table, "7", "![}").accepted);
    EXPECT_FALSE(attemptLogin(table, "7", "cba").accepted);
}

TEST_F(StrongEntryTest, MalformedEntriesLetNobodyInAndSaySo) {
    const std::string cases[] = {
        "",
        "59O",
        "4294967296",  // beyond 32 bits
        "$argon2id$",
        "$argon2id$v=19$m=65536,t=2,p=1$bm90IGJhc2U2NA",
        "$argon2i$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaA",
        // Cut off inside its hash. Two characters less leaves 41 Base64
        // characters, a length no whole number of bytes has, whatever the
        // random salt made of the hash. (Cutting five left 38, which decodes
        // to 28 bytes whenever the last character's spare bits are zero,
        // one run in sixteen, and a shorter Argon2 hash is well-formed.)
        abcEntry_->substr(0, abcEntry_->size() - 2),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        LoginCheckTable table;
        table.setEntry(7, LoginEntry::fromText(text));
        EXPECT_EQ(table.entry(7)->kind, LoginEntry::Kind::Malformed);
        const LoginOutcome attempt = attemptLogin(table, "7", "abc");
        EXPECT_FALSE(attempt.accepted);
        EXPECT_TRUE(attempt.entryMalformed);
    }
    EXPECT_EQ(LoginEntry::fromText(*abcEntry_).kind, LoginEntry::Kind::Strong);
}

// The entry with its cost field ("m=...,t=...,p=...") replaced: its salt and
// hash stay, so it parses as before, and nothing is hashed at that cost.
std::string withCost(const std::string& entry, const std::string& cost) {
    const std::size_t start = entry.find("$m=") + 1;
    return entry.substr(0, start) + cost + entry.substr(entry.find('$', start));
}

// An entry asking for more than four times the program's own memory
// (64 MiB), passes (2) or lanes (1) would make a login wait on it for a long
// time, so the table cannot hold one.
TEST_F(StrongEntryTest, EntriesAskingForMuchMoreThanTheProgramsOwnCostAreMalformed) {
    ASSERT_NE(abcEntry_->find("$m=65536,t=2,p=1$"), std::string::npos) << *abcEntry_;
    const struct Case {
        const char* cost;
        bool wellFormed;
    } cases[] = {
        {"m=65536,t=2,p=1", true},  // the program's own
        {"m=262144,t=8,p=4", true},
        {"m=262145,t=2,p=1", false},
        {"m=65536,t=9,p=1", false},
        {"m=65536,t=2,p=5", false},
        {"m=18446744073709551617,t=2,p=1", false},  // beyond 64 bits
        {"m=65536,t=2", false},
        {"t=2,m=65536,p=1", false},
    };
    for (const Case& c : cases) {
        const std::string entry = withCost(*abcEntry_, c.cost);
        SCOPED_TRACE(entry);
        EXPECT_EQ(strongEntryWellFormed(entry), c.wellFormed);
        EXPECT_EQ(LoginEntry::fromText(entry).kind,
                  c.wellFormed ? LoginEntry::Kind::Strong : LoginEntry::Kind::Malformed);
    }
}

TEST_F(StrongEntryTest, BothKindsOfEntryReadBackFromTheTableFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("Kaldra-logins.ini").toStdString();
    writeLoginEntry(path, 7, LoginEntry::strong(*abcEntry_));
    writeCheckValue(path, 2, passwordSum("other"));
    const auto table = readLoginTable(path);
    ASSERT_TRUE(table.has_value());
    ASSERT_NE(table->entry(7), nullptr);
    EXPECT_EQ(table->entry(7)->kind, LoginEntry::Kind::Strong);
    EXPECT_EQ(checkLogin(*table, "7", "abc"), 7);
    EXPECT_EQ(checkLogin(*table, "7", "![}"), std::nullopt);
    EXPECT_EQ(checkLogin(*table, "2", "other"), 2);
}

TEST(LoginTableFile, PasswordBytesAreLatin1) {
    EXPECT_EQ(passwordBytes(QString::fromUtf8("g\xC3\xA9")), std::string("g\xE9"));
    EXPECT_EQ(passwordBytes(QString::fromUtf8("\xE2\x82\xAC")), std::nullopt);  // euro sign
}

}  // namespace
}  // namespace kaldra
