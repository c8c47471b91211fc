#pragma once
// The records store of a kaldra-cli command: the one --records names, else the
// installation's (see kaldra-cli paths).

#include <memory>
#include <optional>
#include <string>

#include "records/records_store.h"

namespace kaldra::cli {

inline constexpr const char* RECORDS_OPTION_HELP =
    "  --records STORE     the records store: a SQLite file or postgresql://user@host:port/dbname\n"
    "                      (password from PGPASSWORD or the PostgreSQL password file); default:\n"
    "                      the installation's (see kaldra-cli paths)\n";

// Throws RecordsError for a --records name that can name no store at all
// (a mistyped argument, not a store out of reach).
void checkRecordsName(const std::optional<std::string>& recordsOption);

// Whether a writer makes a SQLite store that is not there yet: a command that
// records something does; one that works on records already kept does not.
enum class MissingStore { Made, Refused };

// Throws RecordsError when the store cannot be opened. The station's outcome
// journal goes with it. Commands that only read open it read-only, which
// never makes a store: a missing one is NoRecordsStoreError, "no records
// store at PATH".
std::unique_ptr<RecordsStore> openRecordsStore(
    const std::optional<std::string>& recordsOption,
    RecordsAccess::Mode mode = RecordsAccess::Mode::ReadWrite,
    MissingStore missing = MissingStore::Made);

}  // namespace kaldra::cli
