// Every text the tool prints, in each language and encoding it prints them in.
//
// Each text is one entry of one table: a short stable name (lower case and
// hyphens, for a record of what the run printed), its role, and three forms
// of one printf format: Japanese as Shift_JIS (code page 932) bytes, the
// tool's native form; Japanese as UTF-8; and English, which is ASCII and so
// the same bytes in both encodings. The three forms take the same arguments
// in the same order. A text's role is one of: a message (the texts README
// and the manual page list), the usage text, or a piece of a listing or of
// a transfer's progress (a name of a listing, a dot, a line end, the head
// line).
//
// All output goes to standard output, and each print reaches it as it
// returns, whether it is a terminal (progress dots show one by one), a pipe
// or a file (a log read as the run goes, and kept whole when a signal ends
// the run). A notice (the device has gone) may be held to be printed once,
// on a line of its own, right before the next text that is not a piece:
// after the line end of a row of dots, before the message about the picture
// or the walk it broke.
//
// text_init chooses for the whole run:
// - the language, from the locale variables as localised command-line tools
//   read them (text_language_for). POSIX: when LANGUAGE is set and not empty
//   and the message locale is neither C nor POSIX (nor C.<codeset>), the
//   first of its ":"-separated entries that begins with "ja" or "en" decides;
//   otherwise the message locale itself, the first non-empty value of LC_ALL,
//   LC_MESSAGES and LANG, judged by its name whether or not the machine has
//   it: Japanese when there is none, for C, POSIX, C.<codeset> and names that
//   begin with "ja", English for every other name. Windows: the same when
//   LC_ALL, LC_MESSAGES or LANG is set and not empty; otherwise the user's
//   interface language, Japanese when its primary language is Japanese and
//   English otherwise (LANGUAGE alone decides nothing on either system).
// - the encoding, from the character type alone: UTF-8 under a locale whose
//   codeset is UTF-8, Shift_JIS under every other, "C" included; a locale
//   the machine does not have is judged by its name's codeset part, UTF-8 or
//   utf8 in any case (text_encoding_for_name). On Windows the console's
//   output code page decides: 65001 gives UTF-8.
//
//   text_init          choose the language and the encoding; call once at
//                      the start of a run
//   text_language_for  the language that locale variables ask for under the
//                      POSIX or the Windows rules (common/platform.h); the
//                      Windows rules ask the interface-language function
//                      when no variable decides
//   text_encoding_for_name  the encoding a locale name asks for, judged by
//                      its codeset part alone (for a locale not installed)
//   text_set_language  choose the language directly (tests)
//   text_set_encoding  choose the encoding directly (tests)
//   text_language, text_encoding  the language and the encoding chosen
//   text_format        the format of one text in one encoding and language
//   text_name          the stable name of one text
//   text_is_message    whether a text is one of the messages
//   text_chosen        one text as the run prints it, to print as an argument
//   text_print         print one text with its arguments as the run prints it;
//                      a held notice first when the text is not a piece
//   text_hold_notice   hold a text with one %s argument (living for the run)
//                      as the notice, to be printed once
//   text_release_notice  print the held notice now, if one is waiting
//
// Every print, a held notice's too, is also a print line of the trace when
// one is written (common/trace.h): the text's name and the bytes printed.
//
// Results: text_print returns what vprintf returns; nothing here fails.
#pragma once

#include "common/platform.h"

enum TextId {
    TEXT_USAGE,              // the usage text, no arguments
    TEXT_PORT_OPEN_ERROR,    // the port cannot be opened
    TEXT_UNKNOWN_CODE,       // %02x: an odd control code of no meaning
    TEXT_CD_ERROR,           // %d: the change-directory exchange failed
    TEXT_LIST_FIRST,         // %s: first name of a listing, after a blank line
    TEXT_LIST_NEXT,          // %s: every further name
    TEXT_LINE_END,           // a line end (listing end, end of the dots)
    TEXT_DOT,                // one progress dot, one per data block
    TEXT_HEAD,               // %ld: the picture header length in jpeg mode
    TEXT_NAME_SKIPPED,       // %s: a camera name that would leave the folder
    TEXT_PICTURE_TOO_LARGE,  // %d: a camera file beyond the picture buffer
    TEXT_NAME_TOO_LONG,      // %s: a local name beyond the name buffer
    TEXT_FILE_ERROR,         // %s: the local file could not be written
    TEXT_OPEN_FAILED,        // %s: the camera file could not be opened
    TEXT_READ_FAILED,        // %s: the camera file could not be received
    TEXT_NOT_SAVED,          // %d: pictures of a getall that were not saved
    TEXT_NO_ANSWER,          // the camera did not answer the connect request
    TEXT_ALREADY_SAVED,      // %s: a local file that is there already (-N)
    TEXT_PORT_DEVICE,        // %s %s: the device that did not open, and why
    TEXT_REASON_MISSING,     // the device does not exist
    TEXT_REASON_PERMISSION,  // the user may not open the device
    TEXT_REASON_BUSY,        // another program holds the device
    TEXT_REASON_NOT_SERIAL,  // the device refused the line settings
    TEXT_WALK_BROKEN,        // a directory walk ended by a failed request
    TEXT_DEVICE_GONE,        // %s: the device of the port has gone
    TEXT_TRACE_FAILED,       // %s: the trace file could not be created
    TEXT_CHECK_DEVICE,       // %s: check, the device it opened
    TEXT_CHECK_DRIVER,       // %s: check, the device's driver
    TEXT_CHECK_USB_ID,       // %s %s: check, the adapter's USB vendor and product
    TEXT_CHECK_LATENCY,      // %d: check, the adapter's latency timer in ms
    TEXT_CHECK_ANSWERS,      // %d: check, the camera answered at this baud rate
    TEXT_CHECK_SILENT,       // %d: check, no answer at this baud rate
    TEXT_CHECK_FOUND,        // %d %d: check, the speed that answered, the pictures
    TEXT_CHECK_USE_SPEED,    // %d: check, the -B switch of the speed that answered
    TEXT_CHECK_NONE,         // check, no speed answered
    TEXT_CHECK_SPEED,        // %d: check, the speed that answered, the directory unread
    TEXT_TRACE_INCOMPLETE,   // %s: the trace file stopped short of the run's end
    TEXT_EXISTING_DIFFERS,   // %s: a local file there (-N) that is not the picture
    TEXT_COUNT
};

enum TextEncoding { TEXT_SHIFT_JIS, TEXT_UTF8 };
enum TextLanguage { TEXT_JAPANESE, TEXT_ENGLISH };

// The values of the variables that choose the language; nullptr when unset.
struct LanguageVariables {
    const char* language;     // LANGUAGE: languages in order, ":" between
    const char* lc_all;       // LC_ALL
    const char* lc_messages;  // LC_MESSAGES
    const char* lang;         // LANG
};

// The user's interface language as a Windows language identifier: the
// primary language in its low ten bits (0x11 Japanese). Only the Windows
// rules call it; the POSIX rules take nullptr.
using InterfaceLanguage = unsigned (*)();

void text_init();
TextLanguage text_language_for(const LanguageVariables& variables, PlatformRules rules,
                               InterfaceLanguage interface_language);
TextEncoding text_encoding_for_name(const char* locale_name);
void text_set_language(TextLanguage language);
void text_set_encoding(TextEncoding encoding);
TextLanguage text_language();
TextEncoding text_encoding();
const char* text_format(TextId id, TextEncoding encoding,
                        TextLanguage language = TEXT_JAPANESE);
const char* text_name(TextId id);
bool text_is_message(TextId id);
const char* text_chosen(TextId id);
// The text is named by an int holding a TextId: the parameter before "..."
// may not be of a type that undergoes promotion, as an enum does.
int text_print(int id, ...);
void text_hold_notice(TextId id, const char* argument);
void text_release_notice();
