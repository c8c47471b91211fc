#pragma once
// `Database=` in section `[Records]` of the settings file: it may name another
// SQLite file or a PostgreSQL address than the records file among the
// installation files. installationFiles().recordsStore gives the store that
// applies; this reads the setting for it.

#include <QString>
#include <optional>

namespace kaldra {

// The store the settings file names: a server address as it stands, a file
// name made absolute from the settings file's folder. Nothing when the file,
// the key or its value is missing.
std::optional<QString> recordsStoreNamedIn(const QString& settingsFile);

}  // namespace kaldra
