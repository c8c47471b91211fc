/*
 * Carries three strings between a CalibrationParties value and one section of an INI file. Both
 * directions share the key constants and the path conversion, so what one writes the other finds.
 * They treat failure differently: reading swallows a std::exception and gives empty fields, while
 * writing passes it on under a message of its own.
 */
#include "app/main_window/remembered_parties.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "platform/ini_file.h"

namespace kaldra {

namespace {

constexpr const char* SECTION = "Calibration";
constexpr const char* CUSTOMER_KEY = "Customer";
constexpr const char* ORDER_KEY = "Order";
constexpr const char* OPERATOR_KEY = "Operator";

std::string pathBytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// A missing key becomes an empty string, so the caller cannot tell it from a value stored empty.
QString valueText(const IniText& ini, const char* key) {
    return QString::fromStdString(ini.value(SECTION, key).value_or(std::string()));
}

}  // namespace

CalibrationParties rememberedParties(const QString& settingsFile) {
    try {
        const std::optional<IniText> ini = readIniFile(pathBytes(settingsFile));
        if (!ini) return {};
        return {valueText(*ini, CUSTOMER_KEY), valueText(*ini, ORDER_KEY),
                valueText(*ini, OPERATOR_KEY)};
    } catch (const std::exception&) {
        // Only a convenience: the operator types them again.
        return {};
    }
}

void rememberParties(const QString& settingsFile, const CalibrationParties& parties) {
    // An installed copy's first write may find no configuration folder yet.
    QDir().mkpath(QFileInfo(settingsFile).absolutePath());
    const std::string path = pathBytes(settingsFile);
    try {
        // If one call throws, the keys after it are not attempted.
        updateIniFile(path, SECTION, CUSTOMER_KEY, parties.customer.toStdString());
        updateIniFile(path, SECTION, ORDER_KEY, parties.order.toStdString());
        updateIniFile(path, SECTION, OPERATOR_KEY, parties.operatorName.toStdString());
    } catch (const std::exception& error) {
        throw std::runtime_error(
            std::string("The calibration details could not be kept for the next write: ") +
            error.what());
    }
}

}  // namespace kaldra
