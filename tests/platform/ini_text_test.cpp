/*
 * Checks reading and editing of INI text held in memory, with QSettings as the measure of what a
 * line means. Edits must leave the rest of the text byte for byte as it was.
 */
#include "platform/ini_text.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <fstream>

#include "platform/ini_file.h"

namespace kaldra {
namespace {

// What the writer puts in a line, the Qt settings format must read back as
// the same value, and so must the reader.
TEST(IniText, ValuesWrittenReadBackTheSameHereAndThroughQSettings) {
    // Mostly values that plain INI syntax would alter: outer spaces are trimmed, a semicolon
    // starts a comment, and QSettings gives a leading @ a meaning of its own.
    const std::string values[] = {
        "590",
        "",
        "kaldra-sim:/dev/pts/3",
        "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g",
        " leading and trailing ",
        "semi;colon",
        "quote\"and\\backslash",
        "@at",
        "caf\xC3\xA9",
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("values.ini");
    IniText text;
    for (std::size_t i = 0; i < std::size(values); ++i)
        text.setValue("Values", std::to_string(i), values[i]);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // QSettings opens it.
    std::ofstream(path.toStdString(), std::ios::binary) << text.bytes();

    QSettings settings(path, QSettings::IniFormat);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(values[i]);
        EXPECT_EQ(text.value("Values", std::to_string(i)), values[i]);
        EXPECT_EQ(settings.value(QString("Values/%1").arg(i)).toString().toStdString(), values[i]);
    }
    // A line break would split the entry in two, so it is refused.
    EXPECT_THROW(text.setValue("Values", "x", "line\nbreak"), std::invalid_argument);
}

TEST(IniText, SetValueChangesOneLineAndKeepsTheRest) {
    struct Case {
        const char* what;
        const char* before;
        const char* after;
    };
    // A replaced line is written afresh as k=9, without its old spaces, but keeps its line end.
    const Case cases[] = {
        {"replaces the key in its section",
         "# note\n[A]\nk=1\n[B]\nk=2\n", "# note\n[A]\nk=1\n[B]\nk=9\n"},
        {"adds the key after the section's last key",
         "[B]\n; comment\nj=1\n\n[C]\nx=1\n", "[B]\n; comment\nj=1\nk=9\n\n[C]\nx=1\n"},
        {"adds the section at the end", "[A]\nk=1", "[A]\nk=1\n\n[B]\nk=9\n"},
        {"keeps CR LF line ends", "[B]\r\nk = 1 \r\n", "[B]\r\nk=9\r\n"},
        {"drops later lines of the same key", "[B]\nk=1\nk=2\n", "[B]\nk=9\n"},
        {"starts an empty file", "", "[B]\nk=9\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IniText text(c.before);
        text.setValue("B", "k", "9");
        EXPECT_EQ(text.bytes(), c.after);
    }
}

TEST(IniText, ReadsValuesAsTheQtSettingsFormatDoes) {
    // The k before the first section and the one in [T] must not be found under S, while the
    // second [S] continues the first.
    const IniText text(
        "k=0\n[S]\n; k=1\nk = 2 ; note\nquoted=\"a;b\" \nlist=a,b\n[T]\nk=3\n[S]\nlast=x\n");
    EXPECT_EQ(text.value("S", "k"), "2");
    EXPECT_EQ(text.value("S", "quoted"), "a;b");
    EXPECT_EQ(text.value("S", "list"), "a,b");
    EXPECT_EQ(text.value("S", "last"), "x");
    EXPECT_EQ(text.value("S", "none"), std::nullopt);
}

}  // namespace
}  // namespace kaldra
