// Every text the tool prints, in the two encodings it can print them in.
//
// The texts are printf formats held twice: as Shift_JIS (code page 932)
// bytes, the tool's native form, and as UTF-8 for terminals whose locale
// uses UTF-8. text_init picks one form from the locale for the whole run;
// any locale other than a UTF-8 one, "C" included, gets Shift_JIS. A locale
// that is named but not installed on the machine is judged by its name: a
// codeset part of UTF-8 or utf8 (any case) gives UTF-8. All output
// goes to standard output. When standard output is a terminal each print is
// flushed as it returns (so progress dots show one by one); redirected
// output stays buffered until the process ends.
//
//   text_init      choose the encoding from the locale and the flushing from
//                  standard output; call once at the start of a run
//   text_set_encoding  choose the encoding directly (tests)
//   text_encoding_for_name  the encoding a locale name asks for, judged by
//                  its codeset part alone (for a locale not installed)
//   text_encoding  the encoding chosen
//   text_format    the format of one text in one encoding
//   text_name      a text's short stable name (lower case with hyphens),
//                  as the trace names what was printed
//   text_chosen    one text in the chosen encoding, to print as an argument
//   text_print     print one text with its arguments in the chosen encoding
//
// Every print is also a print line of the trace when one is written
// (common/trace.h).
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
    TEXT_TRACE_FAILED,       // %s: the trace file could not be created
    TEXT_CHECK_DEVICE,       // %s: check, the device it opened
    TEXT_CHECK_DRIVER,       // %s: check, the device's driver
    TEXT_CHECK_USB_ID,       // %s %s: check, the adapter's USB vendor and product
    TEXT_CHECK_LATENCY,      // %d: check, the adapter's latency timer in ms
    TEXT_CHECK_ANSWERS,      // %d: check, the camera answered at this baud rate
    TEXT_CHECK_SILENT,       // %d: check, no answer at this baud rate
    TEXT_CHECK_FOUND,        // %d %d: check, the speed that answered, the entries
    TEXT_CHECK_USE_SPEED,    // %d: check, the -B switch of the speed that answered
    TEXT_CHECK_NONE,         // check, no speed answered
    TEXT_COUNT
};

enum TextEncoding { TEXT_SHIFT_JIS, TEXT_UTF8 };

void text_init();
void text_set_encoding(TextEncoding encoding);
TextEncoding text_encoding_for_name(const char* locale_name);
TextEncoding text_encoding();
const char* text_format(TextId id, TextEncoding encoding);
const char* text_name(TextId id);
const char* text_chosen(TextId id);
// The text is named by an int holding a TextId: the parameter before "..."
// may not be of a type that undergoes promotion, as an enum does.
int text_print(int id, ...);
