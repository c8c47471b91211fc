/*
 * Follows a reading from raw bytes to a number: ReferenceLineSplitter cuts chunks into lines,
 * parseReferenceLine turns a line into one dew point or a fault text, and referencePatternProblem
 * judges the pattern used for that. The splitter holds an unfinished line from one add to the
 * next, so the order of the chunks counts and each case needs a splitter of its own. Most tests
 * are tables whose case names appear in the failure message.
 */
#include "reference/reference_line.h"

#include <gtest/gtest.h>

#include "reference/reference_settings.h"

namespace kaldra {
namespace {

// Puts a marker in place of an overlong line, so that one vector of strings can state both kinds
// of result.
std::vector<std::string> texts(const std::vector<ReferenceLine>& lines) {
    std::vector<std::string> result;
    for (const ReferenceLine& line : lines)
        result.push_back(line.tooLong ? "<too long>" : line.text);
    return result;
}

struct SplitCase {
    const char* name;
    // Each chunk is one call of add; the expected lines are those of all the calls together.
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
};

TEST(ReferenceLineSplitter, CutsBytesIntoLines) {
    // The limit from both sides: one character over it is too long, exactly the limit is still
    // taken.
    const std::string longLine(LONGEST_REFERENCE_LINE + 1, 'x');
    const std::string fullLine(LONGEST_REFERENCE_LINE, 'y');
    // In "line across reads" the CR of the second chunk completes the line, and the LF arriving
    // alone ends an empty line, which is skipped. In the last case "more" belongs to the overlong
    // line and goes with it, up to the CR.
    const SplitCase cases[] = {
        {"CR LF", {"a\r\nb\r\n"}, {"a", "b"}},
        {"CR alone", {"a\rb\r"}, {"a", "b"}},
        {"LF alone", {"a\nb\n"}, {"a", "b"}},
        {"LF CR counts as two ends, no empty line", {"a\n\rb\n"}, {"a", "b"}},
        {"empty lines skipped", {"\r\n\r\n\na\r\n\r\n"}, {"a"}},
        {"line across reads", {"Tdp= -4", "0.12 'C\r", "\n"}, {"Tdp= -40.12 'C"}},
        {"no line end yet", {"abc"}, {}},
        {"longest line still taken", {fullLine + "\n"}, {fullLine}},
        {"too long, rest dropped", {longLine + "more\r\nnext\r\n"}, {"<too long>", "next"}},
    };
    for (const SplitCase& c : cases) {
        // The case without a line end leaves "abc" held; a shared splitter would put it before the
        // full line of the next case and make that too long.
        ReferenceLineSplitter splitter;
        std::vector<std::string> lines;
        for (const std::string& chunk : c.chunks)
            for (const std::string& line : texts(splitter.add(chunk))) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(ReferenceLineSplitter, EndlessLineIsReportedOnceAndHoldsNoMemory) {
    ReferenceLineSplitter splitter;
    std::vector<ReferenceLine> reported;
    const std::string chunk(1000, 'z');
    // A million characters without a line end: the report must come before any end is seen, and
    // must not come again with later chunks.
    for (int i = 0; i < 1000; ++i)
        for (const ReferenceLine& line : splitter.add(chunk)) reported.push_back(line);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].tooLong);
    // The next line end ends the discarded line; what follows is read again.
    EXPECT_EQ(texts(splitter.add("\r\nTdp= 1.0 'C\r\n")), std::vector<std::string>{"Tdp= 1.0 'C"});
}

struct ParseCase {
    const char* name;
    // A std::string, as a line may hold a NUL byte. Such cases state their length (14 for the NUL
    // case), because a plain literal would stop at the NUL and leave "Tdp= -4".
    std::string line;
    std::optional<double> dewPoint;
    const char* faultPart;  // a part of the fault text when there is no value
};

TEST(ParseReferenceLine, TakesOnlyPlainlyOneDewPoint) {
    const QRegularExpression pattern(DEFAULT_REFERENCE_PATTERN);
    // The lower limit is included: -100.00 is a value, -100.01 a fault. "nan" and "inf" already
    // fail to match the default pattern, so their fault is "no dew point" and not one about the
    // number.
    const ParseCase cases[] = {
        {"negative", "Tdp= -40.12 'C", -40.12, ""},
        {"positive sign", "Tdp= +20.5 'C", 20.5, ""},
        {"no sign", "Tdp=7 'C", 7.0, ""},
        {"decimal comma", "Tdp= -40,12 'C", -40.12, ""},
        {"blanks and prefix", "  ch1 Tdp =   -0.01 ' C  ", -0.01, ""},
        {"range edge", "Tdp= -100.00 'C", -100.0, ""},
        {"no number", "Tdp= ---- 'C", std::nullopt, "no dew point"},
        {"empty reading", "ERROR 17", std::nullopt, "no dew point"},
        {"two numbers in one field", "Tdp= -40.12 -39.00 'C", std::nullopt, "no dew point"},
        {"two readings", "Tdp= -40.12 'C Tdp= -39.00 'C", std::nullopt, "more than one"},
        {"binary", std::string("Tdp= -40.12 'C\x01\x02", 16), std::nullopt, "not text"},
        {"NUL byte", std::string("Tdp= -4\0.12 'C", 14), std::nullopt, "not text"},
        {"C1 control", "Tdp= -40.12 'C\x85", std::nullopt, "not text"},
        {"too cold", "Tdp= -100.01 'C", std::nullopt, "outside"},
        {"too warm", "Tdp= 150 'C", std::nullopt, "outside"},
        {"nan", "Tdp= nan 'C", std::nullopt, "no dew point"},
        {"inf", "Tdp= inf 'C", std::nullopt, "no dew point"},
        {"two separators", "Tdp= 1.2.3 'C", std::nullopt, "no dew point"},
    };
    for (const ParseCase& c : cases) {
        const ReferenceReading reading = parseReferenceLine(c.line, pattern);
        if (c.dewPoint) {
            // Fatal, because the next line dereferences the value.
            ASSERT_TRUE(reading.dewPointC) << c.name << ": " << reading.fault;
            EXPECT_DOUBLE_EQ(*reading.dewPointC, *c.dewPoint) << c.name;
            EXPECT_TRUE(reading.fault.empty()) << c.name;
        } else {
            // The message is evaluated only when the check fails, that is when there is a value to
            // dereference.
            EXPECT_FALSE(reading.dewPointC) << c.name << " gave " << *reading.dewPointC;
            EXPECT_NE(reading.fault.find(c.faultPart), std::string::npos)
                << c.name << ": " << reading.fault;
        }
    }
}

// A laboratory's own pattern may capture more than a number: what it
// captures must still be a plain number.
TEST(ParseReferenceLine, CapturedTextMustBeAPlainNumber) {
    const QRegularExpression loose(R"(dp:(\S+))");
    // strtod would accept the first four, and 12 from the last. "-1e2" would even be -100, which
    // the range allows, so the form of the text itself has to be checked.
    const char* notNumbers[] = {"dp:nan", "dp:inf", "dp:-1e2", "dp:0x10", "dp:12abc"};
    for (const char* line : notNumbers) {
        const ReferenceReading reading = parseReferenceLine(line, loose);
        EXPECT_FALSE(reading.dewPointC) << line;
        EXPECT_NE(reading.fault.find("no number"), std::string::npos)
            << line << ": " << reading.fault;
    }
    // Comparing the optional itself lets a missing value fail the check instead of being
    // dereferenced.
    EXPECT_EQ(parseReferenceLine("dp:-12,5", loose).dewPointC, -12.5);
}

TEST(ParseReferenceLine, DegreeSignInUtf8OrLatin1IsText) {
    const QRegularExpression pattern(R"(([-+]?\d+\.\d+) ?°C)");
    // The literal is split before the C because C is a hex digit and would otherwise be read as
    // part of the escape. Both the pair C2 B0 and the lone B0, which is not valid UTF-8, must
    // match the one degree sign of the pattern.
    EXPECT_EQ(parseReferenceLine("-40.12 \xC2\xB0"
                                 "C",
                                 pattern)
                  .dewPointC,
              -40.12);
    EXPECT_EQ(parseReferenceLine("-40.12 \xB0"
                                 "C",
                                 pattern)
                  .dewPointC,
              -40.12);
}

TEST(ReferencePatternProblem, WantsExactlyOneCaptureGroup) {
    // The result is a problem, so false means the pattern can be used. A (?:...) group captures
    // nothing and does not count.
    EXPECT_FALSE(referencePatternProblem(DEFAULT_REFERENCE_PATTERN));
    EXPECT_FALSE(referencePatternProblem(R"(dp=(?:x)?(\d+))"));
    EXPECT_TRUE(referencePatternProblem(R"(dp=\d+)"));
    EXPECT_TRUE(referencePatternProblem(R"((dp)=(\d+))"));
    // The raw string ends at its first )", so this pattern is dp=(\d+ with the group left open.
    EXPECT_TRUE(referencePatternProblem(R"(dp=(\d+)"));
}

}  // namespace
}  // namespace kaldra
