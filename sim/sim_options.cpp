#include "sim/sim_options.h"

#include <charconv>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace kaldra::sim {

namespace {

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

}  // namespace

SimOptions parseSimOptions(const std::vector<std::string>& arguments) {
    SimOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        const bool takesValue = option == "--state" || option == "--link" ||
                                option == "--device-type" || option == "--serial" ||
                                option == "--fault";
        if (!takesValue) throw std::invalid_argument("unknown option: " + option);
        if (i + 1 >= arguments.size()) throw std::invalid_argument(option + " needs a value");
        const std::string& value = arguments[++i];
        if (option == "--state")
            options.statePath = value;
        else if (option == "--link")
            options.linkPath = value;
        else if (option == "--device-type")
            options.deviceType = parseNumber<std::uint16_t>(option, value);
        else if (option == "--serial")
            options.serialNumber = parseNumber<std::int32_t>(option, value);
        else
            addFault(options.faults, value);
    }
    return options;
}

std::string simUsage() {
    std::ostringstream text;
    text << "Usage: kaldra-sim [--state FILE] [--link PATH] [--device-type N] [--serial N]\n"
            "                  [--fault F]... [--help]\n"
            "\n"
            "Simulates the Interface and an Orvix-7 transmitter behind it on a\n"
            "pseudo-terminal. The first line of output is \"PTY <path>\": open that path\n"
            "as the serial port (2400 baud, 8N1). Replies are paced like a 2400-baud\n"
            "line. Runs until interrupted (SIGINT, SIGTERM or SIGHUP).\n"
            "\n"
            "Options:\n"
            "  --state FILE      keep the transmitter's identity record and calibration\n"
            "                    image in FILE (640 bytes: identity 128, image 512).\n"
            "                    Created with a factory-calibrated transmitter when\n"
            "                    missing; rewritten after every completed identity or\n"
            "                    image write. Without it the transmitter lives in memory.\n"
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
            "  --fault F         inject a fault; may be given more than once:\n";
    for (const FaultDescription& fault : FAULT_DESCRIPTIONS)
        text << "      " << fault.name << std::string(20 - std::string(fault.name).size(), ' ')
             << fault.help << "\n";
    text << "  --help            show this text.\n";
    return text.str();
}

}  // namespace kaldra::sim
