#pragma once
// Opening the port an entry names and asking it for the Interface: the first
// step with a transmitter for every front-end that is given a port rather
// than searching for one (kaldra-cli --port, the station's places).

#include <optional>
#include <string>

#include "serial/serial_link.h"

namespace kaldra {

// Why `link` could not open the port an entry names, after the openPort
// that failed: "cannot open /dev/ttyUSB0", and whether another program holds it.
std::string portOpenFailureText(const SerialLink& link, const std::string& entry);

// Opens the port `entry` names and asks for the Interface on it. Nothing
// when the Interface answered, and the port stays open; otherwise the port
// is closed and the text says why, as the operator is told.
std::optional<std::string> openInterfacePort(SerialLink& link, const std::string& entry);

}  // namespace kaldra
