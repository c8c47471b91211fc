// The "Interface" group: finding the Interface, opening and closing its port.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <stdexcept>

#include "app/dialog_service.h"
#include "app/main_window.h"
#include "serial/interface_search.h"
#include "ui_main_window.h"

namespace kaldra {

namespace {

constexpr const char* SETTINGS_FILE_NAME = "Kaldra-config.ini";
constexpr const char* PORT_NAME_KEY = "ComPort/Name";

// The remembered port in the settings file beside the program.
class SettingsFilePort : public RememberedPort {
public:
    explicit SettingsFilePort(QString path) : path_(std::move(path)) {}

    std::optional<std::string> read() override {
        if (!QFile::exists(path_)) return std::nullopt;
        QSettings settings(path_, QSettings::IniFormat);
        return settings.value(PORT_NAME_KEY).toString().toStdString();
    }

    void write(const std::string& entry) override {
        QSettings settings(path_, QSettings::IniFormat);
        settings.setValue(PORT_NAME_KEY, QString::fromStdString(entry));
        settings.sync();
        if (settings.status() != QSettings::NoError)
            throw std::runtime_error("Unable to write to " + path_.toStdString());
    }

private:
    QString path_;
};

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
            form_.ComboBox1->addItem(QString::fromStdString(entry));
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
        unlinkTransmitter();
        services_.link.closePort();
        view_.searchLabelShown = false;
        state_.portOpen = false;
        setState(LinkState::PortClosed);
    });
}

void TForm1::linkInterface() {
    WindowSearchUi ui(*ui_, services_.dialogs);
    SettingsFilePort remembered(QDir(services_.settingsFolder).filePath(SETTINGS_FILE_NAME));
    InterfaceSearch search(services_.link, ui, remembered, services_.listPorts);
    view_.searchLabelShown = true;
    const SearchResult result = search.linkInterface([this](const std::string& entry) {
        ui_->Label2->setText(QString::fromStdString(entry));
        state_.portOpen = true;
        setState(LinkState::PortOpen);
    });
    if (result.outcome == SearchOutcome::Terminate) {
        view_.searchLabelShown = ui_->Label2->isVisible();
        services_.terminate();
    }
}

}  // namespace kaldra
