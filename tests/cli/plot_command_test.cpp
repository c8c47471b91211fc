#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "process_runner.h"
#include "tests/support/built_programs.h"

namespace kaldra::testing {
namespace {

const QColor GREY(128, 128, 128);
const QColor RED(Qt::red);
const QColor BLUE(Qt::blue);

// Numbers with a full stop, whatever the machine's locale.
const std::map<std::string, std::string> C_LOCALE{{"LC_ALL", "C"}};

// A sensor ID line, then dew point TAB capacitance per row, rising in both.
const char* RISING_TABLE =
    "K40217\r\n-60.0\t1204\r\n-40.0\t2518\r\n-20.0\t5873\r\n0.0\t12460\r\n20.0\t25790\r\n";

class PlotCommand : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& content) {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string output(const std::string& name = "graph.png") {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    static int countInColumn(const QImage& picture, int x, const QColor& colour) {
        int count = 0;
        for (int y = 0; y < picture.height(); ++y) count += picture.pixelColor(x, y) == colour;
        return count;
    }

    static int countAll(const QImage& picture, const QColor& colour) {
        int count = 0;
        for (int x = 0; x < picture.width(); ++x) count += countInColumn(picture, x, colour);
        return count;
    }

    static bool colourNear(const QImage& picture, int x, int y, const QColor& colour) {
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy)
                if (picture.pixelColor(x + dx, y + dy) == colour) return true;
        return false;
    }

    QTemporaryDir dir;
};

TEST_F(PlotCommand, DefaultRangeDrawsTheGridOnAPictureOfImage1sSize) {
    const ProcessResult result =
        runCli({"plot", file("table.txt", RISING_TABLE), "-o", output()}, {}, C_LOCALE);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const QImage picture(QString::fromStdString(output()));
    ASSERT_EQ(picture.size(), QSize(681, 841));
    EXPECT_GT(countInColumn(picture, 27, GREY), 100);   // the -100 degree line
    EXPECT_GT(countInColumn(picture, 667, GREY), 100);  // the 30 degree line
    EXPECT_GT(countAll(picture, RED), 100);
    EXPECT_EQ(countAll(picture, BLUE), 0);
}

TEST_F(PlotCommand, AutoscaledRisingTableRunsFromCornerToCorner) {
    const ProcessResult result = runCli(
        {"plot", file("table.txt", RISING_TABLE), "-o", output(), "--autoscale"}, {}, C_LOCALE);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const QImage picture(QString::fromStdString(output()));
    EXPECT_TRUE(colourNear(picture, 27, 815, RED));
    EXPECT_TRUE(colourNear(picture, 667, 25, RED));
}

TEST_F(PlotCommand, ModelIsDrawnInBlueOverTheTable) {
    const ProcessResult result =
        runCli({"plot", file("table.txt", RISING_TABLE), "-o", output(), "--model"}, {}, C_LOCALE);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const QImage picture(QString::fromStdString(output()));
    EXPECT_GT(countAll(picture, RED), 50);
    EXPECT_GT(countAll(picture, BLUE), 500);
}

TEST_F(PlotCommand, RangeIsReadWithTheLocalesDecimalSeparator) {
    const std::string table = file("table.txt", "K1\r\n-60,0\t1204\r\n20,5\t25790\r\n");
    const std::vector<std::string> args{"plot", table,   "-o",    output(), "--range",
                                        "1204", "25790", "-60,0", "20,5"};
    const ProcessResult comma = runCli(args, {}, {{"LC_ALL", "de_DE.UTF-8"}});
    ASSERT_EQ(comma.exitCode, 0) << comma.err;
    const QImage picture(QString::fromStdString(output()));
    EXPECT_TRUE(colourNear(picture, 27, 815, RED));
    EXPECT_TRUE(colourNear(picture, 667, 25, RED));

    const ProcessResult fullStop = runCli(args, {}, C_LOCALE);
    EXPECT_EQ(fullStop.exitCode, 1);
    EXPECT_NE(fullStop.err.find("'-60,0' is not a valid floating point value"), std::string::npos)
        << fullStop.err;
}

TEST_F(PlotCommand, FailuresReportOnStandardErrorAndWriteNoPicture) {
    struct Case {
        const char* what;
        std::string table;
        std::vector<std::string> options;
        const char* message;
    };
    const Case cases[] = {
        {"model of two rows",
         "K1\r\n-60.0\t1204\r\n-40.0\t2518\r\n",
         {"--model"},
         "Not enough data!"},
        {"range edit that is not a number",
         RISING_TABLE,
         {"--range", "0", "8e4", "x", "30"},
         "'x' is not a valid floating point value"},
        {"zero-width range",
         RISING_TABLE,
         {"--range", "0", "80000", "10", "10"},
         "Floating point division by zero"},
        {"cell that is not a number", "K1\r\n-60.0\tERROR\r\n", {}, "ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"plot", file("table.txt", c.table), "-o", output()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult result = runCli(args, {}, C_LOCALE);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(output())));
    }
    const ProcessResult missing =
        runCli({"plot", output("missing.txt"), "-o", output()}, {}, C_LOCALE);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(missing.err.empty());
}

// A file-size limit of 2048 bytes stops the picture's write part-way, as a
// full disk would: the old picture must stay as it was.
TEST_F(PlotCommand, PictureThatCannotBeWrittenWholeLeavesTheOldOne) {
    const std::string picture = file("graph.png", "the old picture");
    const ProcessResult result = runProcess(
        "/bin/sh",
        {"-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"", KALDRA_CLI, "plot",
         file("table.txt", RISING_TABLE), "-o", picture},
        {}, C_LOCALE);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(picture), std::string::npos) << result.err;
    std::ifstream in(picture, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old picture");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "a temporary file was left";
}

TEST_F(PlotCommand, BadUsageExitsWithTwo) {
    const std::string table = file("table.txt", RISING_TABLE);
    const std::vector<std::vector<std::string>> cases{
        {"plot"},
        {"plot", table},
        {"plot", "-o", output()},
        {"plot", table, "-o"},
        {"plot", table, "-o", output(), "--range", "0", "80000", "-100"},
        {"plot", table, "-o", output(), "--autoscale", "--range", "0", "80000", "-100", "30"},
        {"plot", table, "-o", output(), "--colour", "red"},
        {"plot", table, table, "-o", output()},
    };
    for (const auto& args : cases) {
        const ProcessResult result = runCli(args, {}, C_LOCALE);
        EXPECT_EQ(result.exitCode, 2) << args.size();
        EXPECT_NE(result.err.find("usage"), std::string::npos);
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(output())));
}

}  // namespace
}  // namespace kaldra::testing
