// A serial device's adapter as sysfs shows it, and on Linux the port's
// port_os_adapter; see port_sysfs.h. Fixed buffers only; a name or fact too
// long for them is left out.
#include "port/port_sysfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port/port_os.h"

namespace {

#ifdef PATH_MAX
constexpr int PATH_SIZE = PATH_MAX;
#else
constexpr int PATH_SIZE = 4096;
#endif

// USB devices sit a few folders above the terminal's device (interface,
// then device); a bound keeps a strange tree from being walked far.
constexpr int MOST_FOLDERS_UP = 8;
constexpr int DECIMAL = 10;

// Where Linux shows its devices.
constexpr char SYSFS_ROOT[] = "/sys";

char s_path[PATH_SIZE];
char s_device_folder[PATH_SIZE];
char s_resolved[PATH_SIZE];

// The last part of a path.
const char* last_part(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Copies text into a fact, or nothing when it does not fit.
void set_fact(char* fact, const char* text) {
    if (std::strlen(text) < PORT_FACT_SIZE) {
        std::strcpy(fact, text);
    }
}

// The first line of a small file, without its line end, into `out`; false
// when it cannot be read or is empty.
bool read_first_line(const char* path, char* out) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const ssize_t got = read(fd, out, PORT_FACT_SIZE - 1);
    close(fd);
    if (got <= 0) {
        return false;
    }
    out[got] = '\0';
    out[std::strcspn(out, "\r\n")] = '\0';
    return out[0] != '\0';
}

bool join(char* out, const char* folder, const char* name) {
    const int length = std::snprintf(out, PATH_SIZE, "%s/%s", folder, name);
    return length > 0 && length < PATH_SIZE;
}

}  // namespace

void port_sysfs_adapter(const char* root, const char* device, PortAdapter* adapter) {
    *adapter = {"", "", "", -1};
    if (realpath(device, s_resolved) == nullptr) {
        return;
    }
    const int length = std::snprintf(s_path, sizeof s_path, "%s/class/tty/%s/device",
                                     root, last_part(s_resolved));
    if (length <= 0 || length >= PATH_SIZE ||
        realpath(s_path, s_device_folder) == nullptr) {
        return;
    }

    char fact[PORT_FACT_SIZE];
    if (join(s_path, s_device_folder, "driver") &&
        realpath(s_path, s_resolved) != nullptr) {
        set_fact(adapter->driver, last_part(s_resolved));
    }
    if (join(s_path, s_device_folder, "latency_timer") && read_first_line(s_path, fact)) {
        char* end = nullptr;
        const long ms = std::strtol(fact, &end, DECIMAL);
        if (end != fact && *end == '\0' && ms >= 0 && ms <= INT_MAX) {
            adapter->latency_ms = static_cast<int>(ms);
        }
    }

    // The folders above the device, within root, for the USB device's IDs.
    if (realpath(root, s_resolved) == nullptr) {
        return;
    }
    const std::size_t root_length = std::strlen(s_resolved);
    if (std::strncmp(s_device_folder, s_resolved, root_length) != 0) {
        return;
    }
    char product[PORT_FACT_SIZE];
    for (int up = 0; up <= MOST_FOLDERS_UP; ++up) {
        if (join(s_path, s_device_folder, "idVendor") && read_first_line(s_path, fact) &&
            join(s_path, s_device_folder, "idProduct") &&
            read_first_line(s_path, product)) {
            set_fact(adapter->vendor, fact);
            set_fact(adapter->product, product);
            return;
        }
        char* slash = std::strrchr(s_device_folder, '/');
        if (slash == nullptr ||
            static_cast<std::size_t>(slash - s_device_folder) <= root_length) {
            return;
        }
        *slash = '\0';
    }
}

void port_os_adapter(const char* device, PortAdapter* adapter) {
    port_sysfs_adapter(SYSFS_ROOT, device, adapter);
}
