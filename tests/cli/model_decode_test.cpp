// kaldra-cli model and decode, run as the separate program.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "calibration/calibration_file.h"
#include "calibration/calibration_model.h"
#include "process_runner.h"
#include "tests/support/test_folder.h"

namespace kaldra {
namespace {

namespace fs = std::filesystem;
using testing::runCli;

// Passed to runCli as the environment. It fixes the decimal point and system texts such as "No
// such file or directory", which the tests compare word for word.
const std::map<std::string, std::string> C_LOCALE = {{"LC_ALL", "C"}};

// Sensor ID first, then dew point TAB capacitance, all with CRLF. The numbers are spelled just as
// decode prints them, because the round trip is compared byte for byte. Neighbouring capacitances
// must differ, or the model fails with a division by zero.
const std::string FIVE_POINTS =
    "K40217\r\n-60.0\t1204\r\n-40.0\t2518\r\n-20.0\t5873\r\n0.0\t12460\r\n20.0\t25790\r\n";

// Gives each test its own start in a fresh folder. file() and path() build on folder_, so they
// work only after SetUp has run.
class ModelDecodeTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testing::freshTestFolder("kaldra-cli-model"); }
    void TearDown() override { fs::remove_all(folder_); }

    // Binary mode keeps the CRLF as given. The stream is a temporary that closes at the end of its
    // statement, so the bytes are in the file before a program is started on it. A second call
    // with the same name replaces the content.
    std::string file(const std::string& name, const std::string& bytes) const {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // Stream buffer iterators skip no white space, so the result is the exact content. A file that
    // cannot be opened reads as an empty string.
    static std::string readBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
};

// Reads the hex dump that model prints when no -o is given. Pairs are split at any white space, so
// line breaks in the dump do not matter; "C8" becomes the byte 200. A token that does not start as
// a hex number makes std::stoi throw and fails the test.
std::string bytesFromHex(const std::string& hex) {
    std::istringstream in(hex);
    std::string bytes, pair;
    while (in >> pair) bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    return bytes;
}

// The fixed segment table as the firmware documents it, little-endian.
std::string fixedTableBytes() {
    // Kept as bit patterns, not as float literals, so the comparison is exact to the last bit. The
    // 40 words give 160 bytes, and with the two bytes in front 162, the length the hex test cuts
    // out of the image.
    constexpr std::uint32_t bits[] = {
        0x482CDA00, 0x2F8F4EE3, 0xB94E19CB, 0xC0581E66, 0x47BD9700, 0x302521AC, 0xB997EA64,
        0x401DD317, 0x47582200, 0x310BB6D9, 0xBA100738, 0x4162CEBB, 0x46FF1400, 0x31DC34AA,
        0xBA83B25A, 0x41CFCA0C, 0x469B7800, 0x32A20B09, 0xBAE8BC64, 0x42177569, 0x46432800,
        0x33608B05, 0xBB476B46, 0x42476660, 0x45FBC800, 0x34128DD0, 0xBBA5D06E, 0x4277A40B,
        0x45A67800, 0x34B58E6B, 0xBC062BBD, 0x42940DE9, 0x45613000, 0x35563070, 0xBC53C700,
        0x42AC6D62, 0x451B8000, 0x3595C768, 0xBC81273F, 0x42B8A28A};
    std::string bytes = {10, 0};
    // Shifting takes the lowest byte first whatever the byte order of the host: 0x482CDA00 is
    // appended as 00 DA 2C 48.
    for (std::uint32_t word : bits)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>(word >> shift));
    return bytes;
}

// Round trip through both commands. The table has to come back byte for byte, first on standard
// output and then through -o, so the two ways out are held to the same text.
TEST_F(ModelDecodeTest, ModelThenDecodeGivesBackTheTable) {
    const std::string table = file("table.txt", FIVE_POINTS);
    const auto model = runCli({"model", table, "-o", path("image.bin")}, {}, C_LOCALE);
    ASSERT_EQ(model.exitCode, 0) << model.err;
    EXPECT_EQ(fs::file_size(path("image.bin")), 512u);

    const auto decoded = runCli({"decode", path("image.bin")}, {}, C_LOCALE);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(decoded.out, FIVE_POINTS);

    const auto saved = runCli({"decode", path("image.bin"), "-o", path("back.txt")}, {}, C_LOCALE);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(readBytes(path("back.txt")), FIVE_POINTS);
}

// The program's image is checked twice: against the fixed bytes above, and against the image the
// library builds in this process from the same file. The expected image knows nothing of the flag,
// so --simulation must not change a byte.
TEST_F(ModelDecodeTest, HexOutputIsTheImageTheLibraryBuilds) {
    const std::string table = file("table.txt", FIVE_POINTS);
    for (const char* flag : {"", "--simulation"}) {
        std::vector<std::string> args = {"model", table};
        // The empty string stands for a run without the flag. It must not be passed on, since the
        // program would see it as an argument of its own.
        if (*flag) args.push_back(flag);
        const auto result = runCli(args, {}, C_LOCALE);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string bytes = bytesFromHex(result.out);
        ASSERT_EQ(bytes.size(), 512u);
        // The sensor ID area fills bytes 0 to 11, so the fixed table starts at 12 and ends before
        // 174.
        EXPECT_EQ(bytes.substr(12, 162), fixedTableBytes());

        CalibrationTable expectedTable;
        std::string sensorId;
        loadCalibrationFile(table, expectedTable, sensorId);
        CalibrationImage expected;
        ASSERT_TRUE(buildCalibrationModel(expectedTable, sensorId, expected));
        EXPECT_EQ(bytes, std::string(expected.bytes().begin(), expected.bytes().end()));
    }
}

// The new sensor ID, K40217, takes bytes 0 to 5 only; bytes 6 to 11 come from the base image, here
// ABCDEF.
TEST_F(ModelDecodeTest, BaseImageCarriesSensorIdBytes6To11) {
    // The filler is not zero, so the zeros expected in the last eight bytes, 504 to 511, cannot
    // have come from the base.
    std::string base(512, '\x55');
    base.replace(0, 12, "OLDID_ABCDEF");
    const auto result = runCli({"model", file("table.txt", FIVE_POINTS), "--base",
                                file("base.bin", base), "-o", path("image.bin")},
                               {}, C_LOCALE);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string image = readBytes(path("image.bin"));
    EXPECT_EQ(image.substr(0, 12), "K40217ABCDEF");
    EXPECT_EQ(image.substr(504), std::string(8, '\0'));
}

// Each failure must give exit code 1, exactly the expected error text and nothing on standard
// output, so that a caller who redirects the output gets no partial result.
TEST_F(ModelDecodeTest, FailuresExitWith1AndTheirText) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string twoRows = file("two.txt", "K\r\n-60.0\t1204\r\n-40.0\t2518\r\n");
    // The bad row only causes a warning while loading; the model then fails on the number. That is
    // why two lines are expected: the check below adds the program's name to the first, the second
    // carries its own.
    const std::string badNumber = file("bad.txt", "K\r\n-60.0\t1204\r\n-40.0\t2518\r\nx\t3000\r\n");
    // The first two rows share the capacitance 1204, so their difference is zero.
    const std::string equal = file("equal.txt", "K\r\n-60.0\t1204\r\n-40.0\t1204\r\n-20\t3000\r\n");
    const std::string shortImage = file("short.bin", std::string(100, '\0'));
    std::string tooManySegments(512, '\0');
    // Byte 174 follows the fixed table (12 + 162) and holds the number of segments. 21 is the
    // smallest count that no longer fits.
    tooManySegments[174] = 21;
    const std::string damaged = file("damaged.bin", tooManySegments);
    const Case cases[] = {
        {{"model", twoRows}, "Not enough data!\n"},
        {{"model", badNumber},
         "warning: " + badNumber +
             " line 4 is not dew point TAB capacitance, loaded as it stands: \"x<TAB>3000\"\n"
             "kaldra-cli: 'x' is not a valid floating point value\n"},
        {{"model", equal}, "Floating point division by zero\n"},
        {{"model", path("missing.txt")},
         "Cannot open \"" + path("missing.txt") + "\": No such file or directory\n"},
        {{"model", file("t.txt", FIVE_POINTS), "--base", shortImage},
         "\"" + shortImage + "\" holds 100 bytes; a calibration image is 512 bytes.\n"},
        {{"decode", shortImage},
         "\"" + shortImage + "\" holds 100 bytes; a calibration image is 512 bytes.\n"},
        {{"decode", damaged},
         "The calibration image holds 21 segments; at most 20 fit the table.\n"},
    };
    for (const Case& c : cases) {
        const auto result = runCli(c.args, {}, C_LOCALE);
        EXPECT_EQ(result.exitCode, 1) << c.args[1];
        EXPECT_EQ(result.err, "kaldra-cli: " + c.err);
        EXPECT_EQ(result.out, "");
    }
}

// Wrong arguments exit with 2, unlike the 1 of a failed run. The cases are a missing file, one
// file too many, -o without its value, an unknown option, and an option of model given to decode.
TEST_F(ModelDecodeTest, BadUsageExitsWith2AndTheUsage) {
    const std::string table = file("table.txt", FIVE_POINTS);
    const std::vector<std::vector<std::string>> cases = {{"model"},
                                                         {"model", table, table},
                                                         {"model", table, "-o"},
                                                         {"model", table, "--fast"},
                                                         {"decode"},
                                                         {"decode", table, "--base", table}};
    for (const auto& args : cases) {
        const auto result = runCli(args, {}, C_LOCALE);
        // The message prints the argument count because some cases have no second argument to
        // show.
        EXPECT_EQ(result.exitCode, 2) << args.size();
        EXPECT_NE(result.err.find("usage: kaldra-cli " + args[0]), std::string::npos) << result.err;
    }
}

// Both runs use the same locale: model has to read the comma as the decimal sign, and decode has
// to write it again.
TEST_F(ModelDecodeTest, NumbersFollowTheUsersLocale) {
    const std::string commaTable =
        "K1\r\n-60,0\t1204\r\n-40,0\t2518\r\n-20,0\t5873\r\n0,0\t12460\r\n";
    const std::map<std::string, std::string> german = {{"LC_ALL", "de_DE.UTF-8"}};
    const auto model =
        runCli({"model", file("table.txt", commaTable), "-o", path("image.bin")}, {}, german);
    ASSERT_EQ(model.exitCode, 0) << model.err;
    const auto decoded = runCli({"decode", path("image.bin")}, {}, german);
    // The image pads the sensor ID to six characters.
    EXPECT_EQ(decoded.out, "K1    " + commaTable.substr(2));
}

// What a table file held that the table did not take is told as warnings;
// the image is built from the rows that were taken.
TEST_F(ModelDecodeTest, RowsLeftOutAndLinesThatAreNoRowsAreWarnedOf) {
    // 20 rows, one that is no row (the 21st, so the 20 still make a model),
    // and 3 that do not fit.
    std::string rows = "K40217\r\n";
    for (int i = 0; i < 20; ++i)
        rows += std::to_string(-60 + 5 * i) + ".0\t" + std::to_string(1200 + 700 * i) + "\r\n";
    rows += "45.0 16000\r\n50.0\t17000\r\n55.0\t18000\r\n60.0\t19000\r\n";
    const std::string table = file("table.txt", rows);
    const auto model = runCli({"model", table, "-o", path("image.bin")}, {}, C_LOCALE);
    ASSERT_EQ(model.exitCode, 0) << model.err;
    EXPECT_EQ(model.err, "kaldra-cli: warning: " + table +
                             ": the table holds 21 rows; the file's last 3 were "
                             "left out\n"
                             "kaldra-cli: warning: " +
                             table +
                             " line 22 is not dew point TAB capacitance, loaded as "
                             "it stands: \"45.0 16000\"\n");
    EXPECT_EQ(fs::file_size(path("image.bin")), 512u);

    // A table without faults must leave the error stream empty, even when the image itself goes to
    // standard output.
    const auto clean = runCli({"model", file("clean.txt", FIVE_POINTS)}, {}, C_LOCALE);
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
}

TEST_F(ModelDecodeTest, AFileThatIsNoTextIsRefused) {
    // The length is given because the text contains NUL bytes; without it the string would end
    // after the first eight bytes.
    const std::string picture =
        file("picture.txt", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"model", picture, "-o", path("image.bin")},
          std::vector<std::string>{"plot", picture, "-o", path("plot.png")}}) {
        SCOPED_TRACE(command[0]);
        const auto refused = runCli(command, {}, C_LOCALE);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.ends_with("\"" + picture +
                                          "\" is not a table file: it holds NUL bytes. Nothing "
                                          "was loaded.\n"))
            << refused.err;
        EXPECT_FALSE(fs::exists(path("image.bin")));
        EXPECT_FALSE(fs::exists(path("plot.png")));
    }
}

}  // namespace
}  // namespace kaldra
