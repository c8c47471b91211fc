#pragma once
// What an operator is told when a link or a read did not succeed: one table
// for the window, the station, kaldra-cli and kaldra-probe, so that the same
// outcome reads the same everywhere.

#include <string>

#include "transmitter/identity_record.h"
#include "transmitter/transmitter_operations.h"

namespace kaldra {

inline constexpr const char* INTERFACE_DISCONNECTED_MESSAGE =
    "the Interface was disconnected during the exchange";
inline constexpr const char* NO_TRANSMITTER_REPLY_TEXT = "No reply from the transmitter";
inline constexpr const char* UNKNOWN_DEVICE_TEXT = "Unknown Device";

// A few words, where there is room for no more (the window's device label,
// kaldra-probe); empty when the transmitter is linked.
std::string linkOutcomeLabel(LinkResult result);

// The whole reason a link failed, with the unknown type's code and what a
// busy line kept from happening (kaldra-cli, the station); empty when linked.
std::string linkFailureText(LinkResult result, const IdentityRecord& identity);

// A few words on a read that did not load the image; empty when it did.
std::string readOutcomeLabel(ReadResult result);

}  // namespace kaldra
