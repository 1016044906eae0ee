// The adapter's facts where the tool reads none of them (every system but
// Linux, whose are port_sysfs.cpp's): port_os_adapter (port_os.h) shows
// nothing, and the trace has no adapter line.
#include "port/port_os.h"

void port_os_adapter(const char* device, PortAdapter* adapter) {
    (void)device;
    *adapter = {"", "", "", -1};
}
