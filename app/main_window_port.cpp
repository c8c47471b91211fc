// The "Interface" group: finding the Interface, opening and closing its port.

#include <QCoreApplication>
#include <QFile>

#include "app/dialog_service.h"
#include "app/main_window.h"
#include "platform/interface_settings_file.h"
#include "serial/interface_search.h"
#include "ui_main_window.h"

namespace kaldra {

namespace {

class WindowSearchUi : public SearchUi {
public:
    WindowSearchUi(Ui::TForm1& form, DialogService& dialogs) : form_(form), dialogs_(dialogs) {}

    bool confirmConnect() override {
        return dialogs_.message(CONNECT_INTERFACE_TEXT, CONNECT_INTERFACE_CAPTION,
                                Buttons::OkCancel) == Answer::Ok;
    }
    void showSearchText(const std::string& text) override {
        form_.Label2->setText(QString::fromStdString(text));
        form_.Label2->show();
        QCoreApplication::processEvents();
    }
    void setSearchList(const std::vector<std::string>& entries) override {
        form_.ComboBox1->clear();
        for (const std::string& entry : entries)
            form_.ComboBox1->addItem(QFile::decodeName(entry.c_str()));
    }
    bool askRetry() override {
        return dialogs_.message(NO_RESPONSE_TEXT, NO_RESPONSE_CAPTION, Buttons::RetryCancel) ==
               Answer::Retry;
    }

private:
    Ui::TForm1& form_;
    DialogService& dialogs_;
};

}  // namespace

void TForm1::OpenPort1Click() {
    if (!state_.portOpen) {
        exchange([this] { linkInterface(); });
        return;
    }
    if (state_.writing) return;
    exchange([this] {
        closeInterfacePort();
        reportExchange("Port closed");
    });
}

void TForm1::closeInterfacePort() {
    unlinkTransmitter();
    services_.link.closePort();
    view_.searchLabelShown = false;
    state_.portOpen = false;
    setState(LinkState::PortClosed);
}

// The Interface went away during an exchange: the port is closed as Close
// Port would close it, and Open Port finds the Interface again once it is back.
void TForm1::interfaceDisconnected() {
    state_.writing = false;
    closeInterfacePort();
    reportExchange("Interface disconnected");
    services_.dialogs.message(INTERFACE_DISCONNECTED_TEXT, INTERFACE_DISCONNECTED_CAPTION,
                              Buttons::Ok);
}

void TForm1::linkInterface() {
    WindowSearchUi ui(*ui_, services_.dialogs);
    InterfaceSettingsFile remembered(services_.settingsFile);
    services_.link.timing = remembered.exchangeTiming();
    InterfaceSearch search(services_.link, ui, remembered, services_.listPorts);
    view_.searchLabelShown = true;
    const SearchResult result = search.linkInterface([this](const std::string& entry) {
        ui_->Label2->setText(QFile::decodeName(entry.c_str()));
        state_.portOpen = true;
        setState(LinkState::PortOpen);
    });
    reportExchange(state_.portOpen ? "Interface found" : "No response from Interface");
    if (result.outcome == SearchOutcome::Terminate) {
        view_.searchLabelShown = ui_->Label2->isVisible();
        // Cancel ends the program, once the operator has settled unsaved
        // changes of the table; going back leaves the port closed.
        if (!settleUnsavedTable(END_OF_PROGRAM_QUESTION)) return;
        endConfirmed_ = true;
        services_.terminate();
    }
}

}  // namespace kaldra
