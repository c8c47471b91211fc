#include "login/login_check.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "login/login_table_file.h"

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
}

TEST(LoginTableFile, PasswordBytesAreLatin1) {
    EXPECT_EQ(passwordBytes(QString::fromUtf8("g\xC3\xA9")), std::string("g\xE9"));
    EXPECT_EQ(passwordBytes(QString::fromUtf8("\xE2\x82\xAC")), std::nullopt);  // euro sign
}

}  // namespace
}  // namespace kaldra
