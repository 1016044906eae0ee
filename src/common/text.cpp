// Every text the tool prints, in Shift_JIS and in UTF-8. The UTF-8 table
// reads as the texts themselves; the Shift_JIS table holds the same texts as
// code page 932 bytes (a test converts one into the other and compares).
#include "common/text.h"

#include <cstdarg>
#include <cstdio>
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
};

#ifdef _WIN32
constexpr unsigned CODE_PAGE_UTF8 = 65001;
#endif

TextEncoding s_encoding = TEXT_SHIFT_JIS;
bool s_flush_each_print = false;

}  // namespace

void text_init() {
#ifdef _WIN32
    s_encoding = GetConsoleOutputCP() == CODE_PAGE_UTF8 ? TEXT_UTF8 : TEXT_SHIFT_JIS;
    s_flush_each_print = _isatty(_fileno(stdout)) != 0;
#else
    // Only the character type is taken from the environment; numbers and
    // messages of the C library keep the "C" locale.
    std::setlocale(LC_CTYPE, "");
    s_encoding =
        std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? TEXT_UTF8 : TEXT_SHIFT_JIS;
    s_flush_each_print = isatty(STDOUT_FILENO) != 0;
#endif
}

void text_set_encoding(TextEncoding encoding) { s_encoding = encoding; }

const char* text_format(TextId id, TextEncoding encoding) {
    return encoding == TEXT_UTF8 ? s_utf8[id] : s_shift_jis[id];
}

int text_print(int id, ...) {
    std::va_list arguments;
    va_start(arguments, id);
    const int printed =
        std::vprintf(text_format(static_cast<TextId>(id), s_encoding), arguments);
    va_end(arguments);
    if (s_flush_each_print) {
        std::fflush(stdout);
    }
    return printed;
}
