/*
 * Checks how the [Generator] section of the program's settings becomes a GeneratorSettings, or
 * nothing, or an error. The outcomes are kept apart: an empty optional where no generator is
 * configured, a filled one for usable settings, and a GeneratorSettingsError for values that
 * cannot be used. The section tests parse literals through generatorOf, and the last test goes
 * through a path on disk. Filling the set command with a dew point is tested on its own, on plain
 * command strings.
 */
#include "reference/generator_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>

namespace kaldra {
namespace {

const QString FILE_NAME = "Kaldra-config.ini";

// Nothing is read from disk here. The name is passed along so that an error can say which file it
// means, which the refusal cases look for.
std::optional<GeneratorSettings> generatorOf(const std::string& text) {
    return generatorSettingsFrom(IniText(text), FILE_NAME);
}

// A port in another section does not count, nor do other generator keys without Kind or Port.
// Port=none equals no port here, but beside Kind=command it is refused further down.
TEST(GeneratorSettings, NoKindAndNoPortMeansNoGenerator) {
    EXPECT_FALSE(generatorOf(""));
    EXPECT_FALSE(generatorOf("[ReferenceInstrument]\nPort=/dev/ttyUSB1\n"));
    EXPECT_FALSE(generatorOf("[Generator]\nBaud=4800\nSetCommand=SP {value}\n"));
    EXPECT_FALSE(generatorOf("[Generator]\nPort=none\n"));
}

TEST(GeneratorSettings, DefaultsBesideThePort) {
    const auto settings = generatorOf("[Generator]\nPort=/dev/ttyUSB2\n");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->kind, GeneratorKind::Command);
    EXPECT_EQ(settings->port, "/dev/ttyUSB2");
    EXPECT_EQ(settings->baud, 9600);
    EXPECT_EQ(settings->setCommand, "DPSET {value:.2f}\r");
    EXPECT_EQ(settings->setReply, "OK");
    EXPECT_EQ(settings->queryCommand, "DP?\r");
    EXPECT_EQ(settings->queryPattern, DEFAULT_GENERATOR_QUERY_PATTERN);
    EXPECT_DOUBLE_EQ(settings->replyTimeoutSeconds, 2.0);
}

TEST(GeneratorSettings, ReadsEveryValue) {
    // Escapes pass through two layers. The C++ literal puts two backslashes before r in the text,
    // and the command must end up with one real carriage return. The pattern keeps a single
    // backslash instead, since \S belongs to the regular expression.
    const auto settings = generatorOf(
        "[Generator]\nKind=Command\nPort=/dev/ttyS3\nBaud=19200\n"
        "SetCommand=\"SP {value:.1f}\\\\r\\\\n\"\nSetReply=\" ACK \"\n"
        "QueryCommand=\"SP?\\\\n\"\nQueryPattern=\"SP:(\\\\S+)\"\nReplyTimeout=0.5\n");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->port, "/dev/ttyS3");
    EXPECT_EQ(settings->baud, 19200);
    EXPECT_EQ(settings->setCommand, "SP {value:.1f}\r\n");
    // The quotes in the text do not protect the blanks around ACK: they are trimmed.
    EXPECT_EQ(settings->setReply, "ACK");
    EXPECT_EQ(settings->queryCommand, "SP?\n");
    EXPECT_EQ(settings->queryPattern, "SP:(\\S+)");
    EXPECT_DOUBLE_EQ(settings->replyTimeoutSeconds, 0.5);
}

// An empty reply or query is a generator that says nothing, not a default.
TEST(GeneratorSettings, EmptyReplyAndQueryAreMeant) {
    const auto settings =
        generatorOf("[Generator]\nPort=/dev/ttyS3\nSetReply=\nQueryCommand=\nSetCommand=\n");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->setReply, "");
    EXPECT_EQ(settings->queryCommand, "");
    // The set command is the exception: left empty, it falls back to the default.
    EXPECT_EQ(settings->setCommand, DEFAULT_GENERATOR_SET_COMMAND);
}

// The kind is matched in any case, and a port given beside it is dropped: COM4 ends up as an empty
// port.
TEST(GeneratorSettings, ManualNeedsNoPort) {
    for (const char* text :
         {"[Generator]\nKind=manual\n", "[Generator]\nKind=MANUAL\nPort=COM4\n"}) {
        const auto settings = generatorOf(text);
        ASSERT_TRUE(settings) << text;
        EXPECT_EQ(settings->kind, GeneratorKind::Manual);
        EXPECT_EQ(settings->port, "");
    }
}

struct BadValue {
    std::string text;
    const char* named;  // section, key and value as the error names them
    const char* why;
};

TEST(GeneratorSettings, RefusesValuesThatCannotBeUsedNamingThem) {
    const std::string port = "[Generator]\nPort=/dev/ttyS0\n";
    // A set command needs exactly one placeholder, either {value} or {value:.Nf}. Five decimals
    // are refused, and so is 2f without its point. A query pattern needs exactly one capture
    // group: DP has none and (a)(b) has two.
    const BadValue cases[] = {
        {"[Generator]\nKind=auto\nPort=/dev/ttyS0\n", "[Generator] Kind=auto", "neither"},
        {"[Generator]\nKind=command\n", "[Generator] Kind=command", "Port="},
        {"[Generator]\nKind=command\nPort=none\n", "[Generator] Kind=command", "Port="},
        {port + "Baud=9601\n", "[Generator] Baud=9601", "baud"},
        {port + "SetCommand=DPSET\n", "[Generator] SetCommand=DPSET", "no {value}"},
        {port + "SetCommand=\"A{value} B{value}\"\n", "[Generator] SetCommand=A{value} B{value}",
         "more than one"},
        {port + "SetCommand=\"DP {value:.5f}\"\n", "[Generator] SetCommand=DP {value:.5f}",
         "{value:.Nf}"},
        {port + "SetCommand=\"DP {value:2f}\"\n", "[Generator] SetCommand=DP {value:2f}",
         "{value:.Nf}"},
        {port + "SetCommand=\"DP {value\"\n", "[Generator] SetCommand=DP {value", "{value:.Nf}"},
        {port + "QueryPattern=\"DP=(\"\n", "[Generator] QueryPattern=DP=(", "does not compile"},
        {port + "QueryPattern=DP\n", "[Generator] QueryPattern=DP", "capture groups"},
        {port + "QueryPattern=(a)(b)\n", "[Generator] QueryPattern=(a)(b)", "capture groups"},
        {port + "ReplyTimeout=0\n", "[Generator] ReplyTimeout=0", "above zero"},
        {port + "ReplyTimeout=soon\n", "[Generator] ReplyTimeout=soon", "not a number"},
    };
    for (const BadValue& c : cases) {
        try {
            generatorOf(c.text);
            // Reached only when nothing was thrown, so a bad value that is accepted fails the
            // test.
            ADD_FAILURE() << c.text << " was taken";
        } catch (const GeneratorSettingsError& error) {
            const std::string what = error.what();
            // Fragments are looked for, not the whole message, so the wording around them may
            // change. The value is expected without the quotes it had in the text.
            EXPECT_NE(what.find("Kaldra-config.ini"), std::string::npos) << what;
            EXPECT_NE(what.find(c.named), std::string::npos) << what;
            EXPECT_NE(what.find(c.why), std::string::npos) << what;
        }
    }
}

struct Filling {
    const char* command;
    double dewPointC;
    const char* sent;
};

TEST(GeneratorSettings, SetCommandFilledWithTheDewPoint) {
    // A plain {value} gives the short form, so -20.0 becomes -20 and not -20.00. With decimals the
    // value is rounded: 12.346 at two decimals gives 12.35. A command without a placeholder comes
    // back unchanged.
    const Filling cases[] = {
        {DEFAULT_GENERATOR_SET_COMMAND, -20.0, "DPSET -20.00\r"},
        {DEFAULT_GENERATOR_SET_COMMAND, 12.346, "DPSET 12.35\r"},
        {"SP {value:.0f}", -39.6, "SP -40"},
        {"SP {value:.4f}\n", 5.0, "SP 5.0000\n"},
        {"A{value:.1f}B", 1.25, "A1.2B"},  // 1.25 is exact: ties go to even
        {"{value}", -20.0, "-20"},
        {"{value}", 0.1, "0.1"},
        // A dew point a hair below zero is set as zero, not "-0.0".
        {"SET={value:.1f};", -0.01, "SET=0.0;"},
        {"{value}", -0.0, "0"},
        {"DP?", 3.0, "DP?"},
    };
    for (const Filling& c : cases)
        EXPECT_EQ(generatorSetCommandFor(c.command, c.dewPointC), c.sent)
            << c.command << " with " << c.dewPointC;
}

TEST(GeneratorSettings, FromAFileOrNone) {
    QTemporaryDir folder;
    const QString path = folder.filePath("Kaldra-config.ini");
    // The file does not exist yet, which means no generator and not an error.
    EXPECT_FALSE(generatorSettingsFrom(path));
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read. Its CRLF line ends must not become part of the value.
    std::ofstream(path.toStdString()) << "[Generator]\r\nKind=manual\r\n";
    const auto settings = generatorSettingsFrom(path);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->kind, GeneratorKind::Manual);
    // A folder where the file should be cannot be read.
    const QString unreadable = folder.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkdir(unreadable));
    try {
        generatorSettingsFrom(unreadable);
        ADD_FAILURE() << "a folder was read as settings";
    } catch (const GeneratorSettingsError& error) {
        EXPECT_NE(std::string(error.what()).find("folder.ini cannot be read"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace kaldra
