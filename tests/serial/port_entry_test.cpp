#include "serial/port_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kaldra {
namespace {

struct EntryCase {
    std::string entry;
    std::string devicePath;
};

TEST(PortEntryTest, WindowsPathIsThePrefixAndTheEntryFromItsFirstCom) {
    const std::vector<EntryCase> cases = {
        {"COM3", "\\\\.\\COM3"},   {"VCP0:COM12", "\\\\.\\COM12"},
        {"xCOM7", "\\\\.\\COM7"},  {"VCP0:COM5:COM6", "\\\\.\\COM5:COM6"},
        {"com3", "\\\\.\\com3"},  // the marker is case-sensitive
        {"ttyS0", "\\\\.\\ttyS0"}, {"", "\\\\.\\"},
    };
    for (const EntryCase& c : cases)
        EXPECT_EQ(windowsDevicePathFor(c.entry), c.devicePath) << "entry " << c.entry;
}

TEST(PortEntryTest, PosixPathIsTheEntryFromItsFirstDevOrAfterItsDriverName) {
    const std::vector<EntryCase> cases = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"ftdi_sio:/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"cdc_acm:/dev/ttyACM1", "/dev/ttyACM1"},
        {"x:/dev/pts/3", "/dev/pts/3"},
        {"/tmp/kaldra-sim", "/tmp/kaldra-sim"},
        // A link elsewhere, with or without the name before it.
        {"kaldra-sim:/tmp/kaldra-sim", "/tmp/kaldra-sim"},
        {"kaldra-sim:relative/link", "kaldra-sim:relative/link"},
        {"/tmp/a:/b", "/tmp/a:/b"},  // a colon inside the path is no name's end
        // Whatever stands before "/dev/" is taken for a driver name.
        {"/home/lab/dev/link", "/dev/link"},
        {"ttyS0", "ttyS0"},
        {"", ""},
    };
    for (const EntryCase& c : cases)
        EXPECT_EQ(posixDevicePathFor(c.entry), c.devicePath) << "entry " << c.entry;
}

}  // namespace
}  // namespace kaldra
