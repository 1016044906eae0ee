// Every text the tool prints: one table, one entry per text with its name,
// its role and its three forms. The Shift_JIS form holds the UTF-8 form's
// Japanese as code page 932 bytes (a test converts one into the other and
// compares), and every form takes the same printf conversions in the same
// order (a test compares them too).
//
// A new text: a TextId before TEXT_COUNT, its entry at the same place in
// TEXTS, and its rows in the messages tables of README.md and
// docs/pixfetch.1 when it is a message (a test reads both tables).
#include "common/text.h"

#include "common/ascii.h"
#include "common/text_os.h"
#include "common/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace {

// Messages are the texts README and the manual page list. Pieces make up a
// listing and a transfer's progress; a held notice waits for the next text
// that is not one.
enum TextRole { ROLE_MESSAGE, ROLE_USAGE, ROLE_PIECE };

struct TextEntry {
    TextId id;         // its place in the table, checked below
    const char* name;  // lower case and hyphens; never changes
    TextRole role;
    const char* shift_jis;  // Japanese, code page 932
    const char* utf8;       // Japanese, UTF-8
    const char* english;    // ASCII: the same in both encodings
};

constexpr TextEntry TEXTS[] = {
    {TEXT_USAGE, "usage", ROLE_USAGE,
     "=== PixFetch Version 1.00 === ZEPH\n"
     "Usage: pixfetch [switch] command option\n"
     "  command and option\n"
     "  \tdir [directory name]\n"
     "  \tget camera_filename [computer_filename]\n"
     "  \tgetall\n"
     "  \tcheck\n"
     "  switch\n"
     "  \t-J  : jpeg save mode\t(\203w\203b\203_\216\346\202\350\217\234\202\253)\n"
     "  \t-N  : \203t\203@\203C\203\213\202\252\212\371\202\311\202\240\202\351"
     "\211\346\221\234\202\315\224\362\202\316\202\267\n"
     "  \t-Pn : \222\312\220M\203|\201[\203g\t(1:COM1, 2:COM2 ...)\tdefault:1 \n"
     "  \t-P<device> : \203V\203\212\203A\203\213\203f\203o\203C\203X\202\360\222\274"
     "\220\332\216w\222\350\t(\227\341: -P/dev/ttyUSB0)\n"
     "  \t-Bm : \222\312\220M\221\254\223x\t(1:9600, 2:19200, 3:38400)\tdefault:3\n"
     "  \t-T<file> : \216\300\215s\202\314\213L\230^ (\203g\203\214\201[\203X) \202\360 "
     "<file> \202\311\217\221\202\255\n"
     "\n",
     "=== PixFetch Version 1.00 === ZEPH\n"
     "Usage: pixfetch [switch] command option\n"
     "  command and option\n"
     "  \tdir [directory name]\n"
     "  \tget camera_filename [computer_filename]\n"
     "  \tgetall\n"
     "  \tcheck\n"
     "  switch\n"
     "  \t-J  : jpeg save mode\t(ヘッダ取り除き)\n"
     "  \t-N  : ファイルが既にある画像は飛ばす\n"
     "  \t-Pn : 通信ポート\t(1:COM1, 2:COM2 ...)\tdefault:1 \n"
     "  \t-P<device> : シリアルデバイスを直接指定\t(例: -P/dev/ttyUSB0)\n"
     "  \t-Bm : 通信速度\t(1:9600, 2:19200, 3:38400)\tdefault:3\n"
     "  \t-T<file> : 実行の記録 (トレース) を <file> に書く\n"
     "\n",
     "=== PixFetch Version 1.00 === ZEPH\n"
     "Usage: pixfetch [switch] command option\n"
     "  command and option\n"
     "  \tdir [directory name]\n"
     "  \tget camera_filename [computer_filename]\n"
     "  \tgetall\n"
     "  \tcheck\n"
     "  switch\n"
     "  \t-J  : jpeg save mode\t(picture header removed)\n"
     "  \t-N  : skip pictures whose file is there already\n"
     "  \t-Pn : serial port\t(1:COM1, 2:COM2 ...)\tdefault:1\n"
     "  \t-P<device> : the serial device itself\t(e.g. -P/dev/ttyUSB0)\n"
     "  \t-Bm : line speed\t(1:9600, 2:19200, 3:38400)\tdefault:3\n"
     "  \t-T<file> : write a trace of the run to <file>\n"
     "\n"},
    {TEXT_PORT_OPEN_ERROR, "port-open-error", ROLE_MESSAGE,
     "\203|\201[\203g\203I\201[\203v\203\223\203G\203\211\201[\202\305\202\267\201B\n",
     "ポートオープンエラーです。\n", "Cannot open the serial port.\n"},
    {TEXT_UNKNOWN_CODE, "unknown-code", ROLE_MESSAGE,
     "\226\242\222m\202\314\203G\203\211\201[\203R\201[\203h\202\305\202\267 [%02x]\n"
     "\203J\203\201\203\211\202\360\203\212\203Z\203b\203g\202\265\202\304"
     "\202\255\202\276\202\263\202\242\201B\n",
     "未知のエラーコードです [%02x]\n"
     "カメラをリセットしてください。\n",
     "Unknown error code [%02x]\n"
     "Reset the camera.\n"},
    {TEXT_CD_ERROR, "cd-failed", ROLE_MESSAGE,
     "cd\203R\203}\203\223\203h\202\305\203G\203\211\201[: rc = [%d]\n",
     "cdコマンドでエラー: rc = [%d]\n", "cd command failed: rc = [%d]\n"},
    {TEXT_LIST_FIRST, "list-first", ROLE_PIECE,
     "\n"
     "%s\n",
     "\n"
     "%s\n",
     "\n"
     "%s\n"},
    {TEXT_LIST_NEXT, "list-next", ROLE_PIECE, "%s\n", "%s\n", "%s\n"},
    {TEXT_LINE_END, "line-end", ROLE_PIECE, "\n", "\n", "\n"},
    {TEXT_DOT, "dot", ROLE_PIECE, ".", ".", "."},
    {TEXT_HEAD, "head", ROLE_PIECE, "head = %ld\n", "head = %ld\n", "head = %ld\n"},
    {TEXT_NAME_SKIPPED, "name-leaves-folder", ROLE_MESSAGE,
     "%s "
     "\202\315\203t\203H\203\213\203_"
     "\202\314\212O\202\360\216w\202\267\226\274\221O\202\310\202\314\202\305\225\333\221"
     "\266\202\265\202\334\202\271\202\361\201B\n",
     "%s はフォルダの外を指す名前なので保存しません。\n",
     "%s names a place outside this folder: not saved.\n"},
    {TEXT_PICTURE_TOO_LARGE, "picture-too-large", ROLE_MESSAGE,
     "\211\346\221\234\202\252\221\345\202\253\202\267\202\254\202\334\202\267 "
     "(\215\305\221\345 %d \203o\203C\203g)\201B\n",
     "画像が大きすぎます (最大 %d バイト)。\n",
     "The picture is too large (at most %d bytes).\n"},
    {TEXT_NAME_TOO_LONG, "name-too-long", ROLE_MESSAGE,
     "\203t\203@\203C\203\213\226\274\202\252\222\267\202\267\202\254\202\334\202\267: "
     "%s\n",
     "ファイル名が長すぎます: %s\n", "File name too long: %s\n"},
    {TEXT_FILE_ERROR, "file-not-written", ROLE_MESSAGE,
     "\203t\203@\203C\203\213 %s "
     "\202\311\217\221\202\253\215\236\202\337\202\334\202\271\202\361\202\305\202\265"
     "\202\275\201B\n",
     "ファイル %s に書き込めませんでした。\n", "Could not write the file %s.\n"},
    {TEXT_OPEN_FAILED, "open-failed", ROLE_MESSAGE,
     "%s \202\360\212J\202\257\202\334\202\271\202\361\202\305\202\265\202\275\201B\n",
     "%s を開けませんでした。\n", "Could not open %s.\n"},
    {TEXT_READ_FAILED, "read-failed", ROLE_MESSAGE,
     "%s \202\360\216\363\220M\202\305\202\253\202\334\202\271\202\361\202\305\202"
     "\265\202\275\201B\n",
     "%s を受信できませんでした。\n", "Could not receive %s.\n"},
    {TEXT_NOT_SAVED, "getall-summary", ROLE_MESSAGE,
     "%d \226\207\202\314\211\346\221\234\202\360\225\333\221\266\202\305\202\253\202"
     "\334\202\271\202\361\202\305\202\265\202\275\201B\n",
     "%d 枚の画像を保存できませんでした。\n", "Pictures not saved: %d\n"},
    {TEXT_NO_ANSWER, "no-answer", ROLE_MESSAGE,
     "\203J\203\201\203\211\202\251\202\347\211\236\223\232\202\252\202\240\202\350"
     "\202\334\202\271\202\361\201B\203P\201[\203u\203\213\201A\223d\214\271\201A\222"
     "\312\220M\221\254\223x\202\360\212m\202\251\202\337\202\304\202\255\202\276\202"
     "\263\202\242\201B\n",
     "カメラから応答がありません。ケーブル、電源、通信速度を確かめてください。\n",
     "The camera does not answer. Check the cable, the power and the line speed.\n"},
    {TEXT_ALREADY_SAVED, "skip-existing", ROLE_MESSAGE,
     "%s \202\315\202\340\202\244\202\240\202\351\202\314\202\305\224\362\202\316\202"
     "\265\202\334\202\267\201B\n",
     "%s はもうあるので飛ばします。\n", "%s is there already: skipped.\n"},
    {TEXT_PORT_DEVICE, "port-open-reason", ROLE_MESSAGE, "\203f\203o\203C\203X %s: %s\n",
     "デバイス %s: %s\n", "Device %s: %s\n"},
    {TEXT_REASON_MISSING, "reason-missing", ROLE_MESSAGE,
     "\214\251\202\302\202\251\202\350\202\334\202\271\202\361", "見つかりません",
     "not found"},
    {TEXT_REASON_PERMISSION, "reason-permission", ROLE_MESSAGE,
     "\212J\202\255\214\240\214\300\202\252\202\240\202\350\202\334\202\271\202\361 "
     "(dialout \203O\203\213\201[\203v\202\311\223\374\202\301\202\304\202\242\202\351"
     "\202\251\212m\202\251\202\337\202\304\202\255\202\276\202\263\202\242)",
     "開く権限がありません (dialout グループに入っているか確かめてください)",
     "no permission to open it (check that you are in the dialout group)"},
    {TEXT_REASON_BUSY, "reason-busy", ROLE_MESSAGE,
     "\202\331\202\251\202\314\203v\203\215\203O\203\211\203\200\202\252\216g\202\301"
     "\202\304\202\242\202\334\202\267",
     "ほかのプログラムが使っています", "in use by another program"},
    {TEXT_REASON_NOT_SERIAL, "reason-not-serial", ROLE_MESSAGE,
     "\203V\203\212\203A\203\213\203|\201[\203g\202\305\202\315\202\240\202\350\202"
     "\334\202\271\202\361",
     "シリアルポートではありません", "not a serial port"},
    {TEXT_WALK_BROKEN, "walk-broke-off", ROLE_MESSAGE,
     "\203f\203B\203\214\203N\203g\203\212\202\360\215\305\214\343\202\334\202\305\223"
     "\307\202\337\202\334\202\271\202\361\202\305\202\265\202\275\201B\n",
     "ディレクトリを最後まで読めませんでした。\n",
     "Could not read the directory to its end.\n"},
    {TEXT_DEVICE_GONE, "device-gone", ROLE_MESSAGE,
     "\203f\203o\203C\203X %s \202\306\202\314\220\332\221\261\202\252\220\330\202\352"
     "\202\334\202\265\202\275\201B\n",
     "デバイス %s との接続が切れました。\n", "Device %s was disconnected.\n"},
    {TEXT_TRACE_FAILED, "trace-file-failed", ROLE_MESSAGE,
     "\203g\203\214\201[\203X\203t\203@\203C\203\213 %s \202\360\215\354\202\352\202\334"
     "\202\271\202\361\202\305\202\265\202\275\201B\n",
     "トレースファイル %s を作れませんでした。\n",
     "Could not create the trace file %s.\n"},
    {TEXT_CHECK_DEVICE, "check-device", ROLE_MESSAGE, "\203f\203o\203C\203X %s\n",
     "デバイス %s\n", "Device %s\n"},
    {TEXT_CHECK_DRIVER, "check-driver", ROLE_MESSAGE, "\203h\203\211\203C\203o %s\n",
     "ドライバ %s\n", "Driver %s\n"},
    {TEXT_CHECK_USB_ID, "check-usb-id", ROLE_MESSAGE, "USB ID %s:%s\n", "USB ID %s:%s\n",
     "USB ID %s:%s\n"},
    {TEXT_CHECK_LATENCY, "check-latency", ROLE_MESSAGE,
     "\203\214\203C\203e\203\223\203V\203^\203C\203} %d ms\n", "レイテンシタイマ %d ms\n",
     "Latency timer %d ms\n"},
    {TEXT_CHECK_ANSWERS, "check-answers", ROLE_MESSAGE,
     "%d baud: \211\236\223\232\202\240\202\350\n", "%d baud: 応答あり\n",
     "%d baud: answers\n"},
    {TEXT_CHECK_SILENT, "check-no-answer", ROLE_MESSAGE,
     "%d baud: \211\236\223\232\202\310\202\265\n", "%d baud: 応答なし\n",
     "%d baud: no answer\n"},
    {TEXT_CHECK_FOUND, "check-result", ROLE_MESSAGE,
     "\203J\203\201\203\211\202\315 %d baud \202\305\211\236\223\232\202\265\202\334\202"
     "\265\202\275\201B\211\346\221\234 %d \226\207\201B\n",
     "カメラは %d baud で応答しました。画像 %d 枚。\n",
     "The camera answers at %d baud. Pictures: %d\n"},
    {TEXT_CHECK_USE_SPEED, "check-other-speed", ROLE_MESSAGE,
     "-B%d \202\360\225t\202\257\202\304\216\300\215s\202\265\202\304\202\255\202\276\202"
     "\263\202\242\201B\n",
     "-B%d を付けて実行してください。\n", "Add -B%d to your commands.\n"},
    {TEXT_CHECK_NONE, "check-no-speed", ROLE_MESSAGE,
     "\202\307\202\314\221\254\223x\202\305\202\340\203J\203\201\203\211\202\251\202\347"
     "\211\236\223\232\202\252\202\240\202\350\202\334\202\271\202\361\201B\203P\201["
     "\203u"
     "\203\213\202\306\223d\214\271\202\360\212m\202\251\202\337\202\304\202\255\202\276"
     "\202\263\202\242\201B\n",
     "どの速度でもカメラから応答がありません。ケーブルと電源を確かめてください。\n",
     "The camera does not answer at any speed. Check the cable and the power.\n"},
    {TEXT_CHECK_SPEED, "check-speed", ROLE_MESSAGE,
     "\203J\203\201\203\211\202\315 %d baud \202\305\211\236\223\232\202\265\202\334\202"
     "\265\202\275\201B\n",
     "カメラは %d baud で応答しました。\n", "The camera answers at %d baud.\n"},
    {TEXT_TRACE_INCOMPLETE, "trace-file-incomplete", ROLE_MESSAGE,
     "\203g\203\214\201[\203X\203t\203@\203C\203\213 %s "
     "\202\311\215\305\214\343\202\334\202\305\217\221\202\253\215\236\202\337\202"
     "\334\202\271\202\361\202\305\202\265\202\275\201B\n",
     "トレースファイル %s に最後まで書き込めませんでした。\n",
     "Could not write the trace file %s to its end.\n"},
    {TEXT_EXISTING_DIFFERS, "skip-existing-differs", ROLE_MESSAGE,
     "%s "
     "\202\315\203J\203\201\203\211\202\314\211\346\221\234\202\306\210\341\202\244\202"
     "\314\202\305\201A\216\363\220M\202\265\222\274\202\265\202\334\202\267\201B\n",
     "%s はカメラの画像と違うので、受信し直します。\n",
     "%s differs from the camera's picture: downloading it.\n"},
};

constexpr bool entries_in_order() {
    for (int i = 0; i < TEXT_COUNT; ++i) {
        if (TEXTS[i].id != i) {
            return false;
        }
    }
    return true;
}
static_assert(std::size(TEXTS) == TEXT_COUNT, "one entry for every TextId");
static_assert(entries_in_order(), "the entries stand in the order of TextId");

// A locale name is language[_territory][.codeset][@modifier].
constexpr char CODESET_MARK = '.';
constexpr char MODIFIER_MARK = '@';
constexpr char UTF8_CODESET[] = "UTF8";  // compared without hyphens and case

// The names of the locale of no localisation: "C", "POSIX", and "C" with a
// codeset ("C.UTF-8").
constexpr char C_LOCALE[] = "C";
constexpr char POSIX_LOCALE[] = "POSIX";
constexpr char C_LOCALE_WITH_CODESET[] = "C.";

// LANGUAGE lists languages in order of preference.
constexpr char LANGUAGE_SEPARATOR = ':';
constexpr char JAPANESE_PREFIX[] = "ja";
constexpr char ENGLISH_PREFIX[] = "en";

// A Windows language identifier: the primary language in its low ten bits.
constexpr unsigned PRIMARY_LANGUAGE_MASK = 0x3FF;
constexpr unsigned PRIMARY_LANGUAGE_JAPANESE = 0x11;

TextLanguage s_language = TEXT_JAPANESE;
TextEncoding s_encoding = TEXT_SHIFT_JIS;

// A notice waiting for the next text that is not a piece (TEXT_COUNT:
// none), and its argument.
TextId s_notice = TEXT_COUNT;
const char* s_notice_argument = "";

bool is_set(const char* value) { return value != nullptr && value[0] != '\0'; }

// The first of three variables' values that is set and not empty, or nullptr.
const char* first_set(const char* first, const char* second, const char* third) {
    for (const char* value : {first, second, third}) {
        if (is_set(value)) {
            return value;
        }
    }
    return nullptr;
}

bool begins_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool is_c_locale(const char* name) {
    return std::strcmp(name, C_LOCALE) == 0 || std::strcmp(name, POSIX_LOCALE) == 0 ||
           begins_with(name, C_LOCALE_WITH_CODESET);
}

// The language of the first entry of a LANGUAGE list that begins with "ja"
// or "en"; false when none does.
bool listed_language(const char* list, TextLanguage* language) {
    for (const char* entry = list; entry != nullptr;) {
        if (begins_with(entry, JAPANESE_PREFIX)) {
            *language = TEXT_JAPANESE;
            return true;
        }
        if (begins_with(entry, ENGLISH_PREFIX)) {
            *language = TEXT_ENGLISH;
            return true;
        }
        entry = std::strchr(entry, LANGUAGE_SEPARATOR);
        if (entry != nullptr) {
            ++entry;
        }
    }
    return false;
}

// Prints as the run prints and hands the text to standard output at once,
// whatever that is (a terminal, a pipe, a file), so that a run that a
// signal ends has written everything it printed.
// When a trace is on, the print is a line of it too.
int print_now(TextId id, std::va_list arguments) {
    if (trace_active()) {
        std::va_list again;
        va_copy(again, arguments);
        trace_print(text_name(id), text_chosen(id), again);
        va_end(again);
    }
    const int printed = std::vprintf(text_chosen(id), arguments);
    std::fflush(stdout);
    return printed;
}

// As text_print, the text named by an int (see text.h).
int print_with(int id, ...) {
    std::va_list arguments;
    va_start(arguments, id);
    const int printed = print_now(static_cast<TextId>(id), arguments);
    va_end(arguments);
    return printed;
}

}  // namespace

TextLanguage text_language_for(const LanguageVariables& variables, PlatformRules rules,
                               InterfaceLanguage interface_language) {
    const char* locale =
        first_set(variables.lc_all, variables.lc_messages, variables.lang);
    if (locale == nullptr) {
        if (rules == RULES_WINDOWS) {
            return (interface_language() & PRIMARY_LANGUAGE_MASK) ==
                           PRIMARY_LANGUAGE_JAPANESE
                       ? TEXT_JAPANESE
                       : TEXT_ENGLISH;
        }
        return TEXT_JAPANESE;
    }
    if (is_c_locale(locale)) {
        return TEXT_JAPANESE;
    }
    TextLanguage listed = TEXT_JAPANESE;
    if (is_set(variables.language) && listed_language(variables.language, &listed)) {
        return listed;
    }
    return begins_with(locale, JAPANESE_PREFIX) ? TEXT_JAPANESE : TEXT_ENGLISH;
}

TextEncoding text_encoding_for_name(const char* locale_name) {
    const char* codeset = std::strchr(locale_name, CODESET_MARK);
    if (codeset == nullptr) {
        return TEXT_SHIFT_JIS;
    }
    const char* wanted = UTF8_CODESET;
    for (const char* c = codeset + 1; *c != '\0' && *c != MODIFIER_MARK; ++c) {
        if (*c == '-') {
            continue;
        }
        if (*wanted == '\0' || ascii_fold(*c) != *wanted) {
            return TEXT_SHIFT_JIS;
        }
        ++wanted;
    }
    return *wanted == '\0' ? TEXT_UTF8 : TEXT_SHIFT_JIS;
}

void text_init() {
    const LanguageVariables variables = {std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                         std::getenv("LC_MESSAGES"), std::getenv("LANG")};
    s_language = text_language_for(variables, PLATFORM_RULES, text_os_interface_language);
    // A locale the machine does not have is judged by the name the
    // environment gives it.
    if (!text_os_encoding(&s_encoding)) {
        const char* name = first_set(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                                     std::getenv("LANG"));
        s_encoding = name != nullptr ? text_encoding_for_name(name) : TEXT_SHIFT_JIS;
    }
}

void text_set_language(TextLanguage language) { s_language = language; }

void text_set_encoding(TextEncoding encoding) { s_encoding = encoding; }

TextLanguage text_language() { return s_language; }

TextEncoding text_encoding() { return s_encoding; }

const char* text_format(TextId id, TextEncoding encoding, TextLanguage language) {
    const TextEntry& entry = TEXTS[id];
    if (language == TEXT_ENGLISH) {
        return entry.english;
    }
    return encoding == TEXT_UTF8 ? entry.utf8 : entry.shift_jis;
}

const char* text_name(TextId id) { return TEXTS[id].name; }

bool text_is_message(TextId id) { return TEXTS[id].role == ROLE_MESSAGE; }

const char* text_chosen(TextId id) { return text_format(id, s_encoding, s_language); }

int text_print(int id, ...) {
    const TextId text = static_cast<TextId>(id);
    if (TEXTS[text].role != ROLE_PIECE) {
        text_release_notice();
    }
    std::va_list arguments;
    va_start(arguments, id);
    const int printed = print_now(text, arguments);
    va_end(arguments);
    return printed;
}

void text_hold_notice(TextId id, const char* argument) {
    s_notice = id;
    s_notice_argument = argument;
}

void text_release_notice() {
    if (s_notice == TEXT_COUNT) {
        return;
    }
    const TextId notice = s_notice;
    s_notice = TEXT_COUNT;
    print_with(notice, s_notice_argument);
}
