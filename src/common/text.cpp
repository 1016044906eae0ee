// Every text the tool prints, in Shift_JIS and in UTF-8. The UTF-8 table
// reads as the texts themselves; the Shift_JIS table holds the same texts as
// code page 932 bytes (a test converts one into the other and compares).
#include "common/text.h"

#include "common/ascii.h"
#include "common/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <langinfo.h>
#include <unistd.h>
#include <clocale>
#endif

namespace {

const char* const s_shift_jis[TEXT_COUNT] = {
    // TEXT_USAGE
    "=== PixFetch Version 1.00 === ZEPH\n"
    "Usage: pixfetch [switch] command option\n"
    "  command and option\n"
    "  \tdir [directory name]\n"
    "  \tget camera_filename [computer_filename]\n"
    "  \tgetall\n"
    "  switch\n"
    "  \t-J  : jpeg save mode\t(\203w\203b\203_\216\346\202\350\217\234\202\253)\n"
    "  \t-Pn : \222\312\220M\203|\201[\203g\t(1:COM1, 2:COM2 ...)\tdefault:1 \n"
    "  \t-Bm : \222\312\220M\221\254\223x\t(1:9600, 2:19200, 3:38400)\tdefault:3\n"
    "\n",
    // TEXT_PORT_OPEN_ERROR
    "\203|\201[\203g\203I\201[\203v\203\223\203G\203\211\201[\202\305\202\267\201B\n",
    // TEXT_UNKNOWN_CODE
    "\226\242\222m\202\314\203G\203\211\201[\203R\201[\203h\202\305\202\267 [%02x]\n"
    "\203J\203\201\203\211\202\360\203\212\203Z\203b\203g\202\265\202\304\202\255\202\276"
    "\202\263\202\242\201B\n",
    // TEXT_CD_ERROR
    "cd\203R\203}\203\223\203h\202\305\203G\203\211\201[: rc = [%d]\n",
    // TEXT_LIST_FIRST
    "\n"
    "%s\n",
    // TEXT_LIST_NEXT
    "%s\n",
    // TEXT_LINE_END
    "\n",
    // TEXT_DOT
    ".",
    // TEXT_HEAD
    "head = %ld\n",
    // TEXT_NAME_SKIPPED
    "%s "
    "\202\315\203t\203H\203\213\203_"
    "\202\314\212O\202\360\216w\202\267\226\274\221O\202\310\202\314\202\305\225\333\221"
    "\266\202\265\202\334\202\271\202\361\201B\n",
    // TEXT_PICTURE_TOO_LARGE
    "\211\346\221\234\202\252\221\345\202\253\202\267\202\254\202\334\202\267 "
    "(\215\305\221\345 %d \203o\203C\203g)\201B\n",
    // TEXT_NAME_TOO_LONG
    "\203t\203@\203C\203\213\226\274\202\252\222\267\202\267\202\254\202\334\202\267: "
    "%s\n",
    // TEXT_FILE_ERROR
    "\203t\203@\203C\203\213 %s "
    "\202\311\217\221\202\253\215\236\202\337\202\334\202\271\202\361\202\305\202\265\202"
    "\275\201B\n",
    // TEXT_OPEN_FAILED
    "%s \202\360\212J\202\257\202\334\202\271\202\361\202\305\202\265\202\275\201B\n",
    // TEXT_READ_FAILED
    "%s \202\360\216\363\220M\202\305\202\253\202\334\202\271\202\361\202\305\202"
    "\265\202\275\201B\n",
    // TEXT_NOT_SAVED
    "%d \226\207\202\314\211\346\221\234\202\360\225\333\221\266\202\305\202\253\202"
    "\334\202\271\202\361\202\305\202\265\202\275\201B\n",
    // TEXT_NO_ANSWER
    "\203J\203\201\203\211\202\251\202\347\211\236\223\232\202\252\202\240\202\350"
    "\202\334\202\271\202\361\201B\203P\201[\203u\203\213\201A\223d\214\271\201A\222"
    "\312\220M\221\254\223x\202\360\212m\202\251\202\337\202\304\202\255\202\276\202"
    "\263\202\242\201B\n",
    // TEXT_ALREADY_SAVED
    "%s \202\315\202\340\202\244\202\240\202\351\202\314\202\305\224\362\202\316\202"
    "\265\202\334\202\267\201B\n",
    // TEXT_PORT_DEVICE
    "\203f\203o\203C\203X %s: %s\n",
    // TEXT_REASON_MISSING
    "\214\251\202\302\202\251\202\350\202\334\202\271\202\361",
    // TEXT_REASON_PERMISSION
    "\212J\202\255\214\240\214\300\202\252\202\240\202\350\202\334\202\271\202\361 "
    "(dialout \203O\203\213\201[\203v\202\311\223\374\202\301\202\304\202\242\202\351"
    "\202\251\212m\202\251\202\337\202\304\202\255\202\276\202\263\202\242)",
    // TEXT_REASON_BUSY
    "\202\331\202\251\202\314\203v\203\215\203O\203\211\203\200\202\252\216g\202\301"
    "\202\304\202\242\202\334\202\267",
    // TEXT_REASON_NOT_SERIAL
    "\203V\203\212\203A\203\213\203|\201[\203g\202\305\202\315\202\240\202\350\202"
    "\334\202\271\202\361",
    // TEXT_TRACE_FAILED
    "\203g\203\214\201[\203X\203t\203@\203C\203\213 %s \202\360\215\354\202\352\202\334"
    "\202\271\202\361\202\305\202\265\202\275\201B\n",
    // TEXT_CHECK_DEVICE
    "\203f\203o\203C\203X %s\n",
    // TEXT_CHECK_DRIVER
    "\203h\203\211\203C\203o %s\n",
    // TEXT_CHECK_USB_ID
    "USB ID %s:%s\n",
    // TEXT_CHECK_LATENCY
    "\203\214\203C\203e\203\223\203V\203^\203C\203} %d ms\n",
    // TEXT_CHECK_ANSWERS
    "%d baud: \211\236\223\232\202\240\202\350\n",
    // TEXT_CHECK_SILENT
    "%d baud: \211\236\223\232\202\310\202\265\n",
    // TEXT_CHECK_FOUND
    "\203J\203\201\203\211\202\315 %d baud \202\305\211\236\223\232\202\265\202\334\202"
    "\265\202\275\201B\211\346\221\234 %d \226\207\201B\n",
    // TEXT_CHECK_USE_SPEED
    "-B%d \202\360\225t\202\257\202\304\216\300\215s\202\265\202\304\202\255\202\276\202"
    "\263\202\242\201B\n",
    // TEXT_CHECK_NONE
    "\202\307\202\314\221\254\223x\202\305\202\340\203J\203\201\203\211\202\251\202\347"
    "\211\236\223\232\202\252\202\240\202\350\202\334\202\271\202\361\201B\203P\201[\203u"
    "\203\213\202\306\223d\214\271\202\360\212m\202\251\202\337\202\304\202\255\202\276"
    "\202\263\202\242\201B\n",
};

const char* const s_utf8[TEXT_COUNT] = {
    // TEXT_USAGE
    "=== PixFetch Version 1.00 === ZEPH\n"
    "Usage: pixfetch [switch] command option\n"
    "  command and option\n"
    "  \tdir [directory name]\n"
    "  \tget camera_filename [computer_filename]\n"
    "  \tgetall\n"
    "  switch\n"
    "  \t-J  : jpeg save mode\t(ヘッダ取り除き)\n"
    "  \t-Pn : 通信ポート\t(1:COM1, 2:COM2 ...)\tdefault:1 \n"
    "  \t-Bm : 通信速度\t(1:9600, 2:19200, 3:38400)\tdefault:3\n"
    "\n",
    // TEXT_PORT_OPEN_ERROR
    "ポートオープンエラーです。\n",
    // TEXT_UNKNOWN_CODE
    "未知のエラーコードです [%02x]\n"
    "カメラをリセットしてください。\n",
    // TEXT_CD_ERROR
    "cdコマンドでエラー: rc = [%d]\n",
    // TEXT_LIST_FIRST
    "\n"
    "%s\n",
    // TEXT_LIST_NEXT
    "%s\n",
    // TEXT_LINE_END
    "\n",
    // TEXT_DOT
    ".",
    // TEXT_HEAD
    "head = %ld\n",
    // TEXT_NAME_SKIPPED
    "%s はフォルダの外を指す名前なので保存しません。\n",
    // TEXT_PICTURE_TOO_LARGE
    "画像が大きすぎます (最大 %d バイト)。\n",
    // TEXT_NAME_TOO_LONG
    "ファイル名が長すぎます: %s\n",
    // TEXT_FILE_ERROR
    "ファイル %s に書き込めませんでした。\n",
    // TEXT_OPEN_FAILED
    "%s を開けませんでした。\n",
    // TEXT_READ_FAILED
    "%s を受信できませんでした。\n",
    // TEXT_NOT_SAVED
    "%d 枚の画像を保存できませんでした。\n",
    // TEXT_NO_ANSWER
    "カメラから応答がありません。ケーブル、電源、通信速度を確かめてください。\n",
    // TEXT_ALREADY_SAVED
    "%s はもうあるので飛ばします。\n",
    // TEXT_PORT_DEVICE
    "デバイス %s: %s\n",
    // TEXT_REASON_MISSING
    "見つかりません",
    // TEXT_REASON_PERMISSION
    "開く権限がありません (dialout グループに入っているか確かめてください)",
    // TEXT_REASON_BUSY
    "ほかのプログラムが使っています",
    // TEXT_REASON_NOT_SERIAL
    "シリアルポートではありません",
    // TEXT_TRACE_FAILED
    "トレースファイル %s を作れませんでした。\n",
    // TEXT_CHECK_DEVICE
    "デバイス %s\n",
    // TEXT_CHECK_DRIVER
    "ドライバ %s\n",
    // TEXT_CHECK_USB_ID
    "USB ID %s:%s\n",
    // TEXT_CHECK_LATENCY
    "レイテンシタイマ %d ms\n",
    // TEXT_CHECK_ANSWERS
    "%d baud: 応答あり\n",
    // TEXT_CHECK_SILENT
    "%d baud: 応答なし\n",
    // TEXT_CHECK_FOUND
    "カメラは %d baud で応答しました。画像 %d 枚。\n",
    // TEXT_CHECK_USE_SPEED
    "-B%d を付けて実行してください。\n",
    // TEXT_CHECK_NONE
    "どの速度でもカメラから応答がありません。ケーブルと電源を確かめてください。\n",
};

// Each text's name, as the trace gives it.
const char* const s_names[TEXT_COUNT] = {
    "usage",
    "port-open-error",
    "unknown-code",
    "cd-error",
    "list-first",
    "list-next",
    "line-end",
    "dot",
    "head",
    "name-skipped",
    "picture-too-large",
    "name-too-long",
    "file-error",
    "open-failed",
    "read-failed",
    "not-saved",
    "no-answer",
    "already-saved",
    "port-device",
    "reason-missing",
    "reason-permission",
    "reason-busy",
    "reason-not-serial",
    "trace-failed",
    "check-device",
    "check-driver",
    "check-usb-id",
    "check-latency",
    "check-answers",
    "check-silent",
    "check-found",
    "check-use-speed",
    "check-none",
};

#ifdef _WIN32
constexpr unsigned CODE_PAGE_UTF8 = 65001;
#else
// The variables that name the character type's locale, in the order the C
// library consults them.
const char* const LOCALE_VARIABLES[] = {"LC_ALL", "LC_CTYPE", "LANG"};
#endif

// A locale name is language[_territory][.codeset][@modifier].
constexpr char CODESET_MARK = '.';
constexpr char MODIFIER_MARK = '@';
constexpr char UTF8_CODESET[] = "UTF8";  // compared without hyphens and case

TextEncoding s_encoding = TEXT_SHIFT_JIS;
bool s_flush_each_print = false;

}  // namespace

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
#ifdef _WIN32
    s_encoding = GetConsoleOutputCP() == CODE_PAGE_UTF8 ? TEXT_UTF8 : TEXT_SHIFT_JIS;
    s_flush_each_print = _isatty(_fileno(stdout)) != 0;
#else
    // Only the character type is taken from the environment; numbers and
    // messages of the C library keep the "C" locale. A locale the machine
    // does not have is judged by the name the environment gives it.
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        s_encoding =
            std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? TEXT_UTF8 : TEXT_SHIFT_JIS;
    } else {
        s_encoding = TEXT_SHIFT_JIS;
        for (const char* variable : LOCALE_VARIABLES) {
            const char* name = std::getenv(variable);
            if (name != nullptr && name[0] != '\0') {
                s_encoding = text_encoding_for_name(name);
                break;
            }
        }
    }
    s_flush_each_print = isatty(STDOUT_FILENO) != 0;
#endif
}

void text_set_encoding(TextEncoding encoding) { s_encoding = encoding; }

TextEncoding text_encoding() { return s_encoding; }

const char* text_format(TextId id, TextEncoding encoding) {
    return encoding == TEXT_UTF8 ? s_utf8[id] : s_shift_jis[id];
}

const char* text_chosen(TextId id) { return text_format(id, s_encoding); }

const char* text_name(TextId id) { return s_names[id]; }

int text_print(int id, ...) {
    const auto text = static_cast<TextId>(id);
    std::va_list arguments;
    va_start(arguments, id);
    if (trace_active()) {
        std::va_list again;
        va_copy(again, arguments);
        trace_print(text_name(text), text_format(text, s_encoding), again);
        va_end(again);
    }
    const int printed = std::vprintf(text_format(text, s_encoding), arguments);
    va_end(arguments);
    if (s_flush_each_print) {
        std::fflush(stdout);
    }
    return printed;
}
