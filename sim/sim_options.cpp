#include "sim/sim_options.h"

#include <algorithm>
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
};

struct Escape {
    char letter;
    char character;
};
constexpr Escape ESCAPES[] = {{'r', '\r'}, {'n', '\n'}, {'t', '\t'}, {'\\', '\\'}};

// Options that mean nothing without another.
struct Dependency {
    const char* option;
    const char* needs;
};
constexpr Dependency DEPENDENCIES[] = {
    {"--time-scale", "--chamber"},
    {"--chamber-lag-minutes", "--chamber"},
    {"--bias-c", "--chamber"},
    {"--reference-protocol", "--reference"},
    {"--reference-command", "--reference"},
};

template <typename Number>
Number parseNumber(const std::string& option, const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end ||
        value < std::numeric_limits<Number>::min() || value > std::numeric_limits<Number>::max())
        throw std::invalid_argument(option + " needs a whole number from " +
                                    std::to_string(std::numeric_limits<Number>::min()) + " to " +
                                    std::to_string(std::numeric_limits<Number>::max()));
    return static_cast<Number>(value);
}

// Up to a minute: enough for any pacing worth simulating.
int parseMilliseconds(const std::string& option, const std::string& text) {
    const int value = parseNumber<std::int32_t>(option, text);
    if (value < 0 || value > MAX_PACING_MS)
        throw std::invalid_argument(option + " needs milliseconds from 0 to " +
                                    std::to_string(MAX_PACING_MS));
    return value;
}

double parseDecimal(const std::string& option, const std::string& text) {
    const std::optional<double> value = decimalNumber(text);
    if (!value) throw std::invalid_argument(option + " needs a number, e.g. 2.5");
    return *value;
}

double parsePositive(const std::string& option, const std::string& text) {
    const double value = parseDecimal(option, text);
    if (value <= 0) throw std::invalid_argument(option + " needs a number above 0");
    return value;
}

double parseBias(const std::string& option, const std::string& text) {
    const double value = parseDecimal(option, text);
    if (std::abs(value) > MAX_BIAS_C)
        throw std::invalid_argument(option + " needs degC from -10 to 10");
    return value;
}

std::uint64_t parseSeed(const std::string& option, const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        throw std::invalid_argument(option + " needs a whole number from 0 to " +
                                    std::to_string(std::numeric_limits<std::uint64_t>::max()));
    return value;
}

HygrometerProtocol parseProtocol(const std::string& option, const std::string& text) {
    if (text == "query") return HygrometerProtocol::Query;
    if (text == "stream") return HygrometerProtocol::Stream;
    throw std::invalid_argument(option + " needs query or stream");
}

std::string parseCommand(const std::string& option, const std::string& text) {
    std::string command = unescapedText(option, text);
    if (command.empty()) throw std::invalid_argument(option + " needs a command");
    return command;
}

bool takesValue(const std::string& option) {
    return std::find(std::begin(VALUE_OPTIONS), std::end(VALUE_OPTIONS), option) !=
           std::end(VALUE_OPTIONS);
}

// Both names reach one file, however they are written.
bool sameFile(const std::string& first, const std::string& second) {
    const auto resolved = [](const std::string& name, std::error_code& error) {
        const std::filesystem::path absolute = std::filesystem::absolute(name, error);
        return error ? absolute : std::filesystem::weakly_canonical(absolute, error);
    };
    std::error_code firstError;
    std::error_code secondError;
    const auto firstPath = resolved(first, firstError);
    const auto secondPath = resolved(second, secondError);
    if (firstError || secondError) return first == second;
    return firstPath == secondPath;
}

}  // namespace

std::string unescapedText(const std::string& option, const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            result.push_back(text[i]);
            continue;
        }
        const char letter = i + 1 < text.size() ? text[++i] : '\0';
        const auto escape = std::find_if(std::begin(ESCAPES), std::end(ESCAPES),
                                         [&](const Escape& e) { return e.letter == letter; });
        if (escape == std::end(ESCAPES))
            throw std::invalid_argument(option + ": a backslash starts \\r, \\n, \\t or \\\\ only");
        result.push_back(escape->character);
    }
    return result;
}

SimOptions parseSimOptions(const std::vector<std::string>& arguments) {
    SimOptions options;
    std::set<std::string> given;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (!takesValue(option)) throw std::invalid_argument("unknown option: " + option);
        if (i + 1 >= arguments.size()) throw std::invalid_argument(option + " needs a value");
        given.insert(option);
        const std::string& value = arguments[++i];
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
        else
            addFault(options.faults, value);
    }
    for (const Dependency& dependency : DEPENDENCIES)
        if (given.contains(dependency.option) && !given.contains(dependency.needs))
            throw std::invalid_argument(std::string(dependency.option) + " needs " +
                                        dependency.needs);
    if (options.statePath && options.swapStatePath &&
        sameFile(*options.statePath, *options.swapStatePath))
        throw std::invalid_argument("--swap-state needs another file than --state");
    if (options.linkPath && options.referencePath &&
        sameFile(*options.linkPath, *options.referencePath))
        throw std::invalid_argument("--reference needs another path than --link");
    return options;
}

std::string simUsage() {
    std::ostringstream text;
    text << "Usage: kaldra-sim [--state FILE] [--swap-state FILE] [--link PATH]\n"
            "                  [--device-type N] [--serial N]\n"
            "                  [--reply-byte-ms N] [--reply-delay-ms N] [--min-write-gap-ms N]\n"
            "                  [--fault F]...\n"
            "                  [--chamber FILE [--time-scale N] [--chamber-lag-minutes N]\n"
            "                   [--bias-c N]]\n"
            "                  [--reference PATH [--reference-protocol query|stream]\n"
            "                   [--reference-command TEXT]] [--seed N] [--help]\n"
            "\n"
            "Simulates the Interface and an Orvix-7 transmitter behind it on a\n"
            "pseudo-terminal. The first line of output is \"PTY <path>\": open that path\n"
            "as the serial port (2400 baud, 8N1). Replies are paced like a 2400-baud\n"
            "line. Runs until interrupted (SIGINT, SIGTERM or SIGHUP); then prints its\n"
            "counters (bytes received and sent, write blocks, pacing violations) on\n"
            "standard error, as it does after every completed write block. With\n"
            "--reference the second line is \"REFERENCE <path>\".\n"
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
            "                    the transmitter's dew point drifts slowly between -45\n"
            "                    and +5 degC.\n"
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
            "                    dew point (10 degC without --chamber) with noise of\n"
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
            "                    the same noise at the same moments.\n"
            "  --fault F         inject a fault; may be given more than once:\n";
    for (const FaultDescription& fault : FAULT_DESCRIPTIONS)
        text << "      " << fault.name << std::string(20 - std::string(fault.name).size(), ' ')
             << fault.help << "\n";
    text << "  --help            show this text.\n"
            "\n"
            "Example: the chamber of sim/demo.chamber (-40, -20, 0 and 20 degC, ten\n"
            "minutes each) run 60 times faster than real time, with a reference\n"
            "hygrometer at /tmp/kaldra-reference:\n"
            "  kaldra-sim --chamber demo.chamber --time-scale 60 --reference "
            "/tmp/kaldra-reference\n";
    return text.str();
}

}  // namespace kaldra::sim
