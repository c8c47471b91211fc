#include "sim/sim_options.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace kaldra::sim {

namespace {

constexpr int MAX_PACING_MS = 60'000;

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

SimOptions parseSimOptions(const std::vector<std::string>& arguments) {
    SimOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        const bool takesValue = option == "--state" || option == "--swap-state" ||
                                option == "--link" || option == "--device-type" ||
                                option == "--serial" || option == "--fault" ||
                                option == "--reply-byte-ms" || option == "--reply-delay-ms" ||
                                option == "--min-write-gap-ms";
        if (!takesValue) throw std::invalid_argument("unknown option: " + option);
        if (i + 1 >= arguments.size()) throw std::invalid_argument(option + " needs a value");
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
        else
            addFault(options.faults, value);
    }
    if (options.statePath && options.swapStatePath &&
        sameFile(*options.statePath, *options.swapStatePath))
        throw std::invalid_argument("--swap-state needs another file than --state");
    return options;
}

std::string simUsage() {
    std::ostringstream text;
    text << "Usage: kaldra-sim [--state FILE] [--swap-state FILE] [--link PATH]\n"
            "                  [--device-type N] [--serial N]\n"
            "                  [--reply-byte-ms N] [--reply-delay-ms N] [--min-write-gap-ms N]\n"
            "                  [--fault F]... [--help]\n"
            "\n"
            "Simulates the Interface and an Orvix-7 transmitter behind it on a\n"
            "pseudo-terminal. The first line of output is \"PTY <path>\": open that path\n"
            "as the serial port (2400 baud, 8N1). Replies are paced like a 2400-baud\n"
            "line. Runs until interrupted (SIGINT, SIGTERM or SIGHUP); then prints its\n"
            "counters (bytes received and sent, write blocks, pacing violations) on\n"
            "standard error, as it does after every completed write block.\n"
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
            "                    reach the simulator up to 250 ms late on a busy machine;\n"
            "                    only gaps that cannot have been kept are counted.\n"
            "  --fault F         inject a fault; may be given more than once:\n";
    for (const FaultDescription& fault : FAULT_DESCRIPTIONS)
        text << "      " << fault.name << std::string(20 - std::string(fault.name).size(), ' ')
             << fault.help << "\n";
    text << "  --help            show this text.\n";
    return text.str();
}

}  // namespace kaldra::sim
