#pragma once
// Where the calibration records live: `Database=` in section `[Records]` of
// the settings file names a SQLite file or a PostgreSQL address; without it
// the records are the file Kaldra-records.sqlite among the installation files.

#include <QString>

namespace kaldra {

inline constexpr const char* RECORDS_FILE_NAME = "Kaldra-records.sqlite";

// The records file of this installation when the settings name no other
// store. The one place that decides where it lies.
QString defaultRecordsFile();

// The store the settings file in `folder` names (`[Records] Database=`), or
// defaultRecordsFile() when it names none. A relative file name is taken
// from `folder`.
QString recordsDatabaseSetting(const QString& folder);

}  // namespace kaldra
