#include "cli/records_access.h"

#include <QFile>
#include <iostream>

#include "platform/installation_files.h"

namespace kaldra::cli {

namespace {

// A SQLite file's name, or a server's address, as the drivers take it: text.
// Bytes that are no UTF-8 would be changed on the way and name another file,
// where the records would go unseen, so such a name is refused.
QString recordsStoreText(const std::string& option) {
    const QByteArray bytes = QByteArray::fromStdString(option);
    const QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) != bytes)
        throw RecordsError("Records store " +
                           (maskedAddress(text) == text ? option : maskedAddress(text).toStdString()) +
                           ": the name is not UTF-8, and the database drivers take names as text");
    return text;
}

}  // namespace

void checkRecordsName(const std::optional<std::string>& recordsOption) {
    if (recordsOption) recordsStoreText(*recordsOption);
}

std::unique_ptr<RecordsStore> openRecordsStore(const std::optional<std::string>& recordsOption,
                                               RecordsAccess::Mode mode, MissingStore missing) {
    const InstallationFiles files = installationFiles();
    const QString text = recordsOption ? recordsStoreText(*recordsOption) : files.recordsStore;
    RecordsAccess access;
    access.mode = mode;
    access.makeWhenMissing = missing == MissingStore::Made;
    access.outcomeJournal = files.outcomeJournal;
    if (files.mode == FileMode::Installed) access.newFile = RecordsAccess::NewFile::GroupWritable;
    access.stationKey = files.stationKey;
    auto store =
        std::make_unique<RecordsStore>(RecordsLocation::fromText(text), "kaldra-cli", access);
    for (const QString& notice : store->journalNotices())
        // It names the journal's files: their bytes, as the system has them.
        std::cerr << "kaldra-cli: " << QFile::encodeName(notice).constData() << '\n';
    return store;
}

}  // namespace kaldra::cli
