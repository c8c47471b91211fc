/*
 * Feeds procedure text through the parser and checks the resulting points, adjust rule, order and
 * stability settings, or the error that refuses the text. The accepted and refused cases are
 * tables run in a loop, so a new rule usually needs just another row. Further tests turn a parsed
 * procedure back into text and parse that again, which ties the writer and the parser to each
 * other. The last ones read real files, including the example procedure.
 */
#include "workflow/run_procedure.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>

namespace kaldra {
namespace {

// Serves as the label in error messages. The parser gets its text directly, so no file of this
// name has to exist.
const QString FILE_NAME = "five.procedure.ini";

RunProcedure procedureOf(const std::string& text) {
    return parseRunProcedure(IniText(text), FILE_NAME);
}

// The keys land in the [Procedure] section, after Name. A caller reaches another section by
// putting its header inside the keys, as the [Stability] cases do.
std::string procedureFile(const std::string& keys) {
    return "[Procedure]\nName=Test run\n" + keys;
}

// One accepted text and the values expected from it. asLeft is filled in even for texts without an
// AsLeft key, because the as-found points then stand in for it.
struct GoodFile {
    const char* name;
    std::string text;
    std::vector<double> asFound;
    std::vector<double> asLeft;
    AdjustRule adjust;
    bool ascending;
};

TEST(RunProcedure, ReadsPointsInTheOrderTheyAreRun) {
    // Points are sorted upwards unless the order is as-listed: "20, -40, 0" becomes -40, 0, 20.
    // The same rule covers AsLeft, so "5, -5" becomes -5, 5 or stays as it is. Rule and order
    // words match in either case, text after a semicolon is dropped, and both ends of the range,
    // -100 and 100, are allowed.
    const GoodFile cases[] = {
        {"lowest first by default",
         procedureFile("AsFound=20, -40, 0 ; degrees C\n"),
         {-40, 0, 20},
         {-40, 0, 20},
         AdjustRule::Always,
         true},
        {"as listed",
         procedureFile("AsFound=10,-10.5,+5\nOrder=As-Listed\n"),
         {10, -10.5, 5},
         {10, -10.5, 5},
         AdjustRule::Always,
         false},
        {"own as-left points, sorted too",
         procedureFile("AsFound=0,-20,20\nAsLeft=5, -5\n"),
         {-20, 0, 20},
         {-5, 5},
         AdjustRule::Always,
         true},
        {"as-left as listed",
         procedureFile("AsFound=0,-20,20\nAsLeft=5, -5\nOrder=as-listed\n"),
         {0, -20, 20},
         {5, -5},
         AdjustRule::Always,
         false},
        // A run that only measures may take a single point.
        {"one point, never adjusted",
         procedureFile("AsFound=-60\nAdjust=never\n"),
         {-60},
         {-60},
         AdjustRule::Never,
         true},
        {"when out of tolerance",
         procedureFile("AsFound=-40,.5,40\nAdjust=When-Out-Of-Tolerance\n"),
         {-40, 0.5, 40},
         {-40, 0.5, 40},
         AdjustRule::WhenOutOfTolerance,
         true},
        {"range ends",
         procedureFile("AsFound=-100, 100.0, 0\n"),
         {-100, 0, 100},
         {-100, 0, 100},
         AdjustRule::Always,
         true},
    };
    for (const GoodFile& c : cases) {
        SCOPED_TRACE(c.name);
        const RunProcedure procedure = procedureOf(c.text);
        EXPECT_EQ(procedure.name, "Test run");
        EXPECT_EQ(procedure.asFoundPoints, c.asFound);
        EXPECT_EQ(procedure.asLeftPoints, c.asLeft);
        EXPECT_EQ(procedure.adjust, c.adjust);
        EXPECT_EQ(procedure.ascending, c.ascending);
    }
}

TEST(RunProcedure, TwentyOnePointsFillATable) {
    std::string points;
    // Gives -80, -75 and so on up to 20, all distinct and within range, so the count alone is
    // tested. 21 is the largest count taken; the refusal test below shows 22 turned down.
    for (int i = 0; i < 21; ++i) points += (i ? "," : "") + std::to_string(-80 + 5 * i);
    EXPECT_EQ(procedureOf(procedureFile("AsFound=" + points + "\n")).asFoundPoints.size(), 21u);
}

TEST(RunProcedure, StabilityOverridesOnlyWhatItNames) {
    const RunProcedure plain = procedureOf(procedureFile("AsFound=-40,0,20\n"));
    // An unnamed stability value stays empty so that stabilityOver() can tell it from a set one
    // and take the base value. The settle timeout has no base to fall back on and gets its default
    // of 60 at once.
    EXPECT_FALSE(plain.stabilityMinutes);
    EXPECT_DOUBLE_EQ(plain.settleTimeoutMinutes, 60.0);
    const StabilitySettings base{4.0, 0.02, 0.3};
    const StabilitySettings kept = plain.stabilityOver(base);
    EXPECT_DOUBLE_EQ(kept.minutes, 4.0);
    EXPECT_DOUBLE_EQ(kept.dewPointDrift, 0.02);
    EXPECT_DOUBLE_EQ(kept.capacitanceDrift, 0.3);

    // DewPoint is left out on purpose: the mix must take 0.5 and 0.25 from the file and keep 0.02
    // from the base.
    const RunProcedure own = procedureOf(procedureFile(
        "AsFound=-40,0,20\n[Stability]\nMinutes=0.5\nCapacitance=0.25\nSettleTimeoutMinutes=90\n"));
    EXPECT_DOUBLE_EQ(own.settleTimeoutMinutes, 90.0);
    const StabilitySettings mixed = own.stabilityOver(base);
    EXPECT_DOUBLE_EQ(mixed.minutes, 0.5);
    EXPECT_DOUBLE_EQ(mixed.dewPointDrift, 0.02);
    EXPECT_DOUBLE_EQ(mixed.capacitanceDrift, 0.25);
}

// The error must contain both texts, each searched for on its own. The first may be just the start
// of the value, as with the 22 points, where "0,1,2" is enough.
struct BadFile {
    std::string text;
    const char* named;  // section, key and value as the error names them
    const char* why;
};

TEST(RunProcedure, RefusesFilesThatCannotBeRunNamingTheValue) {
    // The numbers 0 to 21 are distinct and within range, so nothing but their count can cause the
    // refusal.
    std::string tooMany;
    for (int i = 0; i < 22; ++i) tooMany += (i ? "," : "") + std::to_string(i);
    // Most rows break a single rule, so the reason in the message is unambiguous. Points count as
    // the same when they are merely close: 5 and 5.001 are refused as twice. Exponents are refused
    // for points, though a stability value may use one. The minimum of three applies to the
    // as-found points of a run that may adjust; two as-left points are accepted above.
    const BadFile cases[] = {
        {"[Procedure]\nAsFound=-40,0,20\n", "[Procedure] Name=", "missing"},
        {"[Procedure]\nName=\"Run\\tone\"\nAsFound=-40,0,20\n", "[Procedure] Name=Run",
         "control character"},
        {procedureFile(""), "[Procedure] AsFound=", "no dew point"},
        {procedureFile("AsFound=-40,,20\n"), "[Procedure] AsFound=-40,,20", "empty point"},
        {procedureFile("AsFound=-40, 0,\n"), "[Procedure] AsFound=-40, 0,", "empty point"},
        {procedureFile("AsFound=-40, ten, 20\n"), "[Procedure] AsFound=-40, ten, 20", "\"ten\""},
        {procedureFile("AsFound=\"-40, 1e1, 20\"\n"), "[Procedure] AsFound=-40, 1e1, 20",
         "\"1e1\""},
        {procedureFile("AsFound=-40, nan, 20\n"), "[Procedure] AsFound=-40, nan, 20", "\"nan\""},
        {procedureFile("AsFound=-40, -100.5, 20\n"), "[Procedure] AsFound=-40, -100.5, 20",
         "outside"},
        {procedureFile("AsFound=-20, 0, -20.0\n"), "[Procedure] AsFound=-20, 0, -20.0", "twice"},
        {procedureFile("AsFound=5, 5.001, 8\n"), "[Procedure] AsFound=5, 5.001, 8", "twice"},
        {procedureFile("AsFound=" + tooMany + "\n"), "[Procedure] AsFound=0,1,2", "22 points"},
        // A model needs three points; a run that may adjust must measure them.
        {procedureFile("AsFound=-20, 0\n"), "[Procedure] AsFound=-20, 0", "at least 3"},
        {procedureFile("AsFound=-20, 0\nAdjust=when-out-of-tolerance\n"),
         "[Procedure] AsFound=-20, 0", "at least 3"},
        {procedureFile("AsFound=-20,0,20\nAsLeft=0, 300\n"), "[Procedure] AsLeft=0, 300",
         "outside"},
        {procedureFile("AsFound=-20,0,20\nAsLeft=1, 1\n"), "[Procedure] AsLeft=1, 1", "twice"},
        {procedureFile("AsFound=-20,0,20\nAdjust=sometimes\n"), "[Procedure] Adjust=sometimes",
         "when-out-of-tolerance"},
        {procedureFile("AsFound=-20,0,20\nOrder=random\n"), "[Procedure] Order=random",
         "as-listed"},
        {procedureFile("AsFound=-20,0,20\n[Stability]\nMinutes=0\n"), "[Stability] Minutes=0",
         "above zero"},
        {procedureFile("AsFound=-20,0,20\n[Stability]\nDewPoint=fast\n"),
         "[Stability] DewPoint=fast", "not a number"},
        {procedureFile("AsFound=-20,0,20\n[Stability]\nSettleTimeoutMinutes=-5\n"),
         "[Stability] SettleTimeoutMinutes=-5", "above zero"},
    };
    for (const BadFile& c : cases) {
        try {
            procedureOf(c.text);
            // Not fatal, so the remaining rows still run after one text is wrongly accepted.
            ADD_FAILURE() << c.text << " was taken";
        } catch (const ProcedureError& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find("Procedure file five.procedure.ini"), std::string::npos) << what;
            EXPECT_NE(what.find(c.named), std::string::npos) << what;
            EXPECT_NE(what.find(c.why), std::string::npos) << what;
        }
    }
}

TEST(RunProcedure, TextIsCanonical) {
    const RunProcedure procedure = procedureOf(
        "[Procedure]\nName=\"Five points, -40 to +20\"\nAsFound=20,-40, 0,10,-20\n"
        "Adjust=Never\n[Stability]\nDewPoint=.05\n");
    // Values that are in force are written even if the file left them out: AsLeft, Order and the
    // timeout of 60. Minutes and Capacitance are absent because they are unset, and writing them
    // would turn a fallback to the base into an override. Points come out sorted, words in lower
    // case, and .05 as 0.05.
    EXPECT_EQ(runProcedureText(procedure),
              "[Procedure]\n"
              "Name=\"Five points, -40 to +20\"\n"
              "AsFound=-40, -20, 0, 10, 20\n"
              "AsLeft=-40, -20, 0, 10, 20\n"
              "Adjust=never\n"
              "Order=ascending\n"
              "\n[Stability]\n"
              "DewPoint=0.05\n"
              "SettleTimeoutMinutes=60\n");
}

TEST(RunProcedure, TextReadsBackAsTheSameProcedure) {
    // Chosen to be hard to write back: decimals such as 0.1 and -1.005 that have no exact binary
    // form, a listed order that sorting would change, and a name with a semicolon, quotes and a
    // degree sign. The C after that sign is spelled \x43 because a plain C would be read as one
    // more hex digit of the escape before it.
    const std::string files[] = {
        procedureFile("AsFound=-40,-20,0,10,20\n"),
        procedureFile("AsFound=10,-10.25,0.1,-0.3\nAsLeft=3,-7\nOrder=as-listed\n"
                      "Adjust=when-out-of-tolerance\n"
                      "[Stability]\nMinutes=0.05\nDewPoint=0.1\nCapacitance=1e-1\n"
                      "SettleTimeoutMinutes=12.5\n"),
        "[Procedure]\nName=\"Kammer 2; \\\"schnell\\\" \xC2\xB0\x43\"\nAsFound=-1.005\n"
        "Adjust=never\n",
    };
    for (const std::string& file : files) {
        const RunProcedure procedure = procedureOf(file);
        const std::string text = runProcedureText(procedure);
        // Compares the parsed procedures, not the texts, since the spelling may change: 1e-1 need
        // not come back in that form.
        EXPECT_EQ(procedureOf(text), procedure) << file << "\n---\n" << text;
    }
}

TEST(RunProcedure, AdjustRuleWords) {
    // These are the spellings the parser accepts for Adjust, so a word written into a procedure's
    // text can be read again.
    EXPECT_STREQ(adjustRuleWord(AdjustRule::Always), "always");
    EXPECT_STREQ(adjustRuleWord(AdjustRule::Never), "never");
    EXPECT_STREQ(adjustRuleWord(AdjustRule::WhenOutOfTolerance), "when-out-of-tolerance");
}

TEST(RunProcedure, FromAFile) {
    QTemporaryDir folder;
    const QString path = folder.filePath("missing.procedure.ini");
    try {
        readRunProcedure(path);
        ADD_FAILURE() << "a missing file was read";
    } catch (const ProcedureError& error) {
        EXPECT_NE(std::string(error.what()).find("missing.procedure.ini does not exist"),
                  std::string::npos)
            << error.what();
    }
    const QString written = folder.filePath("three.procedure.ini");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read. The carriage returns must not end up in a value, such as the last point, 10.
    std::ofstream(written.toStdString()) << "[Procedure]\r\nName=Three\r\nAsFound=-10,0,10\r\n";
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(readRunProcedure(written).asFoundPoints, (std::vector<double>{-10, 0, 10}));
    try {
        // A folder exists but holds no text, so it must fail with a different message from the
        // missing file above.
        readRunProcedure(folder.path());
        ADD_FAILURE() << "a folder was read as a procedure";
    } catch (const ProcedureError& error) {
        EXPECT_NE(std::string(error.what()).find("cannot be read"), std::string::npos)
            << error.what();
    }
}

// The example the README points to runs as it stands.
TEST(RunProcedure, ExampleFileIsARunnableProcedure) {
    const RunProcedure example = readRunProcedure(KALDRA_EXAMPLE_PROCEDURE);
    EXPECT_EQ(example.name, "Five points, -40 to +20");
    EXPECT_EQ(example.asFoundPoints, (std::vector<double>{-40, -20, 0, 10, 20}));
    EXPECT_EQ(example.asLeftPoints, example.asFoundPoints);
    EXPECT_EQ(example.adjust, AdjustRule::Always);
    // An empty optional never equals a number, so this also proves that the example sets its own
    // Minutes.
    EXPECT_EQ(example.stabilityMinutes, 3.0);
}

}  // namespace
}  // namespace kaldra
