// The trace's platform half on Win32: a file handle, its volume and file
// index, and the performance counter.
#include <windows.h>

#include <cstring>

#include "common/trace_os.h"

namespace {

constexpr long long US_PER_SECOND = 1000000;

HANDLE s_out = INVALID_HANDLE_VALUE;
bool s_own_file = false;
LARGE_INTEGER s_frequency{};
LARGE_INTEGER s_start{};
// The file the trace is, when it is a file on a disk.
bool s_known_file = false;
BY_HANDLE_FILE_INFORMATION s_file{};

// A name as the system resolves it, to see whether it is a device.
char s_full_name[MAX_PATH * 2];
constexpr char DEVICE_PREFIX[] = "\\\\.\\";  // \\.\COM1, \\.\NUL

// Only a file on a disk has a volume and an index to compare; a pipe's
// handle has none.
void note_file() {
    s_known_file = GetFileType(s_out) == FILE_TYPE_DISK &&
                   GetFileInformationByHandle(s_out, &s_file);
}

}  // namespace

bool trace_os_open(const char* path) {
    if (path[0] == '\0') {
        s_out = GetStdHandle(STD_ERROR_HANDLE);
        s_own_file = false;
    } else {
        // A named pipe without a reader fails at once: CreateFile never waits.
        s_out = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        s_own_file = true;
    }
    if (s_out == INVALID_HANDLE_VALUE || s_out == nullptr) {
        s_out = INVALID_HANDLE_VALUE;
        return false;
    }
    note_file();
    return true;
}

bool trace_os_is_open() { return s_out != INVALID_HANDLE_VALUE; }

int trace_os_write(const char* bytes, int count) {
    DWORD took = 0;
    if (WriteFile(s_out, bytes, static_cast<DWORD>(count), &took, nullptr) == 0 ||
        took == 0) {
        return -1;
    }
    return static_cast<int>(took);
}

bool trace_os_close() {
    const bool closed = !s_own_file || CloseHandle(s_out) != 0;
    s_out = INVALID_HANDLE_VALUE;
    s_known_file = false;
    return closed;
}

// A name that the system turns into a device (COM1, NUL, con.txt) is never
// opened here: opening a serial port, even to ask, may move its lines.
bool trace_os_is_file(const char* name) {
    if (!s_known_file) {
        return false;
    }
    const DWORD length = GetFullPathNameA(name, sizeof s_full_name, s_full_name, nullptr);
    if (length == 0 || length >= sizeof s_full_name ||
        std::strncmp(s_full_name, DEVICE_PREFIX, sizeof DEVICE_PREFIX - 1) == 0) {
        return false;
    }
    const HANDLE other = CreateFileA(
        s_full_name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool same = GetFileType(other) == FILE_TYPE_DISK &&
                      GetFileInformationByHandle(other, &info) &&
                      info.dwVolumeSerialNumber == s_file.dwVolumeSerialNumber &&
                      info.nFileIndexHigh == s_file.nFileIndexHigh &&
                      info.nFileIndexLow == s_file.nFileIndexLow;
    CloseHandle(other);
    return same;
}

void trace_os_start_clock() {
    QueryPerformanceFrequency(&s_frequency);
    QueryPerformanceCounter(&s_start);
}

long long trace_os_elapsed_us() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const long long ticks = now.QuadPart - s_start.QuadPart;
    return ticks / s_frequency.QuadPart * US_PER_SECOND +
           ticks % s_frequency.QuadPart * US_PER_SECOND / s_frequency.QuadPart;
}
