// kaldra-probe: finds the Interface, links the transmitter, prints its
// identity and reads its calibration image into a file. It uses the core
// alone (serial link, transmitter exchanges, image file; no Qt), so it is
// built wherever the core is, Windows included, and runs the system's own
// serial device end to end.

#include <chrono>
#include <cmath>
#include <exception>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/image_file.h"
#include "serial/interface_search.h"
#include "serial/port_entry.h"
#include "serial/port_listing.h"
#include "serial/serial_link.h"
#include "serial/sleep_pause.h"
#include "serial/system_line.h"
#include "transmitter/outcome_texts.h"
#include "transmitter/transmitter_operations.h"

namespace kaldra {
namespace {

constexpr const char* USAGE =
    "usage: kaldra-probe [--port ENTRY] [--fixed-timing] [-o IMAGE]\n"
    "  Finds the Interface, links the transmitter and prints its type, serial number\n"
    "  and last calibration.\n"
    "  --port ENTRY    the Interface's port (\"COM5\", \"VCP0:COM5\", \"/dev/ttyUSB0\");\n"
    "                  without it every port the system lists is tried\n"
    "  --fixed-timing  the original fixed waits instead of reply-driven ones\n"
    "  -o IMAGE        also read the 512-byte calibration image into IMAGE, raw\n"
    "Exit status: 0 done, 1 a failure (Interface, transmitter, file), 2 bad usage.\n";

struct ProbeOptions {
    std::optional<std::string> port;
    std::optional<std::string> imageFile;
    bool fixedTiming = false;
};

// Walks the arguments once. An option that takes a value moves `at` past it, so the value is not
// looked at as an option: `-o --port` names an image file called "--port". A repeated option keeps
// its last value. Nullopt for an unknown word, and for `--port` or `-o` with nothing after it.
std::optional<ProbeOptions> parseOptions(const std::vector<std::string>& args) {
    ProbeOptions options;
    for (std::size_t at = 0; at < args.size(); ++at) {
        const std::string& option = args[at];
        const bool hasValue = at + 1 < args.size();
        if (option == "--port" && hasValue)
            options.port = args[++at];
        else if (option == "-o" && hasValue)
            options.imageFile = args[++at];
        else if (option == "--fixed-timing")
            options.fixedTiming = true;
        else
            return std::nullopt;
    }
    return options;
}

// Status texts on standard error, one a line; no progress figures.
class StatusPrinter : public ExchangeObserver, public SearchUi {
public:
    void showLinkText(const std::string& text) override { std::cerr << text << '\n'; }
    void showStatusText(const std::string& text) override { std::cerr << text << '\n'; }

    // Nobody is asked to plug the Interface in, and nothing is retried.
    bool confirmConnect() override { return true; }
    void showSearchText(const std::string& text) override { std::cerr << text << '\n'; }
    void setSearchList(const std::vector<std::string>&) override {}
    bool askRetry() override { return false; }
};

// The probe keeps no settings file: every search goes through the list.
class NothingRemembered : public RememberedPort {
public:
    // Nothing, the same answer InterfaceSettingsFile gives when its file does not exist.
    std::optional<std::string> read() override { return std::nullopt; }
    void write(const std::string&) override {}
};

// An open port shows no more than that the device can be used; the exchange in probeInterface
// tells whether an Interface answers on it. The two failures get messages of their own.
bool openNamedPort(SerialLink& link, const std::string& entry) {
    if (!link.openPort(entry)) {
        std::cerr << "kaldra-probe: cannot open " << devicePathFor(entry) << '\n';
        return false;
    }
    if (probeInterface(link) == ProbeResult::Answered) return true;
    std::cerr << "kaldra-probe: No response from Interface on " << entry << '\n';
    return false;
}

bool searchInterface(SerialLink& link, StatusPrinter& status) {
    NothingRemembered remembered;
    InterfaceSearch search(link, status, remembered, listComPorts);
    const SearchResult result = search.linkInterface(
        [](const std::string& entry) { std::cerr << "Interface found on " << entry << '\n'; });
    if (result.outcome == SearchOutcome::Found) return true;
    std::cerr << "kaldra-probe: No response from Interface\n";
    return false;
}

// The transmitter keeps the date as days since 30 December 1899.
std::string isoDateOfDayCount(double dayCount) {
    using namespace std::chrono;
    // Checked before the cast, since converting a double outside int's range is undefined. 3e6
    // days is about 8,200 years either way from 1899, well inside the years chrono can hold.
    if (!std::isfinite(dayCount) || std::fabs(dayCount) > 3e6) return "unknown";
    // The floor drops the time of day: 45292.75 becomes 45292, which prints as 2024-01-01. Below
    // zero it goes to the earlier day, so -0.5 prints as 1899-12-29.
    const year_month_day date{sys_days{1899y / December / 30} +
                              days{static_cast<int>(std::floor(dayCount))}};
    std::ostringstream text;
    // The fill character stays set, but a width holds for one item, so it is given again for the
    // month and the day.
    text << std::setfill('0') << std::setw(4) << static_cast<int>(date.year()) << '-'
         << std::setw(2) << static_cast<unsigned>(date.month()) << '-' << std::setw(2)
         << static_cast<unsigned>(date.day());
    return text.str();
}

// Goes to standard output while the status and failure texts go to standard error, so a script can
// take the identity alone. The flush brings it out before the image read starts.
void printIdentity(const IdentityRecord& identity) {
    std::cout << "type: " << deviceTypeText(identity.deviceType()) << '\n'
              << "serial number: " << identity.serialNumber() << '\n'
              << "last calibration laboratory: " << identity.lastCalibrationLaboratory() << '\n'
              << "last calibration date: " << isoDateOfDayCount(identity.lastCalibrationDate())
              << '\n'
              << std::flush;
}

// Finds, links, prints, then reads, and returns the exit status at the first step that fails. The
// identity is out before the image is tried, so a failed read does not lose it.
int probe(const ProbeOptions& options) {
    SleepPause pauses;
    SystemLine line(pauses);
    SerialLink& link = line.link();
    // Set before the search, which already exchanges messages over this link.
    link.timing = options.fixedTiming ? WaitTiming::Fixed : WaitTiming::ReplyDriven;
    StatusPrinter status;

    const bool found =
        options.port ? openNamedPort(link, *options.port) : searchInterface(link, status);
    if (!found) return 1;

    IdentityRecord identity;
    const LinkResult linked = linkTransmitter(link, identity, status);
    if (linked != LinkResult::Linked) {
        std::cerr << "kaldra-probe: " << linkOutcomeLabel(linked) << '\n';
        // For a device that answered but is not known, the identity shows which type it reported.
        if (linked == LinkResult::UnknownDevice) printIdentity(identity);
        return 1;
    }
    printIdentity(identity);
    if (!options.imageFile) return 0;

    CalibrationImage image;
    if (const ReadResult read = readCalibrationImage(link, image, status);
        read != ReadResult::Loaded) {
        std::cerr << "kaldra-probe: " << readOutcomeLabel(read) << '\n';
        return 1;
    }
    // The image is complete in memory by now, so the port is given up before the disk is touched
    // and a slow or failing file write does not hold it.
    link.closePort();
    writeImageFile(*options.imageFile, image);
    std::cerr << "image: " << CalibrationImage::SIZE << " bytes to " << *options.imageFile << '\n';
    return 0;
}

}  // namespace
}  // namespace kaldra

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Help counts when it is the sole argument. `--fixed-timing --help` goes to parseOptions,
    // which refuses it: usage on standard error and status 2.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kaldra::USAGE;
        return 0;
    }
    const std::optional<kaldra::ProbeOptions> options = kaldra::parseOptions(args);
    if (!options) {
        std::cerr << kaldra::USAGE;
        return 2;
    }
    try {
        // An exception from the steps below ends as one line and status 1, like the failures
        // probe() reports itself, instead of terminating the program.
        return kaldra::probe(*options);
    } catch (const std::exception& error) {
        std::cerr << "kaldra-probe: " << error.what() << '\n';
        return 1;
    }
}
