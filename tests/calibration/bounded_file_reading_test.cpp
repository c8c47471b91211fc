#include "calibration/bounded_file_reading.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "calibration/calibration_file.h"
#include "calibration/errors.h"
#include "tests/support/test_folder.h"

namespace kaldra {
namespace {

namespace fs = std::filesystem;

constexpr FileBound SMALL_BOUND{4096, "a test file"};

class BoundedFileReading : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testing::freshTestFolder("kaldra-bounded-reading"); }
    void TearDown() override { fs::remove_all(folder_); }

    std::string file(const std::string& name, const std::string& bytes) const {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // A file that says it holds `size` bytes but takes no room on the disk.
    std::string sparseFile(const std::string& name, std::uintmax_t size) const {
        const std::string path = file(name, "");
        fs::resize_file(path, size);
        return path;
    }

    fs::path folder_;
};

std::optional<std::string> refusalOf(const std::string& path, const FileBound& bound) {
    try {
        readFileContents(path, bound);
    } catch (const FileError& error) {
        return error.what();
    }
    return std::nullopt;
}

// What fits the bound is read whole, from a regular file or anything else;
// what does not is refused with the file's name and the bound, a large
// regular file without reading it and a never-ending device after the bound.
TEST_F(BoundedFileReading, ReadsWhatFitsAndRefusesWhatDoesNot) {
    const std::string atBound(SMALL_BOUND.bytes, 'x');
    EXPECT_EQ(readFileContents(file("at-bound", atBound), SMALL_BOUND), atBound);
    EXPECT_EQ(readFileContents("/dev/null", SMALL_BOUND), "");

    const struct {
        std::string path;
        std::string what;
    } refused[] = {
        {file("one-past", atBound + 'x'), "one byte past the bound"},
        {sparseFile("huge", std::uintmax_t{1} << 30), "a sparse GiB"},
        {"/dev/zero", "a device that never ends"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> refusal = refusalOf(c.path, SMALL_BOUND);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(*refusal, "Cannot read \"" + c.path +
                                "\": it holds more than 4 KiB, more than a test file can "
                                "hold; it was not read");
    }
    const std::optional<std::string> missing = refusalOf(file("x", "") + "-missing", SMALL_BOUND);
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("Cannot open"), std::string::npos) << *missing;
}

// The table file's own bound: a huge file or /dev/zero chosen as a table is
// refused before a row changes.
TEST_F(BoundedFileReading, ATableFileBeyondItsBoundLeavesTheTableAlone) {
    for (const std::string& path :
         {sparseFile("huge.txt", std::uintmax_t{1} << 30), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        CalibrationTable table('.');
        table.setCellText(1, 1, "-60.0");
        std::string sensorId = "unchanged";
        try {
            loadCalibrationFile(path, table, sensorId);
            ADD_FAILURE() << "read";
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what())
                          .find("more than 4 MiB, more than a calibration "
                                "table file can hold"),
                      std::string::npos)
                << error.what();
        }
        EXPECT_EQ(table.cellText(1, 1), "-60.0");
        EXPECT_EQ(sensorId, "unchanged");
    }
}

}  // namespace
}  // namespace kaldra
