// The platform half of the choice of language and encoding, used only by
// text.cpp.
//
// text.cpp reads the locale variables and decides by the rules text.h
// states; a backend (text_posix.cpp or text_win32.cpp, picked by the build)
// asks the system what only the system knows.
//
//   text_os_interface_language  the user's interface language (a Windows
//                        language identifier), which the Windows rules ask
//                        for; POSIX systems have none and answer 0, and
//                        their rules never ask
//   text_os_encoding     the encoding the system sets for the run's output:
//                        on POSIX from the character type of the locale the
//                        environment names, once the C library has taken
//                        the character type (and nothing else) from it; on
//                        Windows from the console's output code page. False
//                        when the system cannot tell (the machine does not
//                        have that locale), and *encoding is left alone
#pragma once

#include "common/text.h"

unsigned text_os_interface_language();
bool text_os_encoding(TextEncoding* encoding);
