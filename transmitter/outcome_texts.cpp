/*
 * Turns link and read results into operator texts, with an empty string for success.
 * linkFailureText adds detail for two results and leaves the others to linkOutcomeLabel, so the
 * short wording is kept in one place.
 */
#include "transmitter/outcome_texts.h"

namespace kaldra {

std::string linkOutcomeLabel(LinkResult result) {
    switch (result) {
        case LinkResult::Linked:
            return {};
        case LinkResult::UnknownDevice:
            return UNKNOWN_DEVICE_TEXT;
        case LinkResult::NoReply:
            return NO_TRANSMITTER_REPLY_TEXT;
        case LinkResult::InterfaceLost:
            return INTERFACE_DISCONNECTED_MESSAGE;
        case LinkResult::LineBusy:
            return LINE_BUSY_TEXT;
    }
    // Reached just by a value outside the enumerators. The switch has no default, so a compiler
    // can warn about a new result that has no text.
    return "the link failed";
}

std::string linkFailureText(LinkResult result, const IdentityRecord& identity) {
    switch (result) {
        case LinkResult::UnknownDevice:
            return std::string(UNKNOWN_DEVICE_TEXT) + " (type code " +
                   std::to_string(identity.deviceType()) + ")";
        case LinkResult::LineBusy:
            return std::string(LINE_BUSY_TEXT) + ": the transmitter was not asked for its identity";
        // Linked lands here too and comes back empty.
        default:
            return linkOutcomeLabel(result);
    }
}

std::string readOutcomeLabel(ReadResult result) {
    switch (result) {
        case ReadResult::Loaded:
            return {};
        case ReadResult::NoReply:
            return NO_TRANSMITTER_REPLY_TEXT;
        case ReadResult::InterfaceLost:
            return INTERFACE_DISCONNECTED_MESSAGE;
        case ReadResult::LineBusy:
            return LINE_BUSY_TEXT;
    }
    return "the read failed";
}

}  // namespace kaldra
