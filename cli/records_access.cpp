#include "cli/records_access.h"

#include <QCoreApplication>

#include "platform/records_setting.h"

namespace kaldra::cli {

std::unique_ptr<RecordsStore> openRecordsStore(const std::optional<std::string>& recordsOption) {
    const QString text = recordsOption
                             ? QString::fromStdString(*recordsOption)
                             : recordsDatabaseSetting(QCoreApplication::applicationDirPath());
    return std::make_unique<RecordsStore>(RecordsLocation::fromText(text), "kaldra-cli");
}

}  // namespace kaldra::cli
