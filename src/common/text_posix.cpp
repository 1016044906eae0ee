// The choice of language and encoding, the platform half on POSIX: the
// character type's codeset, by setlocale and nl_langinfo.
#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "common/text_os.h"

namespace {

constexpr char UTF8_CODESET_NAME[] = "UTF-8";  // as nl_langinfo names it

}  // namespace

unsigned text_os_interface_language() { return 0; }

// Numbers and messages of the C library keep the "C" locale.
bool text_os_encoding(TextEncoding* encoding) {
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        return false;
    }
    *encoding = std::strcmp(nl_langinfo(CODESET), UTF8_CODESET_NAME) == 0
                    ? TEXT_UTF8
                    : TEXT_SHIFT_JIS;
    return true;
}
