// The Windows side of the serial code that runs without a COM port: the
// registry reading behind the port listing, and the device's failures.

#include "serial/win32_serial_device.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serial/port_listing.h"
#include "serial/serial_link.h"
#include "sim/virtual_clock.h"
#include "tests/support/test_folder.h"

namespace kaldra {

void PrintTo(const RegistryValue& value, std::ostream* out) {
    *out << '"' << value.name << "\" = \"" << value.data << '"';
}

namespace {

// A key of the test's own under HKEY_CURRENT_USER laid out as the SERIALCOMM
// map is, removed when the test ends.
class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, KEY_NAME, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(key_);
        RegDeleteKeyA(HKEY_CURRENT_USER, KEY_NAME);
    }

    void setString(const std::string& name, const std::string& data) {
        ASSERT_EQ(RegSetValueExA(key_, name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(data.c_str()),
                                 static_cast<DWORD>(data.size() + 1)),
                  ERROR_SUCCESS);
    }
    void setNumber(const std::string& name, DWORD number) {
        ASSERT_EQ(RegSetValueExA(key_, name.c_str(), 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&number), sizeof number),
                  ERROR_SUCCESS);
    }

    static constexpr const char* KEY_NAME = "Software\\Kaldra tests\\SERIALCOMM";
    HKEY key_ = nullptr;
};

// Windows gives the values in the order they were made, Wine sorted by
// name; made in name order, they come in that order from both.
TEST_F(RegistryKeyTest, StringValuesComeInTheRegistrysOrderAndOthersAreLeftOut) {
    setString("\\Device\\Serial0", "COM1");
    setString("\\Device\\VCP0", "COM5");
    setString("\\Device\\VCP1", std::string(300, 'C'));  // no port has such a name
    setString("\\Device\\VCP2", "COM12");
    setNumber("\\Device\\VCP3", 7);

    std::vector<RegistryValue> values;
    ASSERT_TRUE(readRegistryStrings(HKEY_CURRENT_USER, KEY_NAME, values));
    EXPECT_EQ(values, (std::vector<RegistryValue>{{"\\Device\\Serial0", "COM1"},
                                                  {"\\Device\\VCP0", "COM5"},
                                                  {"\\Device\\VCP2", "COM12"}}));
    EXPECT_EQ(entriesFromRegistry(values), (std::vector<std::string>{"VCP0:COM5", "VCP2:COM12"}));
}

TEST(RegistryStringsTest, AMissingKeyGivesFalseAndLeavesTheValuesAlone) {
    std::vector<RegistryValue> values = {{"kept", "COM1"}};
    EXPECT_FALSE(readRegistryStrings(HKEY_CURRENT_USER, "Software\\Kaldra tests\\none", values));
    EXPECT_EQ(values, (std::vector<RegistryValue>{{"kept", "COM1"}}));
}

TEST(Win32SerialDeviceTest, AnAbsentPortFailsAtOnceWithoutPausing) {
    sim::VirtualClock clock;
    Win32SerialDevice device;
    SerialLink link(device, clock);
    EXPECT_FALSE(link.openPort("COM249"));
    EXPECT_FALSE(link.openPort("VCP7:COM248"));
    EXPECT_FALSE(link.isOpen());
    EXPECT_TRUE(clock.pauses().empty());
    device.close();  // closing a closed device is harmless
    EXPECT_FALSE(device.isOpen());
}

TEST(Win32SerialDeviceTest, AFileOpensButIsNotAPort) {
    const std::filesystem::path folder = testing::freshTestFolder("kaldra-win32-device");
    const std::string file = (folder / "not-a-port").string();
    std::ofstream(file) << "x";
    {
        Win32SerialDevice device;
        ASSERT_TRUE(device.open(file));
        EXPECT_FALSE(device.configureLine());
        // Left open for the caller to close, as after any failed configuration.
        EXPECT_TRUE(device.isOpen());
        device.close();
        EXPECT_FALSE(device.isOpen());
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kaldra
