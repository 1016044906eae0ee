// Every text the tool prints, in the two encodings it can print them in.
//
// The texts are printf formats held twice: as Shift_JIS (code page 932)
// bytes, the tool's native form, and as UTF-8 for terminals whose locale
// uses UTF-8. text_init picks one form from the locale for the whole run;
// any locale other than a UTF-8 one, "C" included, gets Shift_JIS. A locale
// that is named but not installed on the machine is judged by its name: a
// codeset part of UTF-8 or utf8 (any case) gives UTF-8. All output
// goes to standard output, and each print reaches it as it returns, whether
// it is a terminal (progress dots show one by one), a pipe or a file (a
// log read as the run goes, and kept whole when a signal ends the run).
// A notice (the device has gone) may be held to be printed once, on a line
// of its own, right before the next message: after the line end of a row of
// dots, before the message about the picture or the walk it broke.
//
//   text_init      choose the encoding from the locale and the flushing from
//                  standard output; call once at the start of a run
//   text_set_encoding  choose the encoding directly (tests)
//   text_encoding_for_name  the encoding a locale name asks for, judged by
//                  its codeset part alone (for a locale not installed)
//   text_format    the format of one text in one encoding
//   text_chosen    one text in the chosen encoding, to print as an argument
//   text_print     print one text with its arguments in the chosen encoding;
//                  a held notice first when the text is a message (not a
//                  name of a listing, a dot, a line end or the head line)
//   text_hold_notice  hold a text with one %s argument (living for the run)
//                  as the notice, to be printed once
//   text_release_notice  print the held notice now, if one is waiting
//
// Results: text_print returns what vprintf returns; nothing here fails.
#pragma once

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
    TEXT_COUNT
};

enum TextEncoding { TEXT_SHIFT_JIS, TEXT_UTF8 };

void text_init();
void text_set_encoding(TextEncoding encoding);
TextEncoding text_encoding_for_name(const char* locale_name);
const char* text_format(TextId id, TextEncoding encoding);
const char* text_chosen(TextId id);
// The text is named by an int holding a TextId: the parameter before "..."
// may not be of a type that undergoes promotion, as an enum does.
int text_print(int id, ...);
void text_hold_notice(TextId id, const char* argument);
void text_release_notice();
