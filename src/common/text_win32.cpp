// The choice of language and encoding, the platform half on Win32: the
// user's interface language and the console's output code page.
#include <windows.h>

#include "common/text_os.h"

namespace {

constexpr unsigned CODE_PAGE_UTF8 = 65001;

}  // namespace

unsigned text_os_interface_language() { return GetUserDefaultUILanguage(); }

bool text_os_encoding(TextEncoding* encoding) {
    *encoding = GetConsoleOutputCP() == CODE_PAGE_UTF8 ? TEXT_UTF8 : TEXT_SHIFT_JIS;
    return true;
}
