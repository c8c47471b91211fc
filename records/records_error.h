#pragma once
// The failures of the records store and of the station's outcome journal,
// apart from the store itself, so that the journal depends on nothing more.

#include <stdexcept>

namespace kaldra {

class RecordsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The SQLite file named is not there, and the program was not to make it:
// "no records store at PATH".
class NoRecordsStoreError : public RecordsError {
public:
    using RecordsError::RecordsError;
};

}  // namespace kaldra
