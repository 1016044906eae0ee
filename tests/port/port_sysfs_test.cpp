// The adapter's facts from a sysfs tree laid out in a scratch folder the
// way Linux lays it out: a USB-serial adapter named through a by-id link,
// a CDC ACM device without a latency timer, a terminal sysfs does not know,
// and IDs that lie above the root, which are never read.
#include "port/port_sysfs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/scratch.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A device the class/tty entry names, with its driver; the USB device's IDs
// go in `usb`, the folder that holds the device's own folder a step or two
// up.
void add_tty(const fs::path& sys, const std::string& name, const fs::path& device,
             const std::string& driver) {
    fs::create_directories(device);
    fs::create_directories(sys / "bus/usb/drivers" / driver);
    fs::create_directory_symlink(sys / "bus/usb/drivers" / driver, device / "driver");
    fs::create_directories(sys / "class/tty" / name);
    fs::create_directory_symlink(device, sys / "class/tty" / name / "device");
}

TEST(PortSysfs, AdaptersAsSysfsShowsThem) {
    testkit::ScratchFolder scratch("pixfetch-sysfs");
    const fs::path top = scratch.path();
    const fs::path sys = top / "sys";
    const fs::path dev = top / "dev";

    // An FTDI adapter: the port device below the interface, below the USB
    // device that holds the IDs; reached through a by-id link.
    const fs::path usb = sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2";
    write_file(usb / "idVendor", "0403\n");
    write_file(usb / "idProduct", "6001\n");
    add_tty(sys, "ttyUSB7", usb / "1-2:1.0/ttyUSB7", "ftdi_sio");
    write_file(usb / "1-2:1.0/ttyUSB7/latency_timer", "16\n");
    write_file(dev / "ttyUSB7", "");
    fs::create_directories(dev / "serial/by-id");
    fs::create_symlink(dev / "ttyUSB7", dev / "serial/by-id/usb-FTDI_Adapter-if00-port0");

    // A CDC ACM device: the interface is the tty's device; no latency timer.
    const fs::path acm = sys / "devices/pci0000:00/0000:00:14.0/usb1/1-3";
    write_file(acm / "idVendor", "2341\n");
    write_file(acm / "idProduct", "0043");
    add_tty(sys, "ttyACM3", acm / "1-3:1.0", "cdc_acm");
    write_file(dev / "ttyACM3", "");

    // A built-in port: a driver, no USB device below the root; IDs that
    // lie above the root are not its.
    write_file(top / "idVendor", "dead\n");
    write_file(top / "idProduct", "beef\n");
    add_tty(sys, "ttyS4", sys / "devices/platform/serial8250/tty/ttyS4", "serial8250");
    write_file(dev / "ttyS4", "");

    write_file(dev / "pts/5", "");

    struct Row {
        fs::path device;
        PortAdapter expected;
    };
    const Row rows[] = {
        {dev / "serial/by-id/usb-FTDI_Adapter-if00-port0",
         {"ftdi_sio", "0403", "6001", 16}},
        {dev / "ttyUSB7", {"ftdi_sio", "0403", "6001", 16}},
        {dev / "ttyACM3", {"cdc_acm", "2341", "0043", -1}},
        {dev / "ttyS4", {"serial8250", "", "", -1}},
        {dev / "pts/5", {"", "", "", -1}},
        {dev / "no-such-device", {"", "", "", -1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.device.string());
        PortAdapter adapter = {"x", "x", "x", 99};
        port_sysfs_adapter(sys.c_str(), row.device.c_str(), &adapter);
        EXPECT_STREQ(adapter.driver, row.expected.driver);
        EXPECT_STREQ(adapter.vendor, row.expected.vendor);
        EXPECT_STREQ(adapter.product, row.expected.product);
        EXPECT_EQ(adapter.latency_ms, row.expected.latency_ms);
    }
}

}  // namespace
