#include "cli/records_access.h"

#include <QFile>

#include "platform/installation_files.h"

namespace kaldra::cli {

std::unique_ptr<RecordsStore> openRecordsStore(const std::optional<std::string>& recordsOption) {
    // A SQLite file's name, or a server's address: decoded as file names are
    // (Qt's SQL drivers take the name as text).
    const QString text = recordsOption
                             ? QFile::decodeName(QByteArray::fromStdString(*recordsOption))
                             : installationFiles().recordsStore;
    return std::make_unique<RecordsStore>(RecordsLocation::fromText(text), "kaldra-cli");
}

}  // namespace kaldra::cli
