/*
 * Turns the command line into a SimOptions, or refuses it with a std::invalid_argument whose
 * message names the option concerned. The arguments are read from left to right and converted as
 * they come; then the combination is checked against two tables, and after that the --transmitter
 * texts are parsed, since their defaults come from other options. Clashing serial numbers and
 * paths are looked for last, once the transmitters are known. The tables, the parser's branches
 * and the usage text repeat the same names and limits, so they have to change together.
 */
#include "sim/sim_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

#include "sim/decimal_number.h"

namespace kaldra::sim {

namespace {

constexpr int MAX_PACING_MS = 60'000;
// A sensor aged further than this is no transmitter worth re-calibrating.
constexpr double MAX_BIAS_C = 10.0;
// Sensors of one type lie within a few percent of each other; this is
// already a sensor its factory would have rejected.
constexpr double MAX_SPREAD_PERCENT = 20.0;
constexpr char ITEM_SEPARATOR = ',';

// Options that take the next argument as their value. Each one but --fault needs a branch of its
// own in parseSimOptions: the last else there hands whatever is left to addFault, so an option
// added here alone would have its value read as a fault.
constexpr const char* VALUE_OPTIONS[] = {
    "--state",
    "--swap-state",
    "--link",
    "--device-type",
    "--serial",
    "--fault",
    "--reply-byte-ms",
    "--reply-delay-ms",
    "--min-write-gap-ms",
    "--chamber",
    "--time-scale",
    "--chamber-lag-minutes",
    "--bias-c",
    "--seed",
    "--reference",
    "--reference-protocol",
    "--reference-command",
    "--transmitter",
    "--generator",
};

// The letter after a backslash and the character the two stand for.
struct Escape {
    char letter;
    char character;
};
constexpr Escape ESCAPES[] = {{'r', '\r'}, {'n', '\n'}, {'t', '\t'}, {'\\', '\\'}};

// Options that mean nothing without one of some others.
struct Dependency {
    const char* option;
    // One of these is enough. A row that names a single option leaves the second entry null, which
    // parseSimOptions tests before using it.
    std::array<const char*, 2> needsOneOf;
};
// What counts is that the option was given, not its value: "--bias-c 0" without a chamber is
// refused as well, although 0 may change nothing.
constexpr Dependency DEPENDENCIES[] = {
    {"--time-scale", {"--chamber", "--generator"}},
    {"--chamber-lag-minutes", {"--chamber", "--generator"}},
    {"--bias-c", {"--chamber", "--generator"}},
    {"--reference-protocol", {"--reference"}},
    {"--reference-command", {"--reference"}},
};

// Options that contradict each other, and what to do instead.
struct Exclusion {
    // The order of the two matters for the message alone; the check is the same both ways round.
    const char* option;
    const char* other;
    const char* instead;
};
// The first row that applies is the one reported. Options that hold for a whole station, such as
// --device-type, --fault and the pacing, have no row against --transmitter.
constexpr Exclusion EXCLUSIONS[] = {
    {"--state", "--transmitter", "give each transmitter its file as state= in its --transmitter"},
    {"--serial", "--transmitter", "give each transmitter its serial= in its --transmitter"},
    {"--link", "--transmitter", "give each transmitter its link= in its --transmitter"},
    {"--swap-state", "--transmitter", "a station's transmitters stay where they are"},
    {"--generator", "--chamber", "the schedule and the generator would both drive the chamber"},
};

// Reads into a long long first and then compares with the range of Number, so 70000 for a 16-bit
// device type is refused rather than wrapped to 4464. This works for types whose whole range fits
// a long long, which is why the 64-bit seed has a parser of its own.
template <typename Number>
Number parseNumber(const std::string& option, const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text has to be the number: for "12x" from_chars succeeds but stops at the x,
    // before the end. Leading blanks and a plus sign are refused too.
    if (text.empty() || error != std::errc() || stop != end ||
        value < std::numeric_limits<Number>::min() || value > std::numeric_limits<Number>::max())
        throw std::invalid_argument(option + " needs a whole number from " +
                                    std::to_string(std::numeric_limits<Number>::min()) + " to " +
                                    std::to_string(std::numeric_limits<Number>::max()));
    return static_cast<Number>(value);
}

// Up to a minute: enough for any pacing worth simulating.
int parseMilliseconds(const std::string& option, const std::string& text) {
    // Two ranges apply one after the other: -1 passes here and is refused below with the limits in
    // milliseconds, while 3000000000 already fails here with the limits of a 32-bit number.
    const int value = parseNumber<std::int32_t>(option, text);
    if (value < 0 || value > MAX_PACING_MS)
        throw std::invalid_argument(option + " needs milliseconds from 0 to " +
                                    std::to_string(MAX_PACING_MS));
    return value;
}

// The common first step of the decimal options, so that text which is no number gets the same
// message whichever range check follows.
double parseDecimal(const std::string& option, const std::string& text) {
    const std::optional<double> value = decimalNumber(text);
    if (!value) throw std::invalid_argument(option + " needs a number, e.g. 2.5");
    return *value;
}

// Zero is refused along with negative values. The time scale and the chamber's lag both come
// through here.
double parsePositive(const std::string& option, const std::string& text) {
    const double value = parseDecimal(option, text);
    if (value <= 0) throw std::invalid_argument(option + " needs a number above 0");
    return value;
}

// Serves --bias-c as well as a transmitter's bias=, so both have the same range, ends included.
// The message spells the limit out, as does the usage text; a new MAX_BIAS_C means changing them
// too.
double parseBias(const std::string& option, const std::string& text) {
    const double value = parseDecimal(option, text);
    if (std::abs(value) > MAX_BIAS_C)
        throw std::invalid_argument(option + " needs degC from -10 to 10");
    return value;
}

// Reads straight into 64 unsigned bits, because the upper half of the seeds does not fit the long
// long of parseNumber. For an unsigned type from_chars takes no minus sign, so "-1" is an error
// and not the largest seed.
std::uint64_t parseSeed(const std::string& option, const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        throw std::invalid_argument(option + " needs a whole number from 0 to " +
                                    std::to_string(std::numeric_limits<std::uint64_t>::max()));
    return value;
}

// The sign is kept: -20 and 20 both pass, for a sensor below or above the nominal one. The limit
// stands in the message and in the usage text as plain numbers, apart from the constant.
double parseSpread(const std::string& option, const std::string& text) {
    const double value = parseDecimal(option, text);
    if (std::abs(value) > MAX_SPREAD_PERCENT)
        throw std::invalid_argument(option + " needs percent from -20 to 20");
    return value;
}

// The words must match exactly, in lower case; "Stream" is refused.
HygrometerProtocol parseProtocol(const std::string& option, const std::string& text) {
    if (text == "query") return HygrometerProtocol::Query;
    if (text == "stream") return HygrometerProtocol::Stream;
    throw std::invalid_argument(option + " needs query or stream");
}

// ReferenceHygrometer's constructor throws on an empty command when it is queried. Refusing it
// here gives a message that names the option, and does so for a streaming instrument too.
std::string parseCommand(const std::string& option, const std::string& text) {
    std::string command = unescapedText(option, text);
    if (command.empty()) throw std::invalid_argument(option + " needs a command");
    return command;
}

// Compares the text of the names, not their addresses, since one side is a std::string.
bool takesValue(const std::string& option) {
    return std::find(std::begin(VALUE_OPTIONS), std::end(VALUE_OPTIONS), option) !=
           std::end(VALUE_OPTIONS);
}

// Both names reach one file, however they are written.
bool sameFile(const std::string& first, const std::string& second) {
    // Making the name absolute first lets a relative name of a file that does not exist yet match
    // its absolute form. weakly_canonical then follows the symbolic links in the part that exists
    // and tidies up the rest, so "a.state" and "./a.state" come out equal before either has been
    // created.
    const auto resolved = [](const std::string& name, std::error_code& error) {
        const std::filesystem::path absolute = std::filesystem::absolute(name, error);
        return error ? absolute : std::filesystem::weakly_canonical(absolute, error);
    };
    std::error_code firstError;
    std::error_code secondError;
    const auto firstPath = resolved(first, firstError);
    const auto secondPath = resolved(second, secondError);
    // If either name cannot be resolved, the texts are compared as they were given, so the same
    // text twice is still caught.
    if (firstError || secondError) return first == second;
    return firstPath == secondPath;
}

// A path some option gives, and the option's name for messages.
struct NamedPath {
    std::string option;
    std::string path;
};

// No two of them may reach the same file: `what` says what they are.
void refuseSharedPaths(const std::vector<NamedPath>& paths, const std::string& what) {
    // Compares each path with those before it, so an empty list or a single path passes. The
    // message asks for a change to the later one, which makes the order in which the caller
    // collects the paths visible to the user.
    for (std::size_t later = 1; later < paths.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
            if (sameFile(paths[earlier].path, paths[later].path))
                throw std::invalid_argument(paths[later].option + " needs another " + what +
                                            " than " + paths[earlier].option);
}

// How the messages name the transmitter at a place of the station.
std::string transmitterName(std::size_t position) {
    // Positions count from 0 in the code and from 1 in messages: position 0 is "--transmitter #1".
    return "--transmitter #" + std::to_string(position + 1);
}

// An item such as "state=" with nothing behind the sign arrives here as an empty text.
std::string nonEmpty(const std::string& option, const std::string& text) {
    if (text.empty()) throw std::invalid_argument(option + " needs a path");
    return text;
}

// A new key has to go into this list, into the text below and into takeTransmitterItem.
constexpr const char* TRANSMITTER_KEYS[] = {"state", "serial", "bias", "spread", "link"};
constexpr const char* TRANSMITTER_KEYS_TEXT = " (keys: state, serial, bias, spread, link)";

bool isTransmitterKey(const std::string& key) {
    return std::find(std::begin(TRANSMITTER_KEYS), std::end(TRANSMITTER_KEYS), key) !=
           std::end(TRANSMITTER_KEYS);
}

// One key=value item of a --transmitter; `option` names it for messages.
void takeTransmitterItem(StationTransmitter& transmitter, const std::string& key,
                         const std::string& value, const std::string& option) {
    // There is no final else: the caller has already checked the key with isTransmitterKey, and a
    // key listed there but not handled here would be accepted and dropped without a word.
    if (key == "state")
        transmitter.statePath = nonEmpty(option, value);
    else if (key == "serial")
        transmitter.serialNumber = parseNumber<std::int32_t>(option, value);
    else if (key == "bias")
        transmitter.biasC = parseBias(option, value);
    else if (key == "spread")
        transmitter.spreadPercent = parseSpread(option, value);
    else if (key == "link")
        transmitter.linkPath = nonEmpty(option, value);
}

// A --transmitter's text is "key=value" items separated by commas, each key
// at most once. The transmitter at `position` (from 0) takes the serial number that many
// after the default one unless told otherwise, and the station's bias.
StationTransmitter parseStationTransmitter(const std::string& text, std::size_t position,
                                           double stationBiasC, bool inChamber) {
    // Without the position, a message could not tell the user which of several --transmitter
    // options it is about.
    const std::string name = transmitterName(position);
    StationTransmitter transmitter;
    // The third transmitter, at position 2, gets 2104711 + 2 = 2104713. Both defaults are set
    // before the items are read, so serial= and bias= simply overwrite them.
    transmitter.serialNumber = DEFAULT_SERIAL_NUMBER + static_cast<std::int32_t>(position);
    transmitter.biasC = stationBiasC;
    // The keys seen so far in this text, to catch one given twice; each transmitter starts with an
    // empty set.
    std::set<std::string> keys;
    std::istringstream items(text);
    // An empty text is valid and leaves a transmitter with its defaults. "serial=7,bias=0.5" gives
    // two items, "serial=7" and "bias=0.5".
    for (std::string item; !text.empty() && std::getline(items, item, ITEM_SEPARATOR);) {
        // Splits at the first equals sign, so the value may contain more of them: "link=/tmp/a=b"
        // is the key link with the value "/tmp/a=b".
        const std::size_t equals = item.find('=');
        // An empty item between two commas, as in "serial=7,,bias=1", has no equals sign and is
        // refused here as well.
        if (equals == std::string::npos)
            throw std::invalid_argument(name + ": \"" + item + "\" is no key=value" +
                                        TRANSMITTER_KEYS_TEXT);
        const std::string key = item.substr(0, equals);
        // Reads like "--transmitter #2 bias=", so the value parsers can put it in front of their
        // messages just as they do with a plain option.
        const std::string option = name + " " + key + "=";
        if (!isTransmitterKey(key))
            throw std::invalid_argument(name + ": unknown key \"" + key + "\"" +
                                        TRANSMITTER_KEYS_TEXT);
        // insert reports false when the key is already in the set. The check comes before the
        // value is taken, so a second one does not overwrite the first.
        if (!keys.insert(key).second) throw std::invalid_argument(option + " is given twice");
        takeTransmitterItem(transmitter, key, item.substr(equals + 1), option);
        // The spread and the bias only show against a chamber's dew point.
        if ((key == "bias" || key == "spread") && !inChamber)
            throw std::invalid_argument(option + " needs --chamber or --generator");
    }
    // getline never reports the empty item after a trailing comma.
    if (!text.empty() && text.back() == ITEM_SEPARATOR)
        throw std::invalid_argument(name + ": an empty item after the last comma");
    return transmitter;
}

// Needed although the defaults differ from each other, because a given number can meet a default
// one. With serial=2104712 for the first transmitter and none for the second, the second's default
// is 2104711 + 1 = 2104712, and the message names #2 as having the number of #1.
void refuseSharedSerialNumbers(const std::vector<StationTransmitter>& transmitters) {
    for (std::size_t later = 1; later < transmitters.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
            if (transmitters[earlier].serialNumber == transmitters[later].serialNumber)
                throw std::invalid_argument(transmitterName(later) + " has the serial number of " +
                                            transmitterName(earlier) + " (" +
                                            std::to_string(transmitters[later].serialNumber) +
                                            "): each transmitter needs its own");
}

// Collects the paths that were given, each with the name the user knows it by, and leaves the
// comparing to refuseSharedPaths. It reads the transmitters' paths from the options, so they must
// have been parsed before.
void refuseSharedFiles(const SimOptions& options) {
    std::vector<NamedPath> states;
    std::vector<NamedPath> links;
    for (const auto& [option, path] :
         {std::pair{"--state", options.statePath}, {"--swap-state", options.swapStatePath}})
        if (path) states.push_back({option, *path});
    if (options.linkPath) links.push_back({"--link", *options.linkPath});
    // With transmitters present, the exclusion table has already ruled out --state, --swap-state
    // and --link, so a station's state files come from this loop alone.
    for (std::size_t i = 0; i < options.transmitters.size(); ++i) {
        const StationTransmitter& transmitter = options.transmitters[i];
        if (transmitter.statePath)
            states.push_back({transmitterName(i) + " state=", *transmitter.statePath});
        if (transmitter.linkPath)
            links.push_back({transmitterName(i) + " link=", *transmitter.linkPath});
    }
    // The reference and the generator have terminals with links too. They are added last, so a
    // clash with a transmitter reads "--reference needs another path than --transmitter #1 link=".
    for (const auto& [option, path] :
         {std::pair{"--reference", options.referencePath}, {"--generator", options.generatorPath}})
        if (path) links.push_back({option, *path});
    refuseSharedPaths(states, "file");
    // Two terminals cannot share one link.
    refuseSharedPaths(links, "path");
}

}  // namespace

// Works from left to right and takes each escape whole, so two backslashes followed by r give a
// backslash and an r, not a carriage return. SEND and the two characters \r, six in all, become
// the five of the default command.
std::string unescapedText(const std::string& option, const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            result.push_back(text[i]);
            continue;
        }
        // Moves past the letter as well, so it is not read again as ordinary text. A backslash at
        // the very end yields a zero character, which matches no escape and is refused like any
        // wrong letter.
        const char letter = i + 1 < text.size() ? text[++i] : '\0';
        const auto escape = std::find_if(std::begin(ESCAPES), std::end(ESCAPES),
                                         [&](const Escape& e) { return e.letter == letter; });
        if (escape == std::end(ESCAPES))
            throw std::invalid_argument(option + ": a backslash starts \\r, \\n, \\t or \\\\ only");
        result.push_back(escape->character);
    }
    return result;
}

// Each stage relies on the one before: the tables need the complete set of names, the transmitters
// need the final bias and the chamber, and the last checks need the transmitters. Options come
// back only when all of it has passed; the first problem found ends the parse.
SimOptions parseSimOptions(const std::vector<std::string>& arguments) {
    SimOptions options;
    // Names that appeared on the command line. The fields of the options cannot stand in for it,
    // since a default value looks the same as one the user typed.
    std::set<std::string> given;
    // Read once the whole command line is known: their defaults depend on it.
    std::vector<std::string> transmitterTexts;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Does not end the parse: the remaining arguments are still read and checked, so an
        // unknown option after --help is an error.
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (!takesValue(option)) throw std::invalid_argument("unknown option: " + option);
        // Whatever follows is taken as the value, even if it starts with a dash; otherwise
        // "--bias-c -1.5" could not be written.
        if (i + 1 >= arguments.size()) throw std::invalid_argument(option + " needs a value");
        given.insert(option);
        const std::string& value = arguments[++i];
        // A plain option given twice keeps its last value. The texts of --transmitter are
        // collected instead, in the order that decides their positions.
        if (option == "--state")
            options.statePath = value;
        else if (option == "--swap-state")
            options.swapStatePath = value;
        else if (option == "--link")
            options.linkPath = value;
        else if (option == "--device-type")
            options.deviceType = parseNumber<std::uint16_t>(option, value);
        else if (option == "--serial")
            options.serialNumber = parseNumber<std::int32_t>(option, value);
        else if (option == "--reply-byte-ms")
            options.pacing.replyByteMs = parseMilliseconds(option, value);
        else if (option == "--reply-delay-ms")
            options.pacing.replyDelayMs = parseMilliseconds(option, value);
        else if (option == "--min-write-gap-ms")
            options.pacing.minWriteGapMs = parseMilliseconds(option, value);
        else if (option == "--chamber")
            options.chamberPath = value;
        else if (option == "--time-scale")
            options.readings.timeScale = parsePositive(option, value);
        else if (option == "--chamber-lag-minutes")
            options.chamberLagMinutes = parsePositive(option, value);
        else if (option == "--bias-c")
            options.readings.transmitterBiasC = parseBias(option, value);
        else if (option == "--seed")
            options.readings.seed = parseSeed(option, value);
        else if (option == "--reference")
            options.referencePath = value;
        else if (option == "--reference-protocol")
            options.referenceProtocol = parseProtocol(option, value);
        else if (option == "--reference-command")
            options.referenceCommand = parseCommand(option, value);
        else if (option == "--transmitter")
            transmitterTexts.push_back(value);
        else if (option == "--generator")
            options.generatorPath = value;
        else
            addFault(options.faults, value);
    }
    for (const Dependency& dependency : DEPENDENCIES) {
        const auto& [first, second] = dependency.needsOneOf;
        // The second name is looked at only when there is one, because a null pointer must not be
        // turned into a string.
        const bool met = given.contains(first) || (second && given.contains(second));
        // "--time-scale 60" on its own gives "--time-scale needs --chamber or --generator"; a row
        // with one name ends after the first.
        if (given.contains(dependency.option) && !met)
            throw std::invalid_argument(std::string(dependency.option) + " needs " + first +
                                        (second ? std::string(" or ") + second : ""));
    }
    for (const Exclusion& exclusion : EXCLUSIONS)
        if (given.contains(exclusion.option) && given.contains(exclusion.other))
            throw std::invalid_argument(std::string(exclusion.option) +
                                        " cannot be combined with " + exclusion.other + ": " +
                                        exclusion.instead);
    // A schedule or a generator will do, the same choice the dependency table gives --bias-c; here
    // it decides whether bias= and spread= are allowed.
    const bool inChamber = options.chamberPath || options.generatorPath;
    // In "--transmitter link=/tmp/a --bias-c 2" the bias comes after the transmitter that takes it
    // over; by now it is known, and the transmitter starts with 2.
    for (std::size_t i = 0; i < transmitterTexts.size(); ++i)
        options.transmitters.push_back(parseStationTransmitter(
            transmitterTexts[i], i, options.readings.transmitterBiasC, inChamber));
    // Compares the final numbers, so it has to wait until defaults and given values are both in
    // place.
    refuseSharedSerialNumbers(options.transmitters);
    refuseSharedFiles(options);
    return options;
}

// Several defaults are streamed in from their constants and follow them by themselves. The ranges,
// the 2400 and 9600 baud and the default query command are written out as text, so a change to one
// of those has to be made here by hand.
std::string simUsage() {
    std::ostringstream text;
    text << "Usage: kaldra-sim [--state FILE] [--swap-state FILE] [--link PATH]\n"
            "                  [--device-type N] [--serial N]\n"
            "                  [--reply-byte-ms N] [--reply-delay-ms N] [--min-write-gap-ms N]\n"
            "                  [--fault F]...\n"
            "                  [--chamber FILE | --generator PATH] [--time-scale N]\n"
            "                  [--chamber-lag-minutes N] [--bias-c N]\n"
            "                  [--reference PATH [--reference-protocol query|stream]\n"
            "                   [--reference-command TEXT]] [--seed N] [--help]\n"
            "       kaldra-sim --transmitter SPEC [--transmitter SPEC]... [options above\n"
            "                  but --state, --swap-state, --serial and --link]\n"
            "\n"
            "Simulates the Interface and an Orvix-7 transmitter behind it on a\n"
            "pseudo-terminal. The first line of output is \"PTY <path>\": open that path\n"
            "as the serial port (2400 baud, 8N1). Replies are paced like a 2400-baud\n"
            "line. Runs until interrupted (SIGINT, SIGTERM or SIGHUP); then prints its\n"
            "counters (bytes received and sent, write blocks, pacing violations) on\n"
            "standard error, as it does after every completed write block. With\n"
            "--transmitter there is an Interface and a transmitter, and a line\n"
            "\"PTY <path>\", for each. Then, with --reference, comes \"REFERENCE <path>\";\n"
            "with --generator, \"GENERATOR <path>\" last.\n"
            "\n"
            "Options:\n"
            "  --state FILE      keep the transmitter's identity record and calibration\n"
            "                    image in FILE (640 bytes: identity 128, image 512).\n"
            "                    Created with a factory-calibrated transmitter when\n"
            "                    missing; rewritten after every completed identity or\n"
            "                    image write. Without it the transmitter lives in memory.\n"
            "  --swap-state FILE a second transmitter, kept in FILE like --state's\n"
            "                    (created when missing, with the serial number after\n"
            "                    --serial's). SIGUSR1 unplugs the transmitter from the\n"
            "                    Interface and plugs in the other; the next SIGUSR1\n"
            "                    swaps back, as an operator swaps transmitters between\n"
            "                    exchanges (one unplugged in the middle of a command\n"
            "                    forgets it). Each keeps its own state: a write changes\n"
            "                    only the one plugged in.\n"
            "  --link PATH       also make PATH a symbolic link to the pseudo-terminal;\n"
            "                    removed on exit. An existing symbolic link there is\n"
            "                    replaced; any other file is left alone (error).\n"
            "  --device-type N   device type of a newly made transmitter (default "
         << DEFAULT_DEVICE_TYPE
         << ").\n"
            "                    Ignored when the state file already exists.\n"
            "  --serial N        serial number of a newly made transmitter (default "
         << DEFAULT_SERIAL_NUMBER
         << ").\n"
            "                    Ignored when the state file already exists.\n"
            "  --reply-byte-ms N    send replies at N ms a byte (default: the line's\n"
            "                    4.17 ms); 35 is the slowest a transmitter may be.\n"
            "  --reply-delay-ms N   stay silent N ms before a reply's first byte.\n"
            "  --min-write-gap-ms N count data bytes of a write block that arrive less\n"
            "                    than N ms after the one before as pacing violations;\n"
            "                    such a byte is stored corrupted (inverted). Bytes may\n"
            "                    reach the simulator up to 1 s late on a busy machine;\n"
            "                    only gaps that cannot have been kept are counted.\n"
            "  --chamber FILE    put the transmitter into a climatic chamber run by the\n"
            "                    schedule in FILE, lines \"DEWPOINT MINUTES\" (\"-40 10\":\n"
            "                    hold -40 degC for 10 minutes; decimals with a point;\n"
            "                    blank lines and # comments allowed). The chamber starts\n"
            "                    settled at the first set point, follows each next one\n"
            "                    with a first-order lag, and holds the last. Without it\n"
            "                    (or --generator) the transmitter's dew point drifts\n"
            "                    slowly between -45 and +5 degC.\n"
            "  --generator PATH  a humidity generator drives the chamber instead of a\n"
            "                    schedule, on a pseudo-terminal of its own linked at PATH\n"
            "                    like --link's (9600 baud). The chamber starts settled at\n"
            "                    "
         << IDLE_CHAMBER_DEW_POINT_C
         << " degC and follows the latest set point with the lag,\n"
            "                    from where it stood when the set point came. Commands\n"
            "                    end with CR, LF or CR LF; replies with CR LF:\n"
            "                      DPSET -20.00  set the dew point (-100 to 100 degC): OK\n"
            "                      DP?           the dew point now: DP=-19.87\n"
            "                      SP?           the set point: SP=-20.00\n"
            "                    A value it cannot take, or any other command: ERR.\n"
            "                    While no program has its terminal open, what it\n"
            "                    answers is lost.\n"
            "  --transmitter SPEC  a transmitter of a station in the chamber; give it\n"
            "                    once for each, each on a pseudo-terminal of its own\n"
            "                    (one \"PTY <path>\" line each, in the order given). SPEC\n"
            "                    is key=value items separated by commas, all optional:\n"
            "                      state=FILE  its memory, as --state's\n"
            "                      serial=N    its serial number (default "
         << DEFAULT_SERIAL_NUMBER
         << " plus\n"
            "                                  its place: 0, 1, 2 ...)\n"
            "                      bias=N      as --bias-c, for it alone (default\n"
            "                                  --bias-c's)\n"
            "                      spread=N    its sensor's capacitance lies N percent\n"
            "                                  off the nominal sensor's (-20 to 20,\n"
            "                                  default 0); its factory calibration\n"
            "                                  fits it, a new one must too\n"
            "                      link=PATH   as --link's\n"
            "                    bias and spread need --chamber or --generator.\n"
            "                    --device-type, the pacing and --fault apply to each.\n"
            "  --time-scale N    simulated minutes per real minute (default 1; 60 runs\n"
            "                    an hour of the schedule in a minute), counted from the\n"
            "                    start of kaldra-sim.\n"
            "  --chamber-lag-minutes N  the lag's time constant (default "
         << DEFAULT_CHAMBER_LAG_MINUTES
         << ").\n"
            "  --bias-c N        the transmitter's sensor has aged: its stored calibration\n"
            "                    reads the chamber's dew point N degC high (default "
         << DEFAULT_TRANSMITTER_BIAS_C
         << ";\n"
            "                    negative: low; -10 to 10), so a re-calibration has\n"
            "                    something to correct. Its capacitance carries noise of\n"
            "                    about 0.01 degC.\n"
            "  --reference PATH  a reference hygrometer on a second pseudo-terminal,\n"
            "                    linked at PATH like --link's. It measures the chamber's\n"
            "                    dew point (10 degC until a schedule or a generator\n"
            "                    moves it) with noise of\n"
            "                    0.02 degC and reports it in lines \"Tdp= -40.12 'C\"\n"
            "                    ended by CR LF, paced like 9600 baud. While no program\n"
            "                    has its terminal open, what it sends is lost.\n"
            "  --reference-protocol P  query (default): it answers each command with\n"
            "                    one line; stream: it sends a line every second of real\n"
            "                    time, asked or not.\n"
            "  --reference-command TEXT  the query command (default \"SEND\\r\"); \\r, \\n,\n"
            "                    \\t and \\\\ stand for carriage return, line feed, tab and\n"
            "                    backslash. Anything else is ignored up to a CR or LF.\n"
            "  --seed N          seed of the noise (default "
         << DEFAULT_NOISE_SEED
         << "): the same seed gives\n"
            "                    the same noise at the same moments. Each transmitter\n"
            "                    of a station has noise of its own.\n"
            "  --fault F         inject a fault; may be given more than once:\n";
    // Pads the name to 20 columns: a name of 12 characters is followed by 8 blanks. Names must
    // stay shorter than that; at 20 the help would touch the name, and beyond it the unsigned
    // difference would wrap to a huge count that std::string refuses by throwing.
    for (const FaultDescription& fault : FAULT_DESCRIPTIONS)
        text << "      " << fault.name << std::string(20 - std::string(fault.name).size(), ' ')
             << fault.help << "\n";
    // Follows the loop so that the faults stand directly under --fault, whose text ends in a
    // colon.
    text << "  --help            show this text.\n"
            "\n"
            "Example: the chamber of sim/demo.chamber (-40, -20, 0 and 20 degC, ten\n"
            "minutes each) run 60 times faster than real time, with a reference\n"
            "hygrometer at /tmp/kaldra-reference:\n"
            "  kaldra-sim --chamber demo.chamber --time-scale 60 --reference "
            "/tmp/kaldra-reference\n"
            "\n"
            "A station of two transmitters (the second's sensor 2 percent off) in a\n"
            "chamber the generator at /tmp/kaldra-generator drives:\n"
            "  kaldra-sim --transmitter link=/tmp/kaldra-1 --transmitter "
            "link=/tmp/kaldra-2,spread=2\n"
            "             --generator /tmp/kaldra-generator --time-scale 60\n";
    return text.str();
}

}  // namespace kaldra::sim
