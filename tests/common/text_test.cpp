// The text module: its forms of one text say the same thing (the Shift_JIS
// form, converted from code page 932, is byte for byte the UTF-8 form; the
// English form takes the same conversions), the print follows the chosen
// language and encoding, and the language and the encoding follow the
// locale as their rules say.
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <iconv.h>

namespace {

std::string from_cp932(const char* text) {
    iconv_t converter = iconv_open("UTF-8", "CP932");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
    std::string in(text);
    std::string out(in.size() * 3 + 1, '\0');
    char* in_pointer = in.data();
    char* out_pointer = out.data();
    std::size_t in_left = in.size();
    std::size_t out_left = out.size();
    const std::size_t result =
        iconv(converter, &in_pointer, &in_left, &out_pointer, &out_left);
    iconv_close(converter);
    EXPECT_NE(result, static_cast<std::size_t>(-1)) << text;
    out.resize(out.size() - out_left);
    return out;
}

TEST(Text, ShiftJisAndUtf8FormsSayTheSame) {
    for (int id = 0; id < TEXT_COUNT; ++id) {
        const auto text = static_cast<TextId>(id);
        EXPECT_EQ(from_cp932(text_format(text, TEXT_SHIFT_JIS)),
                  text_format(text, TEXT_UTF8))
            << "text " << id;
    }
}

}  // namespace
#endif

namespace {

TEST(Text, PrintUsesTheChosenEncodingAndLanguage) {
    const char utf8[] = "ポートオープンエラーです。\n";
    const char shift_jis[] =
        "\203|\201[\203g\203I\201[\203v\203\223\203G\203\211\201[\202\305"
        "\202\267\201B\n";
    text_set_encoding(TEXT_UTF8);
    testing::internal::CaptureStdout();
    text_print(TEXT_PORT_OPEN_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), utf8);
    text_set_encoding(TEXT_SHIFT_JIS);
    testing::internal::CaptureStdout();
    text_print(TEXT_UNKNOWN_CODE, 0x85u);
    text_print(TEXT_PORT_OPEN_ERROR);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(" [85]\n"), std::string::npos);
    EXPECT_EQ(printed.substr(printed.size() - std::strlen(shift_jis)), shift_jis);

    // English is the same in both encodings, and so is an argument's place.
    text_set_language(TEXT_ENGLISH);
    for (const TextEncoding encoding : {TEXT_SHIFT_JIS, TEXT_UTF8}) {
        text_set_encoding(encoding);
        testing::internal::CaptureStdout();
        text_print(TEXT_UNKNOWN_CODE, 0x85u);
        text_print(TEXT_PORT_DEVICE, "/dev/ttyUSB0", text_chosen(TEXT_REASON_BUSY));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Unknown error code [85]\nReset the camera.\n"
                  "Device /dev/ttyUSB0: in use by another program\n");
    }
    text_set_language(TEXT_JAPANESE);
}

// The conversions of a printf format ("%d", "%02x", ...), in order ("%%" is none).
// No byte of a Shift_JIS character is "%", so the Japanese forms are read
// byte by byte too.
std::vector<std::string> conversions(const char* format) {
    std::vector<std::string> found;
    for (const char* c = format; *c != '\0'; ++c) {
        if (*c != '%') {
            continue;
        }
        const char* start = c++;
        if (*c == '%') {
            continue;
        }
        while (*c != '\0' && std::strchr("diouxXeEfFgGaAcspn", *c) == nullptr) {
            ++c;
        }
        if (*c == '\0') {
            found.emplace_back(start);  // an unfinished one: never equal to a real one
            break;
        }
        found.emplace_back(start, c + 1);
    }
    return found;
}

using Conversions = std::vector<std::string>;

TEST(Text, EveryFormTakesTheSameConversionsInTheSameOrder) {
    // The reading itself, on texts whose conversions are known.
    EXPECT_EQ(conversions(text_format(TEXT_UNKNOWN_CODE, TEXT_UTF8)),
              Conversions{"%02x"});
    EXPECT_EQ(conversions(text_format(TEXT_PORT_DEVICE, TEXT_SHIFT_JIS)),
              (Conversions{"%s", "%s"}));
    EXPECT_EQ(conversions("%d%% of %-5.2ld"), (Conversions{"%d", "%-5.2ld"}));
    for (int id = 0; id < TEXT_COUNT; ++id) {
        const auto text = static_cast<TextId>(id);
        SCOPED_TRACE(text_name(text));
        const Conversions japanese = conversions(text_format(text, TEXT_UTF8));
        EXPECT_EQ(conversions(text_format(text, TEXT_SHIFT_JIS)), japanese);
        EXPECT_EQ(conversions(text_format(text, TEXT_UTF8, TEXT_ENGLISH)), japanese);
    }
}

TEST(Text, EnglishFormsAreAsciiAndTheSameInBothEncodings) {
    for (int id = 0; id < TEXT_COUNT; ++id) {
        const auto text = static_cast<TextId>(id);
        SCOPED_TRACE(text_name(text));
        const std::string english = text_format(text, TEXT_UTF8, TEXT_ENGLISH);
        EXPECT_FALSE(english.empty());
        for (const char c : english) {
            EXPECT_EQ(static_cast<unsigned char>(c) & 0x80u, 0u) << english;
        }
        EXPECT_EQ(text_format(text, TEXT_SHIFT_JIS, TEXT_ENGLISH), english);
    }
}

// A name is for a record of the run: one per text, lower case and hyphens.
TEST(Text, EveryTextHasANameOfItsOwn) {
    std::set<std::string> names;
    for (int id = 0; id < TEXT_COUNT; ++id) {
        const std::string name = text_name(static_cast<TextId>(id));
        EXPECT_TRUE(names.insert(name).second) << name << " is named twice";
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name.front(), '-') << name;
        EXPECT_NE(name.back(), '-') << name;
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"),
                  std::string::npos)
            << name;
    }
    EXPECT_STREQ(text_name(TEXT_OPEN_FAILED), "open-failed");
}

// A held notice waits for the next message and comes right before it, on a
// line of its own: the pieces of a listing or a transfer (names, dots, the
// line end that closes them, the head line) go before it. It is printed
// once.
TEST(Text, AHeldNoticeComesOnceRightBeforeTheNextMessage) {
    text_set_encoding(TEXT_UTF8);
    testing::internal::CaptureStdout();
    text_print(TEXT_DOT);
    text_hold_notice(TEXT_DEVICE_GONE, "/dev/ttyUSB0");
    text_print(TEXT_DOT);
    text_print(TEXT_LINE_END);
    text_print(TEXT_LIST_NEXT, "PIC00002.PMP");
    text_print(TEXT_HEAD, 12L);
    text_print(TEXT_READ_FAILED, "PIC00001.PMP");
    text_print(TEXT_WALK_BROKEN);
    text_release_notice();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "..\nPIC00002.PMP\nhead = 12\n"
              "デバイス /dev/ttyUSB0 との接続が切れました。\n"
              "PIC00001.PMP を受信できませんでした。\n"
              "ディレクトリを最後まで読めませんでした。\n");

    // Held with no message after it: released at the end of the run.
    testing::internal::CaptureStdout();
    text_hold_notice(TEXT_DEVICE_GONE, "COM3");
    text_release_notice();
    text_release_notice();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "デバイス COM3 との接続が切れました。\n");
}

}  // namespace

namespace {

// A locale the machine does not have is judged by its name's codeset.
TEST(Text, LocaleNamesAndTheirEncodings) {
    const std::pair<const char*, TextEncoding> rows[] = {
        {"ja_JP.UTF-8", TEXT_UTF8},
        {"ja_JP.utf8", TEXT_UTF8},
        {"C.UTF-8", TEXT_UTF8},
        {"en_US.Utf-8@euro", TEXT_UTF8},
        {"de_DE.uTf8", TEXT_UTF8},
        {"ja_JP", TEXT_SHIFT_JIS},
        {"ja_JP.SJIS", TEXT_SHIFT_JIS},
        {"ja_JP.eucJP", TEXT_SHIFT_JIS},
        {"C", TEXT_SHIFT_JIS},
        {"POSIX", TEXT_SHIFT_JIS},
        {"ja_JP.UTF-16", TEXT_SHIFT_JIS},
        {"ja_JP.UTF", TEXT_SHIFT_JIS},
        {"x.UTF-8x", TEXT_SHIFT_JIS},
        {"utf8", TEXT_SHIFT_JIS},
        {"ja_JP@UTF-8", TEXT_SHIFT_JIS},
    };
    for (const auto& [name, encoding] : rows) {
        EXPECT_EQ(text_encoding_for_name(name), encoding) << name;
    }
}

}  // namespace

namespace {

// The interface language the Windows rules are given, as a Windows language
// identifier.
unsigned s_interface = 0;
unsigned interface_language() { return s_interface; }

constexpr unsigned JA_JP = 0x0411;
constexpr unsigned JA_ALONE = 0x0011;  // the primary language without a region
constexpr unsigned EN_US = 0x0409;
constexpr unsigned DE_DE = 0x0407;

// Each row: the values of LANGUAGE, LC_ALL, LC_MESSAGES and LANG (U: unset),
// the rules, the interface language, and the language chosen. A name is
// judged by itself, installed or not: C, C.UTF-8 (C.utf8) and POSIX are on
// every glibc system, the others below are often missing (in containers,
// say). A POSIX row's interface language is the contrary of its result, as
// the POSIX rules never ask for it.
TEST(TextLanguage, TheLocaleVariablesAndTheInterfaceLanguageChooseIt) {
    constexpr const char* U = nullptr;
    constexpr PlatformRules P = RULES_POSIX;
    constexpr PlatformRules W = RULES_WINDOWS;
    constexpr TextLanguage JA = TEXT_JAPANESE;
    constexpr TextLanguage EN = TEXT_ENGLISH;
    struct Row {
        const char* what;
        const char* language;
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        PlatformRules rules;
        unsigned ui_language;
        TextLanguage chosen;
    };
    // clang-format off
    const Row rows[] = {
        {"nothing set",                       U, U, U, U, P, EN_US, JA},
        {"empty values count as unset",       "", "", "", "", P, EN_US, JA},
        {"LANG English",                      U, U, U, "en_US.UTF-8", P, JA_JP, EN},
        {"LANG German",                       U, U, U, "de_DE.UTF-8", P, JA_JP, EN},
        {"LANG French, no codeset",           U, U, U, "fr_FR", P, JA_JP, EN},
        {"LANG of no known language",         U, U, U, "xx_YY.UTF-8", P, JA_JP, EN},
        {"LANG Japanese",                     U, U, U, "ja_JP.UTF-8", P, EN_US, JA},
        {"LANG Japanese, no territory",       U, U, U, "ja", P, EN_US, JA},
        {"LANG C",                            U, U, U, "C", P, EN_US, JA},
        {"LANG POSIX",                        U, U, U, "POSIX", P, EN_US, JA},
        {"LANG C.UTF-8",                      U, U, U, "C.UTF-8", P, EN_US, JA},
        {"LANG C.utf8",                       U, U, U, "C.utf8", P, EN_US, JA},
        {"LC_MESSAGES alone",                 U, U, "en_GB.UTF-8", U, P, JA_JP, EN},
        {"LC_MESSAGES before LANG",           U, U, "ja_JP.UTF-8", "en_US.UTF-8", P, EN_US, JA},
        {"LC_ALL before LC_MESSAGES, LANG",   U, "en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", P, JA_JP, EN},
        {"LC_ALL C before LC_MESSAGES",       U, "C", "en_US.UTF-8", "en_US.UTF-8", P, EN_US, JA},
        {"empty LC_ALL, LC_MESSAGES pass on", U, "", "", "en_US.UTF-8", P, JA_JP, EN},
        {"LANGUAGE Japanese over German",     "ja", U, U, "de_DE.UTF-8", P, EN_US, JA},
        {"LANGUAGE English over Japanese",    "en_GB:ja", U, U, "ja_JP.UTF-8", P, JA_JP, EN},
        {"LANGUAGE's first ja or en entry",   "fr:de_DE:ja_JP:en", U, U, "en_US.UTF-8", P, EN_US, JA},
        {"LANGUAGE's empty entries",          "::en", U, U, "ja_JP.UTF-8", P, JA_JP, EN},
        {"LANGUAGE without ja or en",         "fr:de", U, U, "ja_JP.UTF-8", P, EN_US, JA},
        {"LANGUAGE without ja or en, en",     "fr:de", U, U, "en_US.UTF-8", P, JA_JP, EN},
        {"LANGUAGE empty",                    "", U, U, "en_US.UTF-8", P, JA_JP, EN},
        {"LANGUAGE over LC_MESSAGES",         "en", U, "ja_JP.UTF-8", "C", P, JA_JP, EN},
        {"LANGUAGE under LANG C",             "en", U, U, "C", P, EN_US, JA},
        {"LANGUAGE under LC_ALL POSIX",       "en", "POSIX", U, U, P, EN_US, JA},
        {"LANGUAGE under LC_ALL C.UTF-8",     "en", "C.UTF-8", U, "en_US.UTF-8", P, EN_US, JA},
        {"LANGUAGE alone",                    "en", U, U, U, P, EN_US, JA},
        {"Windows: Japanese interface",       U, U, U, U, W, JA_JP, JA},
        {"Windows: Japanese primary alone",   U, U, U, U, W, JA_ALONE, JA},
        {"Windows: English interface",        U, U, U, U, W, EN_US, EN},
        {"Windows: German interface",         U, U, U, U, W, DE_DE, EN},
        {"Windows: empty values are unset",   "", "", "", "", W, JA_JP, JA},
        {"Windows: empty values, English",    "", "", "", "", W, EN_US, EN},
        {"Windows: LANG over the interface",  U, U, U, "en_US.UTF-8", W, JA_JP, EN},
        {"Windows: LANG C over English",      U, U, U, "C.UTF-8", W, EN_US, JA},
        {"Windows: LC_ALL over English",      U, "ja_JP.UTF-8", U, U, W, EN_US, JA},
        {"Windows: LC_MESSAGES over Japanese", U, U, "de_DE", U, W, JA_JP, EN},
        {"Windows: LANGUAGE over LANG",       "en", U, U, "ja_JP.UTF-8", W, JA_JP, EN},
        {"Windows: LANGUAGE alone, Japanese", "en", U, U, U, W, JA_JP, JA},
        {"Windows: LANGUAGE alone, English",  "ja", U, U, U, W, EN_US, EN},
    };
    // clang-format on
    for (const Row& row : rows) {
        s_interface = row.ui_language;
        const LanguageVariables variables = {row.language, row.lc_all, row.lc_messages,
                                             row.lang};
        EXPECT_EQ(text_language_for(variables, row.rules, interface_language), row.chosen)
            << row.what;
    }
}

}  // namespace
