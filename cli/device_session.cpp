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
#include "transmitter/transmitter_operations.h"
#include "workflow/interface_port.h"

namespace kaldra::cli {

namespace {

// The search without message boxes: nobody is asked to plug the Interface
// in, and when nothing answers there is no retry.
class CommandLineSearchUi : public SearchUi {
public:
    explicit CommandLineSearchUi(std::ostream& err) : err_(err) {}

    bool confirmConnect() override { return true; }
    void showSearchText(const std::string& text) override { err_ << text << std::endl; }
    void setSearchList(const std::vector<std::string>&) override {}
    bool askRetry() override { return false; }

private:
    std::ostream& err_;
};

}  // namespace

DeviceSession::DeviceSession(std::ostream& err, WaitTiming timing)
    : DeviceSession(err, timing, isatty(STDERR_FILENO) == 1) {}

DeviceSession::DeviceSession(std::ostream& err, WaitTiming timing, bool showProgress)
    : err_(err), link_(device_, pauses_), progress_(err, showProgress) {
    link_.timing = timing;
}

DeviceSession::~DeviceSession() {
    closePort();
}

bool DeviceSession::openInterface(const std::optional<std::string>& portEntry) {
    return portEntry ? openNamedPort(*portEntry) : searchInterface();
}

bool DeviceSession::openNamedPort(const std::string& entry) {
    const std::optional<std::string> failure = openInterfacePort(link_, entry);
    if (failure) err_ << "kaldra-cli: " << *failure << '\n';
    return !failure;
}

bool DeviceSession::searchInterface() {
    CommandLineSearchUi ui(err_);
    InterfaceSettingsFile remembered(installationFiles().settingsFile);
    InterfaceSearch search(link_, ui, remembered, listComPorts);
    SearchResult result;
    try {
        result = search.linkInterface([this](const std::string& entry) {
            err_ << "Interface found on " << entry << std::endl;
        });
    } catch (const std::runtime_error& error) {
        // The Interface answered; only remembering its port failed.
        err_ << "kaldra-cli: " << error.what() << '\n';
        return link_.isOpen();
    }
    if (result.outcome == SearchOutcome::Found) return true;
    err_ << "kaldra-cli: No response from Interface\n";
    return false;
}

bool DeviceSession::linkTransmitter() {
    const LinkResult result = kaldra::linkTransmitter(link_, identity_, progress_);
    progress_.endLine();
    switch (result) {
        case LinkResult::Linked:
            return true;
        case LinkResult::UnknownDevice:
            err_ << "kaldra-cli: Unknown Device (type code " << identity_.deviceType() << ")\n";
            return false;
        case LinkResult::NoReply:
            err_ << "kaldra-cli: No reply from the transmitter\n";
            return false;
        case LinkResult::InterfaceLost:
            reportInterfaceLost();
            return false;
        case LinkResult::LineBusy:
            err_ << "kaldra-cli: " << LINE_BUSY_TEXT
                 << ": the transmitter was not asked for its identity\n";
            return false;
    }
    return false;
}

void DeviceSession::reportInterfaceLost() {
    progress_.endLine();
    err_ << "kaldra-cli: " << INTERFACE_DISCONNECTED_MESSAGE << '\n';
}

void DeviceSession::closePort() {
    progress_.endLine();
    link_.closePort();
}

}  // namespace kaldra::cli
