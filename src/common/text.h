// Every text the tool prints, in the two encodings it can print them in.
//
// The texts are printf formats held twice: as Shift_JIS (code page 932)
// bytes, the tool's native form, and as UTF-8 for terminals whose locale
// uses UTF-8. text_init picks one form from the locale for the whole run;
// any locale other than a UTF-8 one, "C" included, gets Shift_JIS. All output
// goes to standard output. When standard output is a terminal each print is
// flushed as it returns (so progress dots show one by one); redirected
// output stays buffered until the process ends.
//
//   text_init      choose the encoding from the locale and the flushing from
//                  standard output; call once at the start of a run
//   text_set_encoding  choose the encoding directly (tests)
//   text_format    the format of one text in one encoding
//   text_print     print one text with its arguments in the chosen encoding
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
    TEXT_COUNT
};

enum TextEncoding { TEXT_SHIFT_JIS, TEXT_UTF8 };

void text_init();
void text_set_encoding(TextEncoding encoding);
const char* text_format(TextId id, TextEncoding encoding);
// The text is named by an int holding a TextId: the parameter before "..."
// may not be of a type that undergoes promotion, as an enum does.
int text_print(int id, ...);
