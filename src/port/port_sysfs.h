// What Linux's sysfs shows of a serial device's adapter: the kernel driver,
// the vendor and product IDs of the USB device it belongs to, and the
// latency timer where the driver shows one (FTDI adapters).
//
// The device's path is resolved (a /dev/serial/by-id link, say) to its
// terminal's name; <root>/class/tty/<name>/device is the device its driver
// serves: the "driver" link there names the driver, "latency_timer" holds
// the timer in milliseconds, and the first folder above it that holds
// idVendor and idProduct is the USB device. Nothing above <root> is read.
// Built on Linux alone, where it is also the port's port_os_adapter
// (port_os.h), with root "/sys"; tests give a folder of their own. Other
// systems have port_no_adapter.cpp in its place.
//
//   port_sysfs_adapter  fill a PortAdapter from the sysfs at root; what it
//                       does not show stays empty (-1 for the timer)
#pragma once

#include "port/port.h"

void port_sysfs_adapter(const char* root, const char* device, PortAdapter* adapter);
