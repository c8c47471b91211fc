/*
 * Checks how the simulator's command line becomes a SimOptions: the defaults, each option's value,
 * and the combinations that are refused. Most options stand alone, but some only make sense beside
 * a chamber, a generator or a reference, and a station's --transmitter options exclude those for a
 * single transmitter. Mistakes are reported as std::invalid_argument, and for station options the
 * message is checked too. The last test ties the help text to the options and to the table of
 * faults.
 */
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kaldra::sim {
namespace {

using Args = std::vector<std::string>;

TEST(SimOptionsTest, DefaultsMakeAnOrvix7InMemory) {
    const SimOptions options = parseSimOptions({});
    EXPECT_FALSE(options.statePath);
    EXPECT_FALSE(options.linkPath);
    EXPECT_EQ(options.deviceType, 13021);
    EXPECT_FALSE(options.help);
}

TEST(SimOptionsTest, EveryOptionIsTaken) {
    // Repeated --fault options add up instead of replacing each other. The -7 is taken as the
    // serial number although it begins with a dash.
    const SimOptions options = parseSimOptions({"--state",       "s.bin",
                                                "--link",        "/tmp/port",
                                                "--device-type", "13025",
                                                "--serial",      "-7",
                                                "--fault",       "no-interface",
                                                "--fault",       "short-reply=3",
                                                "--fault",       "corrupt-readback",
                                                "--fault",       "unknown-type",
                                                "--fault",       "bad-handshake",
                                                "--fault",       "no-reply",
                                                "--help"});
    EXPECT_EQ(options.statePath, "s.bin");
    EXPECT_EQ(options.linkPath, "/tmp/port");
    EXPECT_EQ(options.deviceType, 13025);
    EXPECT_EQ(options.serialNumber, -7);
    EXPECT_TRUE(options.faults.noInterface);
    // This fault carries a number behind its equals sign; the others here are plain switches.
    EXPECT_EQ(options.faults.shortReply, 3u);
    EXPECT_TRUE(options.faults.corruptReadback);
    EXPECT_TRUE(options.faults.unknownType);
    EXPECT_TRUE(options.faults.badHandshake);
    EXPECT_TRUE(options.faults.noReply);
    EXPECT_TRUE(options.help);

    // A swap file is accepted without --state: a clash arises only when both name the same file.
    const SimOptions swapping =
        parseSimOptions({"--swap-state", "other.bin", "--fault", "chatter"});
    EXPECT_EQ(swapping.swapStatePath, "other.bin");
    EXPECT_TRUE(swapping.faults.chatter);
}

TEST(SimOptionsTest, ThePacingIsTaken) {
    // Three different values, so that one stored in another's place would show.
    const SimOptions options = parseSimOptions(
        {"--reply-byte-ms", "35", "--reply-delay-ms", "1200", "--min-write-gap-ms", "20"});
    EXPECT_EQ(options.pacing.replyByteMs, 35);
    EXPECT_EQ(options.pacing.replyDelayMs, 1200);
    EXPECT_EQ(options.pacing.minWriteGapMs, 20);
}

TEST(SimOptionsTest, TheChamberAndTheReferenceAreTaken) {
    const SimOptions defaults = parseSimOptions({});
    EXPECT_FALSE(defaults.chamberPath);
    EXPECT_FALSE(defaults.referencePath);
    EXPECT_EQ(defaults.readings.timeScale, 1.0);
    EXPECT_EQ(defaults.readings.transmitterBiasC, 0.8);
    EXPECT_EQ(defaults.chamberLagMinutes, 2.0);
    EXPECT_EQ(defaults.referenceProtocol, HygrometerProtocol::Query);
    // The default command already holds a real carriage return, not the two characters typed for
    // it on a command line.
    EXPECT_EQ(defaults.referenceCommand, "SEND\r");

    // The seed is the largest unsigned 64-bit number, so it must not pass through a signed or
    // floating-point type on its way. The doubled backslashes put a literal \r\n into the
    // argument, which the parser turns into the two control characters.
    const SimOptions options = parseSimOptions(
        {"--chamber", "demo.chamber", "--time-scale", "60", "--chamber-lag-minutes", "0.5",
         "--bias-c", "-1.25", "--seed", "18446744073709551615", "--reference", "/tmp/ref",
         "--reference-protocol", "stream", "--reference-command", "READ?\\r\\n"});
    EXPECT_EQ(options.chamberPath, "demo.chamber");
    EXPECT_EQ(options.readings.timeScale, 60.0);
    EXPECT_EQ(options.chamberLagMinutes, 0.5);
    EXPECT_EQ(options.readings.transmitterBiasC, -1.25);
    EXPECT_EQ(options.readings.seed, 18446744073709551615u);
    EXPECT_EQ(options.referencePath, "/tmp/ref");
    EXPECT_EQ(options.referenceProtocol, HygrometerProtocol::Stream);
    EXPECT_EQ(options.referenceCommand, "READ?\r\n");
}

TEST(SimOptionsTest, EscapesInACommandBecomeTheirCharacters) {
    // In the third case an escaped backslash comes before the r: the pair becomes one backslash
    // and the r stays a letter. Replacing \r first would wrongly find a carriage return there.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SEND\\r", "SEND\r"},
        {"\\r\\n\\t", "\r\n\t"},
        {"a\\\\r", "a\\r"},
        {"plain", "plain"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(unescapedText("--reference-command", text), expected) << text;
    // A lone backslash at the end and unknown escapes are refused rather than passed through as
    // they are.
    for (const char* bad : {"SEND\\", "\\x0D", "\\e"})
        EXPECT_THROW(unescapedText("--reference-command", bad), std::invalid_argument) << bad;
}

TEST(SimOptionsTest, MistakesAreRefused) {
    // Most value errors come with the --chamber or --reference they depend on, so that the value
    // itself is the mistake and not the absent partner. 3000000000 is beyond a signed 32-bit
    // number, and 18446744073709551616 is one more than 64 bits can hold. "s.bin" and "./s.bin"
    // count as the same file, so comparing the texts alone is not enough.
    const std::vector<Args> mistakes = {
        {"--bogus"},
        {"--state"},
        {"--device-type", "70000"},
        {"--device-type", "-1"},
        {"--serial", "12x"},
        {"--serial", "3000000000"},
        {"--fault", "melt-down"},
        {"--fault", "short-reply"},
        {"--fault", "short-reply=-1"},
        {"--fault", "no-reply=1"},
        {"--reply-byte-ms", "-1"},
        {"--reply-delay-ms", "60001"},
        {"--min-write-gap-ms", "fast"},
        {"--fault", "chatter=5"},
        {"--swap-state"},
        // One transmitter cannot be swapped for itself.
        {"--state", "s.bin", "--swap-state", "s.bin"},
        {"--state", "s.bin", "--swap-state", "./s.bin"},
        {"--chamber"},
        {"--chamber", "c", "--time-scale", "0"},
        {"--chamber", "c", "--time-scale", "-60"},
        {"--chamber", "c", "--time-scale", "fast"},
        {"--chamber", "c", "--time-scale", "1e3"},
        {"--chamber", "c", "--chamber-lag-minutes", "0"},
        {"--chamber", "c", "--bias-c", "10.5"},
        {"--chamber", "c", "--bias-c", "0,8"},
        {"--seed", "-1"},
        {"--seed", "18446744073709551616"},
        {"--reference", "r", "--reference-protocol", "poll"},
        {"--reference", "r", "--reference-command", ""},
        {"--reference", "r", "--reference-command", "SEND\\x"},
        // Meaningless without the chamber or the reference they shape.
        {"--time-scale", "60"},
        {"--chamber-lag-minutes", "1"},
        {"--bias-c", "1"},
        {"--reference-protocol", "stream"},
        {"--reference-command", "SEND"},
        // Two terminals cannot share one link.
        {"--link", "/tmp/port", "--reference", "/tmp/port"},
    };
    for (const Args& args : mistakes)
        EXPECT_THROW(parseSimOptions(args), std::invalid_argument)
            << args.front() << " " << args.back();
}

TEST(SimOptionsTest, AStationsTransmittersAreTakenInOrderWithTheirDefaults) {
    const SimOptions classic = parseSimOptions({});
    // Without any --transmitter the list stays empty; it does not receive an entry for the single
    // transmitter that the other options describe.
    EXPECT_TRUE(classic.transmitters.empty());
    EXPECT_FALSE(classic.generatorPath);

    // --bias-c after the transmitters still gives them their default.
    const SimOptions options = parseSimOptions(
        {"--transmitter", "state=a.bin,serial=42,bias=-0.5,spread=2.5,link=/tmp/t1",
         "--transmitter", "", "--transmitter", "spread=-3,link=/tmp/t3", "--generator", "/tmp/gen",
         "--time-scale", "60", "--chamber-lag-minutes", "0.5", "--bias-c", "1.5"});
    // Default serial numbers go by position: the second transmitter gets the default plus 1 and
    // the third plus 2, even though the first has its own number, 42. The bias of 1.5 fills in
    // only where none was given, so the first keeps -0.5. An empty specification is valid and
    // takes every default.
    const std::vector<StationTransmitter> expected = {
        {"a.bin", 42, -0.5, 2.5, "/tmp/t1"},
        {std::nullopt, DEFAULT_SERIAL_NUMBER + 1, 1.5, 0.0, std::nullopt},
        {std::nullopt, DEFAULT_SERIAL_NUMBER + 2, 1.5, -3.0, "/tmp/t3"},
    };
    EXPECT_EQ(options.transmitters, expected);
    EXPECT_EQ(options.generatorPath, "/tmp/gen");
    EXPECT_EQ(options.readings.timeScale, 60.0);
    EXPECT_EQ(options.chamberLagMinutes, 0.5);

    // Out of any chamber a transmitter still takes its file, number and link.
    const SimOptions plain = parseSimOptions({"--transmitter", "serial=7,state=s.bin"});
    // Stops the test here if the list is not as long as expected, because the lines below index
    // into it.
    ASSERT_EQ(plain.transmitters.size(), 1u);
    EXPECT_EQ(plain.transmitters[0].serialNumber, 7);
    // The bias keeps its default without a chamber; only giving one explicitly is refused then.
    EXPECT_EQ(plain.transmitters[0].biasC, DEFAULT_TRANSMITTER_BIAS_C);
}

// The text is a part of the expected message, so a case can name just the words that matter.
struct Mistake {
    Args args;
    const char* says;
};

TEST(SimOptionsTest, AStationsMistakesAreRefusedSayingWhatIsWrong) {
    // Transmitters are counted from 1 in messages. Their serial numbers are compared after the
    // defaults are filled in: the first one has 2104711 without being given it, so an explicit
    // 2104711 on the second clashes. An empty specification is allowed, but an empty item between
    // or after commas is not. Cases about the range of bias and spread bring a --generator, since
    // without one the message would be about the lack of a chamber.
    const std::vector<Mistake> mistakes = {
        {{"--transmitter", "", "--state", "s.bin"},
         "--state cannot be combined with --transmitter: give each transmitter its file as state="},
        {{"--serial", "5", "--transmitter", ""}, "--serial cannot be combined with --transmitter"},
        {{"--transmitter", "", "--link", "/tmp/p"}, "--link cannot be combined with --transmitter"},
        {{"--transmitter", "", "--swap-state", "s.bin"},
         "--swap-state cannot be combined with --transmitter"},
        {{"--generator", "/tmp/g", "--chamber", "c"},
         "the schedule and the generator would both drive the chamber"},
        {{"--generator"}, "--generator needs a value"},
        {{"--time-scale", "60"}, "--time-scale needs --chamber or --generator"},
        {{"--transmitter", "bogus=1"}, "--transmitter #1: unknown key \"bogus\""},
        {{"--transmitter", "state"}, "--transmitter #1: \"state\" is no key=value"},
        {{"--transmitter", "", "--transmitter", "state=a,,link=b"},
         "--transmitter #2: \"\" is no key=value"},
        {{"--transmitter", "state=a,"}, "an empty item after the last comma"},
        {{"--transmitter", "state="}, "--transmitter #1 state= needs a path"},
        {{"--transmitter", "link="}, "--transmitter #1 link= needs a path"},
        {{"--transmitter", "serial=12x"}, "--transmitter #1 serial= needs a whole number"},
        {{"--transmitter", "state=a,state=b"}, "--transmitter #1 state= is given twice"},
        {{"--generator", "/tmp/g", "--transmitter", "bias=10.5"},
         "--transmitter #1 bias= needs degC from -10 to 10"},
        {{"--generator", "/tmp/g", "--transmitter", "spread=20.5"},
         "--transmitter #1 spread= needs percent from -20 to 20"},
        {{"--generator", "/tmp/g", "--transmitter", "spread=2%"},
         "--transmitter #1 spread= needs a number"},
        {{"--transmitter", "bias=1"}, "--transmitter #1 bias= needs --chamber or --generator"},
        {{"--transmitter", "spread=1"}, "--transmitter #1 spread= needs --chamber or --generator"},
        {{"--transmitter", "", "--transmitter", "serial=2104711"},
         "--transmitter #2 has the serial number of --transmitter #1 (2104711)"},
        {{"--transmitter", "state=a.bin", "--transmitter", "state=./a.bin"},
         "--transmitter #2 state= needs another file than --transmitter #1 state="},
        {{"--transmitter", "link=/tmp/x", "--transmitter", "link=/tmp/x"},
         "--transmitter #2 link= needs another path than --transmitter #1 link="},
        {{"--transmitter", "link=/tmp/x", "--generator", "/tmp/x"},
         "--generator needs another path than --transmitter #1 link="},
        {{"--reference", "/tmp/x", "--generator", "/tmp/x"},
         "--generator needs another path than --reference"},
        {{"--link", "/tmp/x", "--generator", "/tmp/x"},
         "--generator needs another path than --link"},
        {{"--link", "/tmp/x", "--reference", "/tmp/x"},
         "--reference needs another path than --link"},
        {{"--state", "s.bin", "--swap-state", "s.bin"},
         "--swap-state needs another file than --state"},
    };
    for (const Mistake& mistake : mistakes) {
        try {
            parseSimOptions(mistake.args);
            // No exception means the mistake was accepted. The failure is recorded and the loop
            // goes on to the next case.
            ADD_FAILURE() << mistake.says << ": taken";
        } catch (const std::invalid_argument& error) {
            // The message is searched rather than compared whole, so wording around the expected
            // part may change freely.
            EXPECT_NE(std::string(error.what()).find(mistake.says), std::string::npos)
                << error.what();
        }
    }
}

TEST(SimOptionsTest, HelpNamesEveryOptionAndFault) {
    const std::string usage = simUsage();
    // Besides the options, the lists in this test hold other things a user has to know: the signal
    // SIGUSR1, the lines that announce the links, and the commands the generator understands.
    for (const char* option :
         {"--state", "--swap-state", "SIGUSR1", "--link", "--device-type", "--serial", "--fault",
          "--help", "--reply-byte-ms", "--reply-delay-ms", "--min-write-gap-ms"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    for (const char* option :
         {"--chamber", "--time-scale", "--chamber-lag-minutes", "--bias-c", "--seed", "--reference",
          "--reference-protocol", "--reference-command", "REFERENCE <path>"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    for (const char* option :
         {"--transmitter SPEC", "state=FILE", "serial=N", "bias=N", "spread=N", "link=PATH",
          "--generator PATH", "GENERATOR <path>", "DPSET", "DP?", "SP?"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // The example command must appear unbroken, as a line wrap inside it would keep it from being
    // found.
    EXPECT_NE(usage.find("kaldra-sim --chamber demo.chamber --time-scale 60 --reference "
                         "/tmp/kaldra-reference"),
              std::string::npos);
    // Goes through the table itself, so a fault added there must also turn up in the help text
    // without a change to this test.
    for (const FaultDescription& fault : FAULT_DESCRIPTIONS)
        EXPECT_NE(usage.find(fault.name), std::string::npos) << fault.name;
}

}  // namespace
}  // namespace kaldra::sim
