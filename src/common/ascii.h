// Text comparison that folds only the letters A to Z, whatever the locale:
// the command words and the ".PMP" ending are matched this way.
//
//   ascii_fold       a lower-case letter a-z as upper case, any other byte as is
//   ascii_same_text  whole texts equal, ignoring the case of A-Z only
#pragma once

inline char ascii_fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool ascii_same_text(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (ascii_fold(*a) != ascii_fold(*b)) {
            return false;
        }
    }
    return *a == *b;
}
