#include "cli/records_access.h"

#include "platform/installation_files.h"

namespace kaldra::cli {

std::unique_ptr<RecordsStore> openRecordsStore(const std::optional<std::string>& recordsOption) {
    const QString text = recordsOption ? QString::fromStdString(*recordsOption)
                                       : installationFiles().recordsStore;
    return std::make_unique<RecordsStore>(RecordsLocation::fromText(text), "kaldra-cli");
}

}  // namespace kaldra::cli
