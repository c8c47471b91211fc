/*
 * Reads reference and stability settings from INI text and checks defaults, given values and
 * refusals. Reference settings are optional and depend on a port, while stability settings exist
 * even for an empty text. Most tests go through referenceOf and stabilityOf, which pass a file
 * name along for the error text; the last one reads from a path.
 */
#include "reference/reference_settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

namespace kaldra {
namespace {

// Serves the error texts: the helpers below take their content from the string they are given.
const QString FILE_NAME = "Kaldra-config.ini";

std::optional<ReferenceSettings> referenceOf(const std::string& text) {
    return referenceSettingsFrom(IniText(text), FILE_NAME);
}

StabilitySettings stabilityOf(const std::string& text) {
    return stabilitySettingsFrom(IniText(text), FILE_NAME);
}

TEST(ReferenceSettings, NoPortMeansNoReferenceInstrument) {
    // Section missing, key missing, value empty and the word none all give an empty result, not an
    // error.
    EXPECT_FALSE(referenceOf(""));
    EXPECT_FALSE(referenceOf("[ReferenceInstrument]\nBaud=4800\n"));
    EXPECT_FALSE(referenceOf("[ReferenceInstrument]\nPort=\n"));
    EXPECT_FALSE(referenceOf("[ReferenceInstrument]\nPort=none\n"));
}

TEST(ReferenceSettings, DefaultsBesideThePort) {
    const auto settings = referenceOf("[ReferenceInstrument]\nPort=/dev/ttyUSB1\n");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->port, "/dev/ttyUSB1");
    EXPECT_EQ(settings->baud, 9600);
    EXPECT_EQ(settings->protocol, ReferenceProtocol::Query);
    // The default holds a real carriage return, not a backslash and an r.
    EXPECT_EQ(settings->command, "SEND\r");
    EXPECT_EQ(settings->pattern, DEFAULT_REFERENCE_PATTERN);
}

TEST(ReferenceSettings, ReadsEveryValue) {
    // Backslashes are halved twice before the command is unescaped. Four in this source are two in
    // the text, and the INI reader makes one of them; unescapedCommand then turns backslash r into
    // a carriage return. The pattern skips that last step, so its \s and \S stay.
    const auto settings = referenceOf(
        "[ReferenceInstrument]\nPort=/dev/ttyS0\nBaud=19200\nProtocol=Stream\n"
        "Command=\"?DP\\\\r\\\\n\"\nPattern=\"dp=\\\\s*(\\\\S+)\"\n");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->baud, 19200);
    EXPECT_EQ(settings->protocol, ReferenceProtocol::Stream);
    EXPECT_EQ(settings->command, "?DP\r\n");
    EXPECT_EQ(settings->pattern, "dp=\\s*(\\S+)");
}

TEST(ReferenceSettings, CommandEscapes) {
    // Six characters go in and five come out, since backslash and r become one.
    EXPECT_EQ(unescapedCommand("SEND\\r"), "SEND\r");
    EXPECT_EQ(unescapedCommand("a\\tb\\n"), "a\tb\n");
    EXPECT_EQ(unescapedCommand("back\\\\slash"), "back\\slash");
    // An unknown escape keeps its backslash, and so does a backslash at the very end.
    EXPECT_EQ(unescapedCommand("keep\\x"), "keep\\x");
    EXPECT_EQ(unescapedCommand("end\\"), "end\\");
}

TEST(StabilitySettings, Defaults) {
    const StabilitySettings settings = stabilityOf("");
    EXPECT_DOUBLE_EQ(settings.minutes, 3.0);
    EXPECT_DOUBLE_EQ(settings.dewPointDrift, 0.05);
    EXPECT_DOUBLE_EQ(settings.capacitanceDrift, 0.1);
    // 0.05 minutes is a window of three seconds: short windows are taken, only zero and less are
    // refused below.
    const StabilitySettings set =
        stabilityOf("[Stability]\nMinutes=0.05\nDewPoint=1.5\nCapacitance=2\n");
    EXPECT_DOUBLE_EQ(set.minutes, 0.05);
    EXPECT_DOUBLE_EQ(set.dewPointDrift, 1.5);
    EXPECT_DOUBLE_EQ(set.capacitanceDrift, 2.0);
}

struct BadValue {
    std::string text;
    const char* named;  // section and key as the error names them
    const char* value;
};

TEST(ReferenceSettings, RefusesValuesThatCannotBeUsedNamingThem) {
    // Without a port there would be no reference instrument, so each bad key stands beside a good
    // port.
    const std::string port = "[ReferenceInstrument]\nPort=/dev/ttyS0\n";
    const BadValue cases[] = {
        {port + "Baud=9601\n", "[ReferenceInstrument] Baud", "9601"},
        {port + "Baud=fast\n", "[ReferenceInstrument] Baud", "fast"},
        {port + "Protocol=poll\n", "[ReferenceInstrument] Protocol", "poll"},
        {port + "Pattern=\"Tdp=(\"\n", "[ReferenceInstrument] Pattern", "Tdp=("},
        {port + "Pattern=Tdp\n", "[ReferenceInstrument] Pattern", "Tdp"},
        {port + "Pattern=(a)(b)\n", "[ReferenceInstrument] Pattern", "(a)(b)"},
        {"[Stability]\nMinutes=0\n", "[Stability] Minutes", "0"},
        {"[Stability]\nMinutes=-3\n", "[Stability] Minutes", "-3"},
        {"[Stability]\nDewPoint=abc\n", "[Stability] DewPoint", "abc"},
        {"[Stability]\nCapacitance=-0.1\n", "[Stability] Capacitance", "-0.1"},
        {"[Stability]\nCapacitance=inf\n", "[Stability] Capacitance", "inf"},
    };
    for (const BadValue& c : cases) {
        // Each case spoils one of the two sections, so both readers are called and either may
        // throw. The failure is reached only when neither did, and being non-fatal it lets the
        // remaining cases run.
        try {
            referenceOf(c.text);
            stabilityOf(c.text);
            ADD_FAILURE() << c.text << " was taken";
        } catch (const ReferenceSettingsError& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find("Kaldra-config.ini"), std::string::npos) << what;
            // Looks for the key and its value together, such as "[ReferenceInstrument] Baud=9601".
            EXPECT_NE(what.find(std::string(c.named) + "=" + c.value), std::string::npos) << what;
        }
    }
}

TEST(ReferenceSettings, FromAFileOrNone) {
    QTemporaryDir folder;
    const QString path = folder.filePath("Kaldra-config.ini");
    // The file does not exist yet: no reference instrument, and the default stability.
    EXPECT_FALSE(referenceSettingsFrom(path));
    EXPECT_DOUBLE_EQ(stabilitySettingsFrom(path).minutes, 3.0);
    // The port of the command line, every other setting from the file.
    std::ofstream(path.toStdString()) << "[ReferenceInstrument]\r\nBaud=4800\r\n";
    // The temporary stream closed at the end of its statement, so the file is complete here. With
    // a port passed in, the result is no longer optional. The CR before each LF must not end up in
    // the value.
    const ReferenceSettings settings = referenceSettingsFrom(path, "/dev/pts/9");
    EXPECT_EQ(settings.port, "/dev/pts/9");
    EXPECT_EQ(settings.baud, 4800);
}

}  // namespace
}  // namespace kaldra
