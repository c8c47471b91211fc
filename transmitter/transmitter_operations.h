#pragma once
// The exchanges with a linked transmitter: link and identity, measurement,
// reading the calibration image and writing it with verification. A reply
// counts only when all its bytes arrived in this exchange; bytes left in the
// receive buffer by an earlier exchange are never taken for a reply.

#include <cstdint>
#include <optional>
#include <string>

#include "serial/serial_link.h"
#include "transmitter/calibration_image.h"
#include "transmitter/exchange_observer.h"
#include "transmitter/identity_record.h"
#include "transmitter/measurement_reply.h"

namespace kaldra {

// The device types the program works with, and their names.
std::optional<std::string> deviceTypeName(std::uint16_t deviceType);
// The type's name, or "type N" for a type the program does not know (as
// records and certificates show it).
std::string deviceTypeText(std::uint16_t deviceType);

// Said when a command waited in vain for a quiet line: something keeps
// sending on it.
inline constexpr const char* LINE_BUSY_TEXT = "The line never went quiet";

enum class LinkResult {
    Linked,         // identity read, type known
    UnknownDevice,  // identity read, type not known
    NoReply,        // identity missing or short: the record is unchanged
    InterfaceLost,  // the Interface went away: the record is unchanged
    LineBusy,       // the identity was not asked for: the record is unchanged
};

// Sends Link, shows "Loading data ..." with the progress bar, reads the
// 128-byte identity into `identity` when it arrives whole, and judges its type.
// The window's "Linking transmitter ..." text is shown before Link goes out.
LinkResult linkTransmitter(SerialLink& link, IdentityRecord& identity, ExchangeObserver& observer);

void startMeasurement(SerialLink& link);
void stopMeasurement(SerialLink& link);

// One Measure exchange: the capacitance in pF when a whole reply arrived
// (then copied into `reply`), nothing otherwise (link.lost() tells whether
// the Interface went away).
std::optional<std::int32_t> measure(SerialLink& link, MeasurementReply& reply);

enum class ReadResult {
    Loaded,
    NoReply,
    InterfaceLost,
    LineBusy,  // the image was not asked for
};

// Shows "Loading data ..." at progress 0, sends ReadImage, waits 512 ticks
// with a progress step after every fifth, and copies a whole reply into
// `image`. A missing or short reply leaves `image` unchanged.
ReadResult readCalibrationImage(SerialLink& link, CalibrationImage& image,
                                ExchangeObserver& observer);

enum class WriteResult {
    Verified,
    ImageMismatch,     // the image read back was missing or differed
    IdentityMismatch,  // the identity read back was missing or differed
    // The Interface went away during the write; the transmitter holds
    // whatever it had stored by then.
    InterfaceLost,
    LineBusy,  // the line never went quiet before the write: nothing was sent
};

// Sends identity bytes 0 to 63 and the image ("Writing data ..."), then reads
// both back ("Verification ...") and compares them byte for byte. The
// identity is read back only when the image matched. Once the first byte is
// sent the write runs to its end. Status texts of the end ("Verification
// O.K.", "FAILED!") are the caller's.
WriteResult writeCalibration(SerialLink& link, const IdentityRecord& identity,
                             const CalibrationImage& image, ExchangeObserver& observer);

}  // namespace kaldra
