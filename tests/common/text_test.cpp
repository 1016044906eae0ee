// The two tables of the text module must say the same thing: each Shift_JIS
// text, converted from code page 932, is byte for byte its UTF-8 text.
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <utility>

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

TEST(Text, PrintUsesTheChosenEncoding) {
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
}

}  // namespace

namespace {

// The trace names every print: each text has a name of its own, lower-case
// words joined by hyphens.
TEST(Text, EveryTextHasANameOfItsOwn) {
    std::set<std::string> names;
    for (int id = 0; id < TEXT_COUNT; ++id) {
        const std::string name = text_name(static_cast<TextId>(id));
        EXPECT_TRUE(std::regex_match(name, std::regex("[a-z]+(-[a-z]+)*"))) << name;
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    EXPECT_EQ(std::string(text_name(TEXT_OPEN_FAILED)), "open-failed");
}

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
