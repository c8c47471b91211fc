/*
 * Checks the three sources of a serial port list: registry values, the tty class folder of sysfs,
 * and numbered fallback names. The registry and fallback tests compare results with literal data.
 * The sysfs tests first build a throwaway tree in which a tty is a folder below sys/devices,
 * reached through a link in the class folder, and then hand that class folder to the listing. A
 * parent device comes before its tty, because the tty's links point back to it.
 */
#include "serial/port_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_folder.h"

namespace kaldra {
namespace {

namespace fs = std::filesystem;

// The last part of a VCP device name is joined to its port by a colon, so \Device\VCP0 with COM5
// gives VCP0:COM5. A name without a backslash gives its port alone.
TEST(RegistryListingTest, KeepsOnlyVcpDevicesAndPlainValueNames) {
    const std::vector<RegistryValue> registry = {
        {"\\Device\\Serial0", "COM1"},
        {"\\Device\\VCP0", "COM5"},
        {"Serial9", "COM9"},
    };
    EXPECT_EQ(entriesFromRegistry(registry), (std::vector<std::string>{"VCP0:COM5", "COM9"}));
}

// VCP1 stands before VCP0 in both the input and the result, so a listing that sorted its entries
// would fail here.
TEST(RegistryListingTest, KeepsTheRegistryOrderAndSkipsShortDeviceNames) {
    const std::vector<RegistryValue> registry = {
        {"Serial9", "COM9"},        {"\\Device\\VCP1", "COM7"},
        {"\\Dev\\VCP", "COM8"},  // too short to hold a device directory
        {"\\Device\\VCP0", "COM5"}, {"\\Device\\ProlificSerial0", "COM4"},
    };
    EXPECT_EQ(entriesFromRegistry(registry),
              (std::vector<std::string>{"COM9", "VCP1:COM7", "VCP0:COM5"}));
}

TEST(RegistryListingTest, NoUsableValueGivesAnEmptyList) {
    EXPECT_TRUE(entriesFromRegistry({{"\\Device\\Serial0", "COM1"}}).empty());
}

// A small /sys: devices below /sys/devices, ttys in /sys/class/tty linking
// to them, drivers and subsystems as links into /sys/bus.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testing::freshTestFolder("kaldra-sysfs");
        fs::create_directories(classTty());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path classTty() const { return root_ / "sys/class/tty"; }

    // The driver's name stands only in the target of the "driver" link, as in
    // sys/bus/drivers/ftdi_sio. Without a name no link is made. A second call with a driver for
    // the same path throws, since the link is already there.
    fs::path makeDevice(const std::string& path, const std::string& driver = {}) {
        const fs::path device = root_ / "sys/devices" / path;
        fs::create_directories(device);
        if (!driver.empty()) {
            const fs::path driverDir = root_ / "sys/bus/drivers" / driver;
            fs::create_directories(driverDir);
            fs::create_directory_symlink(driverDir, device / "driver");
        }
        return device;
    }

    void markUsb(const fs::path& device) {
        fs::create_directories(root_ / "sys/bus/usb");
        fs::create_directory_symlink(root_ / "sys/bus/usb", device / "subsystem");
    }

    // The tty's own node below its parent device, and its class entry.
    void addTty(const std::string& name, const fs::path& parent) {
        // The "device" link leads from the tty back to its parent, which is where the "driver"
        // link hangs.
        const fs::path node = parent / "tty" / name;
        fs::create_directories(node);
        fs::create_directory_symlink(parent, node / "device");
        fs::create_directory_symlink(node, classTty() / name);
    }

    // Unlike addTty, this makes no "device" link, so the tty has no parent device and no driver to
    // be found.
    void addVirtualTty(const std::string& name) {
        const fs::path node = root_ / "sys/devices/virtual/tty" / name;
        fs::create_directories(node);
        fs::create_directory_symlink(node, classTty() / name);
    }

    fs::path root_;
};

#ifndef _WIN32
// sysfs is Linux's, and the fake one is made of symbolic links, which a
// Windows program may not make.
TEST_F(FakeSysfs, ListsUsbAdaptersWithTheirDriversSortedByTtyName) {
    addTty("ttyUSB0", makeDevice("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0", "ftdi_sio"));
    addTty("ttyACM0", makeDevice("pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0", "cdc_acm"));
    // A USB hub found by its subsystem, not by its path.
    const fs::path hub = makeDevice("platform/soc/hub7");
    // Only the hub is marked, while the tty hangs on port1 below it, so the USB mark has to be
    // found on an ancestor of the tty's device.
    markUsb(hub);
    addTty("ttyXR0", makeDevice("platform/soc/hub7/port1", "xr_serial"));
    addTty("ttyS0", makeDevice("platform/serial8250", "serial8250"));
    addVirtualTty("tty0");
    addVirtualTty("ptmx");

    // The old entry must be gone afterwards: a successful listing replaces the contents and does
    // not append.
    std::vector<std::string> list{"stale"};
    ASSERT_TRUE(listUsbSerialPorts(classTty().string(), list));
    EXPECT_EQ(list, (std::vector<std::string>{"cdc_acm:/dev/ttyACM0", "ftdi_sio:/dev/ttyUSB0",
                                              "xr_serial:/dev/ttyXR0"}));
}

TEST_F(FakeSysfs, AUsbTtyWithoutADriverIsListedByItsPathAlone) {
    addTty("ttyUSB3", makeDevice("pci0000:00/usb2/2-1/2-1:1.0/ttyUSB3"));
    std::vector<std::string> list;
    ASSERT_TRUE(listUsbSerialPorts(classTty().string(), list));
    EXPECT_EQ(list, (std::vector<std::string>{"/dev/ttyUSB3"}));
}

TEST_F(FakeSysfs, NoAdapterGivesAnEmptyListAndTrue) {
    addTty("ttyS0", makeDevice("platform/serial8250", "serial8250"));
    std::vector<std::string> list{"stale"};
    ASSERT_TRUE(listUsbSerialPorts(classTty().string(), list));
    EXPECT_TRUE(list.empty());
}
#endif

// Needs no symbolic links, so it runs on Windows too. False with the old list kept tells an
// unreadable source from a system without adapters, which gives true and an empty list.
TEST_F(FakeSysfs, AMissingFolderGivesFalseAndLeavesTheListAlone) {
    std::vector<std::string> list{"kept"};
    EXPECT_FALSE(listUsbSerialPorts((root_ / "no/such/folder").string(), list));
    EXPECT_EQ(list, (std::vector<std::string>{"kept"}));
}

// Both lists hold 255 names, but Windows counts from 1 and POSIX from 0, hence COM255 and
// ttyUSB254 at the ends. COM10 at index 9 rules out text order, where it would follow COM1.
TEST(FallbackPortsTest, CoverEveryPortNumberInOrder) {
    const std::vector<std::string> windows = windowsFallbackPorts();
    ASSERT_EQ(windows.size(), 255u);
    EXPECT_EQ(windows.front(), "COM1");
    EXPECT_EQ(windows[9], "COM10");
    EXPECT_EQ(windows.back(), "COM255");

    const std::vector<std::string> posix = posixFallbackPorts();
    ASSERT_EQ(posix.size(), 255u);
    EXPECT_EQ(posix.front(), "/dev/ttyUSB0");
    EXPECT_EQ(posix.back(), "/dev/ttyUSB254");
}

}  // namespace
}  // namespace kaldra
