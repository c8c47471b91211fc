/*
 * Checks calibration table files in both directions: the exact bytes a save writes, what a load
 * makes of well-formed and odd input, and what both refuse. Most tests write bytes into a folder
 * of their own, call the load or save function, then compare the table's rows, the sensor ID, the
 * notes or the bytes on disk. Sensor IDs and tables often start with known contents, so that an
 * untouched value can be told from a loaded one. The tests of file modes, links and writes that
 * fail part-way run on POSIX systems only.
 */
#include "calibration/calibration_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif
#include <filesystem>
#include <fstream>
#include <iterator>

#include "calibration/errors.h"
#include "tests/calibration/table_rows.h"
#include "tests/support/test_folder.h"

namespace kaldra {
namespace {

namespace fs = std::filesystem;
using testing::padded;
using testing::Rows;
using testing::rowsOf;
using testing::tableWith;

// Gives each test a fresh folder and removes it afterwards, so filesInFolder counts only what that
// test left there.
class CalibrationFileTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testing::freshTestFolder("kaldra-file-test"); }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    static void writeBytes(const std::string& file, const std::string& bytes) {
        // Binary mode keeps line ends and code 26 as given on every platform. The temporary stream
        // is closed at the end of the statement, so the bytes are on file before the caller goes
        // on.
        std::ofstream(file, std::ios::binary) << bytes;
    }

    static std::string readBytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        // Stream-buffer iterators skip no white space, so the result holds every byte. A file that
        // cannot be opened gives an empty string.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Counts every entry, so a temporary file left behind by a save shows up as one too many.
    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    fs::path folder_;
};

TEST_F(CalibrationFileTest, SavedFileHasTheExactFormatAndLoadsBackTheSameCells) {
    // The rows are deliberately untidy: a decimal comma, half-filled rows, a word, blanks and a
    // tab inside a capacitance. A save must write them as they stand, without tidying or rejecting
    // them.
    const Rows rows = {{"-60.0", "1204"}, {"-40,0", "2518"}, {"", "5873"},
                       {"-20.0", ""},     {"0.0", "ERROR"},  {" x ", "1\t2"}};
    const CalibrationTable table = tableWith(rows);
    saveCalibrationFile(path("K40217_1234.txt"), table, "K40217");

    EXPECT_EQ(readBytes(path("K40217_1234.txt")),
              "K40217\r\n-60.0\t1204\r\n-40,0\t2518\r\n\t5873\r\n-20.0\t\r\n0.0\tERROR\r\n"
              " x \t1\t2\r\n");
    CalibrationTable loaded;
    std::string sensorId = "old";
    loadCalibrationFile(path("K40217_1234.txt"), loaded, sensorId);
    EXPECT_EQ(sensorId, "K40217");
    // Every cell as saved, but for the decimal comma, which loads as this
    // table's point.
    Rows loadedRows = rows;
    // Only the second row changes, since the loading table uses the point: "-40,0" comes back as
    // "-40.0".
    loadedRows[1].first = "-40.0";
    EXPECT_EQ(rowsOf(loaded), padded(loadedRows));
}

struct SaveCase {
    const char* name;
    Rows rows;
    const char* sensorId;
    const char* bytes;
};
// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveCalibrationFile : public CalibrationFileTest,
                            public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveCalibrationFile, WritesTheUsedRows) {
    const SaveCase& c = GetParam();
    saveCalibrationFile(path("table.txt"), tableWith(c.rows), c.sensorId);
    EXPECT_EQ(readBytes(path("table.txt")), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, SaveCalibrationFile,
    ::testing::Values(
        SaveCase{"StopsAtTheFirstEmptyRow",
                 {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"", ""}, {"5", "e"}, {"6", "f"}},
                 "ID",
                 "ID\r\n1\ta\r\n2\tb\r\n3\tc\r\n"},
        SaveCase{"EmptyTableIsTheSensorIdAlone", {}, "ID", "ID\r\n"},
        SaveCase{"EmptySensorId", {{"1", "a"}}, "", "\r\n1\ta\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LoadCase {
    const char* name;
    std::string bytes;
    const char* sensorId;  // "old" when the file leaves it alone
    Rows rows;
};
// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadCalibrationFile : public CalibrationFileTest,
                            public ::testing::WithParamInterface<LoadCase> {};

// Runs once for each case below, as does the in-memory test after it, so a new case checks both
// ways of loading.
TEST_P(LoadCalibrationFile, ReadsTheSensorIdAndTheRows) {
    const LoadCase& c = GetParam();
    writeBytes(path("table.txt"), c.bytes);
    CalibrationTable table;
    std::string sensorId = "old";
    loadCalibrationFile(path("table.txt"), table, sensorId);
    EXPECT_EQ(sensorId, c.sensorId);
    EXPECT_EQ(rowsOf(table), padded(c.rows));
}

// A recorded table is the same bytes held in memory, and reads the same.
TEST_P(LoadCalibrationFile, ReadsTheSameFromBytesInMemory) {
    const LoadCase& c = GetParam();
    CalibrationTable table;
    std::string sensorId = "old";
    loadCalibrationText(c.bytes, table, sensorId);
    EXPECT_EQ(sensorId, c.sensorId);
    EXPECT_EQ(rowsOf(table), padded(c.rows));
}

// Line i holds i in both columns: dataLines(2) is "1\t1\r\n2\t2\r\n". Paired with numberedRows,
// which gives the same rows as cells.
std::string dataLines(int count) {
    std::string lines;
    for (int i = 1; i <= count; ++i) lines += std::to_string(i) + "\t" + std::to_string(i) + "\r\n";
    return lines;
}

Rows numberedRows(int count) {
    Rows rows;
    for (int i = 1; i <= count; ++i) rows.emplace_back(std::to_string(i), std::to_string(i));
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadCalibrationFile,
    ::testing::Values(
        LoadCase{"EmptyFile", "", "old", {}}, LoadCase{"OneLine", "K1\r\n", "K1", {}},
        LoadCase{"OneLineWithoutLineEnd", "K1", "K1", {}}, LoadCase{"OneEmptyLine", "\r\n", "", {}},
        LoadCase{"MarkerEndsTheRows", "K1\r\nTC DATA:\r\n1\t2\r\n", "K1", {}},
        LoadCase{"MarkerAfterRows", "K1\r\n1\t2\r\nTC DATA:\r\n3\t4\r\n", "K1", {{"1", "2"}}},
        LoadCase{
            "MarkerAsFirstLineIsTheSensorId", "TC DATA:\r\n1\t2\r\n", "TC DATA:", {{"1", "2"}}},
        LoadCase{"MarkerLookalikesAreData",
                 "K\r\nTC DATA: \r\ntc data:\r\n",
                 "K",
                 {{"", "TC DATA: "}, {"", "tc data:"}}},
        LoadCase{"AtMost21Rows", "K\r\n" + dataLines(25), "K", numberedRows(21)},
        LoadCase{"NoTabIsACapacitance", "K\r\n1204\r\n", "K", {{"", "1204"}}},
        LoadCase{"SecondTabBelongsToTheCapacitance", "K\r\n1\t2\t3\r\n", "K", {{"1", "2\t3"}}},
        LoadCase{"EmptyLineTakesARow", "K\r\n\r\n1\t2\r\n", "K", {{"", ""}, {"1", "2"}}},
        LoadCase{"LineFeedAloneEndsALine", "K\n1\t2\n3\t4", "K", {{"1", "2"}, {"3", "4"}}},
        LoadCase{"LoneCarriageReturnIsDropped", "K\r\n-6\r0.0\t12\r\n", "K", {{"-60.0", "12"}}},
        LoadCase{"Code26EndsTheFile",
                 "K\r\n1\t2\r\n\x1a"
                 "3\t4\r\n",
                 "K",
                 {{"1", "2"}}},
        LoadCase{"Code26InsideALine",
                 "K\r\n1\t2\x1a"
                 "3\r\n4\t5\r\n",
                 "K",
                 {{"1", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file saved at a station that writes decimals with the other separator
// loads into this station's form; text that is no number either way stays.
TEST_F(CalibrationFileTest, NumbersWithTheOtherDecimalSeparatorTakeTheTablesOwn) {
    // Only text that becomes a number is converted, and blanks around it stay: " 12040.0 " becomes
    // " 12040,0 ". "1,2,3" and a lone comma are no numbers with either separator, so they stay as
    // they are, while "1," becomes "1.".
    const struct {
        char separator;
        const char* line;
        Rows rows;
    } cases[] = {
        {'.', "-60,5\t12040,25", {{"-60.5", "12040.25"}}},
        {'.', "-60.5\t12040", {{"-60.5", "12040"}}},
        {',', "-60.5\t1.5E3", {{"-60,5", "1,5E3"}}},
        {',', "-60,5\t 12040.0 ", {{"-60,5", " 12040,0 "}}},
        {'.', "1,2,3\tabc,d", {{"1,2,3", "abc,d"}}},
        {'.', ",\t1,", {{",", "1."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CalibrationTable table(c.separator);
        std::string sensorId;
        // The sensor ID contains a comma on purpose: the conversion applies to cells, and "K1,5"
        // must not turn into "K1.5".
        loadCalibrationText(std::string("K1,5\r\n") + c.line + "\r\n", table, sensorId);
        EXPECT_EQ(sensorId, "K1,5");
        EXPECT_EQ(rowsOf(table), padded(c.rows));
    }
}

struct NotesCase {
    const char* name;
    std::string bytes;
    int rowsLeftOut;
    std::vector<std::pair<int, std::string>> unreadable;  // line number and text, the first 3
    int unreadableCount;
};
// GoogleTest finds this through the argument's namespace, so it has to stay in the same namespace
// as NotesCase.
void PrintTo(const NotesCase& c, std::ostream* os) {
    *os << c.name;
}

class TableFileNotesOf : public CalibrationFileTest,
                         public ::testing::WithParamInterface<NotesCase> {};

// The rows load as they always have; the notes only say what the operator
// should know of them.
TEST_P(TableFileNotesOf, SayWhatWasLeftOutAndWhatIsNoTableLine) {
    const NotesCase& c = GetParam();
    writeBytes(path("table.txt"), c.bytes);
    CalibrationTable table;
    std::string sensorId;
    const TableFileNotes notes = loadCalibrationFile(path("table.txt"), table, sensorId);
    EXPECT_EQ(notes.rowsLeftOut, c.rowsLeftOut);
    // Copied into pairs so that one comparison covers numbers, texts and order against the
    // expected list.
    std::vector<std::pair<int, std::string>> unreadable;
    for (const UnreadableLine& line : notes.unreadableLines)
        unreadable.emplace_back(line.number, line.text);
    EXPECT_EQ(unreadable, c.unreadable);
    EXPECT_EQ(notes.unreadableLineCount, c.unreadableCount);
    // A load counts as full only when no row was left out and no line was unreadable; either one
    // alone is enough to deny it.
    EXPECT_EQ(notes.readInFull(), c.rowsLeftOut == 0 && c.unreadableCount == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TableFileNotesOf,
    ::testing::Values(
        NotesCase{"SavedTableInProgress", "K\r\n-60.0\t1204\r\n-40.0\t\r\n\t5873\r\n", 0, {}, 0},
        NotesCase{"OtherDecimalSeparator", "K\r\n-60,5\t1204,25\r\n", 0, {}, 0},
        NotesCase{"Exactly21Rows", "K\r\n" + dataLines(21), 0, {}, 0},
        NotesCase{"25RowsLeave4Out", "K\r\n" + dataLines(25), 4, {}, 0},
        NotesCase{"EmptyLinesAfterRow21AreNoRows", "K\r\n" + dataLines(22) + "\r\n\r\n", 1, {}, 0},
        NotesCase{
            "MarkerEndsTheCount", "K\r\n" + dataLines(23) + "TC DATA:\r\nx\r\ny\r\n", 2, {}, 0},
        NotesCase{"Code26EndsTheCount", "K\r\n" + dataLines(22) + "\x1a" + "1\t2\r\n", 1, {}, 0},
        NotesCase{
            "BlankInsteadOfTab", "K\r\n-60.0 1204\r\n-40.0\t2518\r\n", 0, {{2, "-60.0 1204"}}, 1},
        NotesCase{"NoNumber", "K\r\n-60.0\t1204\r\nabc\tERROR\r\n", 0, {{3, "abc\tERROR"}}, 1},
        NotesCase{"TwoTabs", "K\r\n1\t2\t3\r\n", 0, {{2, "1\t2\t3"}}, 1},
        NotesCase{"EmptyLineBeforeARow", "K\r\n1\t2\r\n\r\n3\t4\r\n", 0, {{3, ""}}, 1},
        NotesCase{"EmptyLinesAtTheEnd", "K\r\n1\t2\r\n\r\n\r\n", 0, {}, 0},
        NotesCase{"MarkerLookalike", "K\r\nTC DATA: \r\n", 0, {{2, "TC DATA: "}}, 1},
        NotesCase{"FirstThreeNamedAllCounted",
                  "K\r\na\r\n1\t2\r\nb\r\nc\r\nd\r\n",
                  0,
                  {{2, "a"}, {4, "b"}, {5, "c"}},
                  4},
        NotesCase{"LinesLeftOutAreNotChecked", "K\r\n" + dataLines(21) + "abc\r\n", 1, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture or a spreadsheet chosen by mistake is refused before anything
// changes; text with control characters here and there still loads.
TEST_F(CalibrationFileTest, AFileThatIsNoTextIsRefusedAndNothingChanges) {
    // Strings with NUL bytes are given a length, as a plain literal would end at the first NUL. A
    // NUL is refused even after code 26, where the rows have already ended. Tabs and line ends do
    // not count as control characters: "some controls" has 3 others among 11 bytes and loads,
    // though with its tabs and line ends it would have 8. "C1 controls" has 6 among 11 and is
    // refused.
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;  // nullptr: loads
    } cases[] = {
        {"NUL in a row", std::string("K\r\n1\t2\0\r\n", 9), "it holds NUL bytes"},
        {"NUL after code 26", std::string("K\r\n1\t2\r\n\x1a\0\0", 11), "it holds NUL bytes"},
        {"UTF-16", std::string("K\0\r\0\n\0", 6), "it holds NUL bytes"},
        {"mostly controls", "K\r\n\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c",
         "most of its bytes are control characters"},
        {"C1 controls", "\x81\x82\x83\x84\x85\x86\r\n1\t2",
         "most of its bytes are control characters"},
        {"some controls", "K\x01\x02\x03\r\n1\t2\r\n", nullptr},
        {"Latin-1 letters", "\xc4\xd6\xdc\xdf\xe9\xe8\r\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path("table.txt"), c.bytes);
        CalibrationTable table = tableWith({{"a", "b"}});
        std::string sensorId = "old";
        try {
            loadCalibrationFile(path("table.txt"), table, sensorId);
            // Reached when the load succeeded, which is right only for the cases without a reason.
            EXPECT_EQ(c.reason, nullptr) << "loaded";
        } catch (const NotATableFileError& error) {
            ASSERT_NE(c.reason, nullptr) << error.what();
            EXPECT_EQ(std::string(error.what()), "\"" + path("table.txt") +
                                                     "\" is not a table file: " + c.reason +
                                                     ". Nothing was loaded.");
            EXPECT_EQ(sensorId, "old");
            EXPECT_EQ(rowsOf(table), padded({{"a", "b"}}));
        }
    }
}

// The bytes read hold the sensor ID and the rows loaded, so a copy cut there
// loads back the same table and reads in full.
TEST_F(CalibrationFileTest, TheBytesReadLoadBackTheSameRows) {
    const std::string bytes = "K\r\n" + dataLines(25) + "TC DATA:\r\n";
    CalibrationTable table;
    std::string sensorId;
    const TableFileNotes notes = loadCalibrationText(bytes, table, sensorId);
    // bytesRead stops after row 21, so the four rows left out and the marker are not part of the
    // copy.
    EXPECT_EQ(bytes.substr(0, notes.bytesRead), "K\r\n" + dataLines(21));

    CalibrationTable again;
    std::string againSensorId;
    EXPECT_TRUE(
        loadCalibrationText(bytes.substr(0, notes.bytesRead), again, againSensorId).readInFull());
    EXPECT_EQ(rowsOf(again), rowsOf(table));
    EXPECT_EQ(againSensorId, "K");
}

TEST_F(CalibrationFileTest, ALineIsShownWithItsTabsAndWithoutControlCharacters) {
    // A tab is spelled out and code 1 becomes a question mark. The literal is split so that "04"
    // is not taken into the escape.
    EXPECT_EQ(shownLineText("-60.0\t12\x01"
                            "04"),
              "-60.0<TAB>12?04");
    // The text is cut at 40 characters, and the dots are added after them: 41 digits give 40 and
    // "...".
    EXPECT_EQ(shownLineText(std::string(41, '1')), std::string(40, '1') + "...");
    EXPECT_EQ(shownLineText("\xc4\xe9"), "\xc4\xe9");
}

TEST_F(CalibrationFileTest, RowsTheFileDoesNotReachKeepTheirText) {
    writeBytes(path("table.txt"), "K\r\n1\t2\r\n");
    // A load writes over the rows the file has and does not clear the table first. One line in the
    // file replaces row 1, and row 2 keeps "c" and "d".
    CalibrationTable table = tableWith({{"a", "b"}, {"c", "d"}});
    std::string sensorId;
    loadCalibrationFile(path("table.txt"), table, sensorId);
    EXPECT_EQ(rowsOf(table), padded({{"1", "2"}, {"c", "d"}}));
}

TEST_F(CalibrationFileTest, FailuresNameThePathAndTheReason) {
    CalibrationTable table;
    std::string sensorId = "old";
    const std::string missing = path("missing.txt");
    try {
        loadCalibrationFile(missing, table, sensorId);
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open \"" + missing + "\": No such file or directory");
    }
    EXPECT_EQ(sensorId, "old");

    // Saving creates the file but not its folder, so a missing folder is an error, worded "Cannot
    // create" where a load says "Cannot open".
    const std::string nowhere = path("no-folder/table.txt");
    try {
        saveCalibrationFile(nowhere, table, "K");
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot create \"" + nowhere + "\": No such file or directory");
    }
}

#ifndef _WIN32
// File-size limits, file modes, other users and symbolic links are POSIX
// matters: Windows has none of them in this form.

// A file-size limit makes the write fail part-way, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default this signal ends the process. Ignored, it lets the write return an error,
        // which the save can then report. It has to be ignored before the limit is set.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so that the default handler is not in force while the limit
        // still is.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(CalibrationFileTest, SaveThatFailsPartWayKeepsTheOldFile) {
    const std::string target = path("table.txt");
    writeBytes(target, "OLD\r\n1\t2\r\n");
    const CalibrationTable table = tableWith(numberedRows(21));
    {
        // The sensor ID line takes 8 bytes and the first row 5, so the limit of 16 falls inside
        // the second row. The limit holds for the whole process, test output to a file included,
        // so the block ends it before the checks below.
        const FileSizeLimit limit(16);
        EXPECT_THROW(saveCalibrationFile(target, table, "K40217"), FileError);
    }
    EXPECT_EQ(readBytes(target), "OLD\r\n1\t2\r\n");
    // Exactly one entry means that the partly written data is gone and the old file is still
    // there.
    EXPECT_EQ(filesInFolder(), 1u) << "a temporary file was left behind";
}

TEST_F(CalibrationFileTest, SaveKeepsThePermissionsOfTheFileItReplaces) {
    const std::string target = path("table.txt");
    writeBytes(target, "OLD\r\n");
    // Narrower than the mode a new file usually gets, so a save that did not carry the mode over
    // would show.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    saveCalibrationFile(target, tableWith({{"1", "2"}}), "K");
    EXPECT_EQ(readBytes(target), "K\r\n1\t2\r\n");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(filesInFolder(), 1u);
}

// Saves as a user without write access to the file, in a child process: as
// root the child takes the "nobody" user over root's file in a folder anyone
// may write, as anyone else it saves over a read-only file. The folder would
// allow a rename in both cases. The child exits 0 when the save failed with
// "Permission denied".
int saveWithoutWriteAccess(const std::string& target) {
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t NOBODY = 65534;
        // The group has to change first: once the user is "nobody", the process no longer has the
        // right to change its group. Exit code 3 tells that this step failed, 1 that the save went
        // through, and 2 that it failed with another message. The child leaves by _exit so that it
        // does not run the parent's exit handlers or write out its copied output buffers.
        if (::geteuid() == 0 && (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)) ::_exit(3);
        try {
            saveCalibrationFile(target, tableWith({{"1", "2"}}), "K");
            ::_exit(1);
        } catch (const FileError& error) {
            ::_exit(std::string(error.what()) ==
                            "Cannot write \"" + target + "\": Permission denied"
                        ? 0
                        : 2);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // -1 stands for a child that did not exit normally, for example one ended by a signal, so it
    // cannot be mistaken for an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CalibrationFileTest, SaveOverAFileWithoutWriteAccessFailsAndLeavesItUntouched) {
    const std::string target = path("table.txt");
    writeBytes(target, "OLD\r\n");
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    if (::geteuid() == 0)
        fs::permissions(folder_, fs::perms::all);
    else
        fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);

    EXPECT_EQ(saveWithoutWriteAccess(target), 0);

    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(readBytes(target), "OLD\r\n");
    // The same inode number shows that the file was not swapped for a new one by a rename, which
    // equal contents alone would not prove.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(CalibrationFileTest, SaveThroughASymbolicLinkReplacesTheFileItPointsTo) {
    const std::string target = path("table.txt");
    writeBytes(target, "OLD\r\n");
    fs::create_symlink(target, path("link.txt"));
    saveCalibrationFile(path("link.txt"), tableWith({{"1", "2"}}), "K");
    // A rename onto the link's own path would have left a plain file there and the old target
    // unchanged, so both the link and the target are checked.
    EXPECT_TRUE(fs::is_symlink(path("link.txt")));
    EXPECT_EQ(readBytes(target), "K\r\n1\t2\r\n");
}
#endif

struct UnsavableText {
    const char* name;
    std::string sensorId;
    Rows rows;
    // The part of the error text after the common opening, which the test puts in front.
    std::string message;
};

class SaveRefusesTextTheFileCannotHold : public CalibrationFileTest,
                                         public ::testing::WithParamInterface<UnsavableText> {};

// Each of these would load back as another sensor ID or other rows, so the
// save is refused and nothing is written.
TEST_P(SaveRefusesTextTheFileCannotHold, NamingTheFieldAndTheByte) {
    const UnsavableText& c = GetParam();
    const std::string target = path("table.txt");
    try {
        saveCalibrationFile(target, tableWith(c.rows), c.sensorId);
        ADD_FAILURE() << "saved";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()), "A table file cannot hold " + c.message);
    }
    // The folder starts empty, so this rules out a temporary file as well as the target.
    EXPECT_EQ(filesInFolder(), 0u);
}

// Each text would be split or shortened on loading. "K4\n0217" would come back as sensor ID "K4"
// with a row "0217", and "K4\r" would lose its last byte. With a tab in the dew point, "-4\t0" and
// "3" would load as "-4" and "0\t3". A tab in the capacitance is allowed, because only the first
// tab of a line splits it. Rows are counted from 1 in the messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveRefusesTextTheFileCannotHold,
    ::testing::Values(
        UnsavableText{"LineFeedInSensorId",
                      "K4\n0217",
                      {{"1", "2"}},
                      "the sensor ID: it contains a line feed (code 10). Nothing was saved."},
        UnsavableText{"CarriageReturnInSensorId",
                      "K4\r",
                      {{"1", "2"}},
                      "the sensor ID: it contains a carriage return (code 13). Nothing was "
                      "saved."},
        UnsavableText{"EndOfFileInSensorId",
                      std::string("K4\x1a"),
                      {{"1", "2"}},
                      "the sensor ID: it contains an end-of-file mark (code 26). Nothing was "
                      "saved."},
        UnsavableText{"TabInDewPoint",
                      "K",
                      {{"1", "2"}, {"-4\t0", "3"}},
                      "the dew point of row 2: it contains a tab (code 9). Nothing was saved."},
        UnsavableText{"LineFeedInCapacitance",
                      "K",
                      {{"1", "2\n5"}},
                      "the capacitance of row 1: it contains a line feed (code 10). Nothing "
                      "was saved."}),
    [](const auto& info) { return std::string(info.param.name); });

// Every other byte, control characters and the upper half included, comes
// back as it went out.
TEST_F(CalibrationFileTest, AnyOtherSensorIdBytesLoadBackUnchanged) {
    std::string sensorId;
    // NUL is left out because a file that holds one is refused on loading. Of the 252 bytes that
    // remain, 60 are control characters other than the tab, too few for the file to be refused as
    // no text. The counter is an int because an unsigned char would wrap at 255 and the loop would
    // not end.
    for (int c = 1; c < 256; ++c)
        if (c != '\r' && c != '\n' && c != 26) sensorId.push_back(char(c));
    saveCalibrationFile(path("table.txt"), tableWith({{"1", "2\t3"}}), sensorId);
    CalibrationTable table;
    std::string loaded;
    loadCalibrationFile(path("table.txt"), table, loaded);
    EXPECT_EQ(loaded, sensorId);
    EXPECT_EQ(rowsOf(table), padded({{"1", "2\t3"}}));
}

}  // namespace
}  // namespace kaldra
