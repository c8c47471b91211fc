#pragma once
// The Interface settings file "Kaldra-config.ini": the port entry the
// Interface last answered on, section "ComPort", key "Name". The window and
// the command line share it; installationFiles() says where it lives.

#include <QString>

#include "platform/installation_files.h"
#include "serial/interface_search.h"

namespace kaldra {

class InterfaceSettingsFile : public RememberedPort {
public:
    explicit InterfaceSettingsFile(const QString& path);

    const QString& path() const { return path_; }

    // Nothing when there is no settings file; an empty text without the key.
    std::optional<std::string> read() override;
    // Creates the file, its folder and the section when missing; throws "Unable to write to
    // <path>" when the file cannot be written.
    void write(const std::string& entry) override;

    // How replies are awaited: "Timing=fixed" in section "Exchanges" gives
    // the fixed waits; anything else, or no file, the reply-driven ones.
    WaitTiming exchangeTiming() const;

private:
    QString path_;
};

}  // namespace kaldra
