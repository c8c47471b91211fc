/*
 * Carries one command's dealings with the transmitter, from opening the port to closing it, and
 * turns failures into lines on the error stream plus a false return. A port must be opened, by
 * name or by search, before linkTransmitter can use it. Progress and messages share the error
 * stream, so the progress line is ended before messages that may follow it.
 */
#include "cli/device_session.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <ostream>
#include <stdexcept>

#include "platform/installation_files.h"
#include "platform/interface_settings_file.h"
#include "serial/interface_search.h"
#include "serial/port_entry.h"
#include "serial/port_listing.h"

namespace kaldra::cli {

namespace {

// The search without message boxes: nobody is asked to plug the Interface
// in, and when nothing answers there is no retry.
class CommandLineSearchUi : public SearchUi {
public:
    explicit CommandLineSearchUi(std::ostream& err) : err_(err) {}

    // Answers yes at once, so the search starts without waiting for anybody.
    bool confirmConnect() override { return true; }
    void showSearchText(const std::string& text) override { err_ << text << std::endl; }
    void setSearchList(const std::vector<std::string>&) override {}
    bool askRetry() override { return false; }

private:
    std::ostream& err_;
};

}  // namespace

// Progress is shown only when the process's standard error is a terminal, which keeps it out of
// redirected logs. The test looks at the descriptor, not at err.
DeviceSession::DeviceSession(std::ostream& err, WaitTiming timing)
    : DeviceSession(err, timing, isatty(STDERR_FILENO) == 1) {}

DeviceSession::DeviceSession(std::ostream& err, WaitTiming timing, bool showProgress)
    : err_(err), transmitter_(pauses_), progress_(err, showProgress) {
    transmitter_.setTiming(timing);
}

// Also runs after an explicit closePort, as in identify, so closing has to work on a port already
// closed.
DeviceSession::~DeviceSession() {
    closePort();
}

bool DeviceSession::openInterface(const std::optional<std::string>& portEntry) {
    return portEntry ? openNamedPort(*portEntry) : searchInterface();
}

bool DeviceSession::openNamedPort(const std::string& entry) {
    // The optional holds the failure's text; an empty one means the port is open.
    const std::optional<std::string> failure = transmitter_.openPort(entry);
    if (failure) err_ << "kaldra-cli: " << *failure << '\n';
    return !failure;
}

bool DeviceSession::searchInterface() {
    CommandLineSearchUi ui(err_);
    InterfaceSettingsFile remembered(installationFiles().settingsFile);
    SearchResult result;
    try {
        result = transmitter_.search(ui, remembered, listComPorts, [this](const std::string& entry) {
            err_ << "Interface found on " << entry << std::endl;
        });
    } catch (const std::runtime_error& error) {
        // The Interface answered; only remembering its port failed.
        err_ << "kaldra-cli: " << error.what() << '\n';
        return transmitter_.portOpen();
    }
    if (result.outcome == SearchOutcome::Found) return true;
    err_ << "kaldra-cli: No response from Interface\n";
    return false;
}

bool DeviceSession::linkTransmitter() {
    const LinkResult result = transmitter_.link(progress_);
    // Ends the progress line on success too, so whatever is printed next starts on a line of its
    // own.
    progress_.endLine();
    if (result == LinkResult::Linked) return true;
    if (result == LinkResult::InterfaceLost)
        reportInterfaceLost();
    else
        err_ << "kaldra-cli: " << linkFailureText(result, transmitter_.identity()) << '\n';
    return false;
}

void DeviceSession::reportInterfaceLost() {
    progress_.endLine();
    err_ << "kaldra-cli: " << INTERFACE_DISCONNECTED_MESSAGE << '\n';
}

void DeviceSession::closePort() {
    progress_.endLine();
    transmitter_.closePort();
}

}  // namespace kaldra::cli
