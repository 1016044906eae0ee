// Saving a picture, the platform half on Win32: the C runtime's _stat and
// _open, _commit, a replace-existing move, and the volume's longest
// component. Names are saved as given: links are the file system's own
// business here.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>

#include "app/save.h"
#include "app/save_os.h"

namespace {

constexpr int WRITE_ACCESS = 2;

// The root of a folder's volume.
char s_volume[APP_LOCAL_NAME_SIZE];

bool is_regular_mode(unsigned short mode) { return (mode & _S_IFMT) == _S_IFREG; }

}  // namespace

SaveTarget save_os_examine(const char* name) {
    struct _stat info {};
    if (_stat(name, &info) != 0) {
        return {SaveKind::absent, 0, 0, 0};
    }
    return {is_regular_mode(info.st_mode) ? SaveKind::plain_file : SaveKind::in_place, 0,
            0, 0};
}

bool save_os_may_write(const char* name) { return _access(name, WRITE_ACCESS) == 0; }

bool save_os_is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

long save_os_process_number() { return static_cast<long>(_getpid()); }

int save_os_create_exclusive(const char* name) {
    return _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

// A new file has what a new file gets; Windows keeps nothing of the old.
void save_os_keep_attributes(int fd, const SaveTarget& before) {
    (void)fd;
    (void)before;
}

std::FILE* save_os_stream(int fd) { return _fdopen(fd, "wb"); }

// Nothing among Windows' files waits to be opened (its named pipes, which
// live apart, fail at once without a server).
std::FILE* save_os_open_in_place(const char* name) { return std::fopen(name, "wb"); }

void save_os_close_descriptor(int fd) { _close(fd); }

bool save_os_sync(std::FILE* file) { return _commit(_fileno(file)) == 0; }

bool save_os_is_regular(std::FILE* file) {
    struct _stat info {};
    return _fstat(_fileno(file), &info) == 0 && is_regular_mode(info.st_mode);
}

bool save_os_cut_to_empty(std::FILE* file) { return _chsize_s(_fileno(file), 0) == 0; }

bool save_os_replace(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool save_os_replace_refused() { return GetLastError() == ERROR_ACCESS_DENIED; }

int save_os_read_link(const char* name, char* text, int size) {
    (void)name;
    (void)text;
    (void)size;
    return 0;
}

// Windows states the limit per volume.
long save_os_longest_name(const char* folder) {
    const DWORD attributes = GetFileAttributesA(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return -1;
    }
    DWORD longest = 0;
    if (GetVolumePathNameA(folder, s_volume, sizeof s_volume) == 0 ||
        GetVolumeInformationA(s_volume, nullptr, 0, nullptr, &longest, nullptr, nullptr,
                              0) == 0) {
        return 0;
    }
    return static_cast<long>(longest);
}

bool save_os_holds_bytes(const char* name) {
    struct _stat info {};
    return _stat(name, &info) == 0 && is_regular_mode(info.st_mode) && info.st_size > 0;
}
