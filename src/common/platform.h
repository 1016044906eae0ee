// Which system's rules a decision follows. A few things the tool decides by
// the rules of the system it runs on: which camera names a folder can store
// as files, and what chooses the language when no locale variable does.
// Each such routine takes the rules as an argument, so that tests on either
// system can ask for both; the tool passes PLATFORM_RULES.
//
//   PlatformRules   the rules of POSIX systems or of Windows
//   PLATFORM_RULES  the rules of the system this build is for
#pragma once

enum PlatformRules { RULES_POSIX, RULES_WINDOWS };

#ifdef _WIN32
constexpr PlatformRules PLATFORM_RULES = RULES_WINDOWS;
#else
constexpr PlatformRules PLATFORM_RULES = RULES_POSIX;
#endif
