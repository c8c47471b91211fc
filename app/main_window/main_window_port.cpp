// The "Interface" group: finding the Interface, opening and closing its port.

#include <QFile>

#include "app/main_window/main_window.h"
#include "app/shared/dialog_service.h"
#include "platform/interface_settings_file.h"
#include "serial/interface_search.h"
#include "serial/serial_link.h"
#include "ui_main_window.h"
#include "workflow/exchange_runner.h"
#include "workflow/transmitter_workflow.h"
#include "workflow/user_interface_thread.h"

namespace kaldra {

namespace {

// The search runs on the worker; its texts go to the window's thread and its
// questions are asked there, the search waiting for the answer.
class WindowSearchUi : public SearchUi {
public:
    WindowSearchUi(QObject& window, Ui::TForm1& form, DialogService& dialogs)
        : window_(window), form_(form), dialogs_(dialogs) {}

    bool confirmConnect() override {
        return ask(CONNECT_INTERFACE_TEXT, CONNECT_INTERFACE_CAPTION, Buttons::OkCancel) ==
               Answer::Ok;
    }
    void showSearchText(const std::string& text) override {
        // The search object may be gone by the time the window shows it.
        showOnUserInterface(window_, [&form = form_, text] {
            // The search's own text, or a port entry: file-name bytes.
            form.Label2->setText(QFile::decodeName(text.c_str()));
            form.Label2->show();
        });
    }
    void setSearchList(const std::vector<std::string>& entries) override {
        showOnUserInterface(window_, [&form = form_, entries] {
            form.ComboBox1->clear();
            for (const std::string& entry : entries)
                form.ComboBox1->addItem(QFile::decodeName(entry.c_str()));
        });
    }
    bool askRetry() override {
        return ask(NO_RESPONSE_TEXT, NO_RESPONSE_CAPTION, Buttons::RetryCancel) == Answer::Retry;
    }

private:
    Answer ask(const char* text, const char* caption, Buttons buttons) {
        return askOnUserInterface<Answer>(window_,
                                          [&] { return dialogs_.message(text, caption, buttons); });
    }

    QObject& window_;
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
    exchanges_->send([&session = *session_] { session.closePort(); });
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
    if (writeCutOffUntold_) {
        writeCutOffUntold_ = false;
        services_.dialogs.message(CUT_OFF_WRITE_TEXT, INTERFACE_DISCONNECTED_CAPTION, Buttons::Ok);
    }
}

void TForm1::linkInterface() {
    view_.searchLabelShown = true;
    const auto result = std::make_shared<SearchResult>();
    exchanges_->onLine(
        [this, result] {
            WindowSearchUi ui(*this, *ui_, services_.dialogs);
            InterfaceSettingsFile remembered(services_.settingsFile);
            session_->setTiming(remembered.exchangeTiming());
            *result = session_->search(
                ui, remembered, services_.listPorts, [this](const std::string& entry) {
                    showOnUserInterface(*this, [this, entry] { showInterfaceFound(entry); });
                });
        },
        [this, result] { showSearchResult(*result); });
}

void TForm1::showInterfaceFound(const std::string& entry) {
    ui_->Label2->setText(QFile::decodeName(entry.c_str()));
    state_.portOpen = true;
    setState(LinkState::PortOpen);
}

void TForm1::showSearchResult(const SearchResult& result) {
    reportExchange(state_.portOpen ? "Interface found" : "No response from Interface");
    // A search that found nothing leaves no port entry behind: it would pass
    // for the port in use.
    if (!state_.portOpen) {
        ui_->Label2->clear();
        view_.searchLabelShown = false;
        applyLinkView();
    }
    if (result.outcome == SearchOutcome::Terminate) {
        // Cancel ends the program, once the operator has settled unsaved
        // changes of the table; going back leaves the port closed.
        if (!settleUnsavedTable(END_OF_PROGRAM_QUESTION)) return;
        endConfirmed_ = true;
        services_.terminate();
    }
}

}  // namespace kaldra
