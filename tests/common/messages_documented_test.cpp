// README's and the manual page's messages tables show every message of the
// text module, each in Japanese and in English on one row, so that a text
// added later cannot be missing from them.
//
// A row of README is a line of the table under "### Messages"; a row of the
// manual page is one entry of its MESSAGES section: a .TP tag, the further
// tags that follow it while ".PD 0" holds, and the paragraph under them,
// read as groff shows it (font macros and escapes taken out). A row shows a form of a
// text when the form's words, the pieces between its conversions and line ends, stand in
// the row in this order, blanks collapsed; the tables write a placeholder (NAME, N,
// DEVICE) where the form takes an argument. Every message needs a row of its own:
// where the words of one message stand within those of another ("The camera
// answers at N baud." within "The camera answers at N baud. Pictures: M"), one
// row cannot stand for both.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"

namespace {

using Rows = std::vector<std::string>;

std::string read_source(const std::string& path) {
    std::ifstream in(std::string(PIXFETCH_SOURCE_DIR) + "/" + path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs of blanks as one blank, none at either end.
std::string collapsed(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n';
        if (!blank) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// The words of a printf format: the pieces between its conversions and line
// ends, in order.
std::vector<std::string> words_of(const char* format) {
    std::vector<std::string> words;
    std::string piece;
    const auto keep = [&] {
        if (!collapsed(piece).empty()) {
            words.push_back(collapsed(piece));
        }
        piece.clear();
    };
    for (const char* c = format; *c != '\0'; ++c) {
        if (*c == '%' && c[1] == '%') {
            piece += *++c;
        } else if (*c == '%') {
            keep();
            while (c[1] != '\0' && std::strchr("diouxXeEfFgGaAcspn", *c) == nullptr) {
                ++c;
            }
        } else if (*c == '\n') {
            keep();
        } else {
            piece += *c;
        }
    }
    keep();
    return words;
}

bool shows(const std::string& row, const std::vector<std::string>& words) {
    std::size_t at = 0;
    for (const std::string& word : words) {
        at = row.find(word, at);
        if (at == std::string::npos) {
            return false;
        }
        at += word.size();
    }
    return true;
}

// Gives message `message` a row of its own among those that show it, moving
// the message that held a row to another it may take (an augmenting path);
// false when no such assignment exists.
bool assign_row(std::size_t message, const std::vector<std::vector<bool>>& shown_by,
                std::vector<int>& holder, std::vector<bool>& visited) {
    for (std::size_t row = 0; row < holder.size(); ++row) {
        if (!shown_by[message][row] || visited[row]) {
            continue;
        }
        visited[row] = true;
        if (holder[row] < 0 || assign_row(static_cast<std::size_t>(holder[row]), shown_by,
                                          holder, visited)) {
            holder[row] = static_cast<int>(message);
            return true;
        }
    }
    return false;
}

// The names of the messages that get no row of their own showing them in
// both languages.
std::vector<std::string> missing_messages(const Rows& rows) {
    std::vector<TextId> messages;
    std::vector<std::vector<bool>> shown_by;  // [message][row]
    for (int id = 0; id < TEXT_COUNT; ++id) {
        const auto text = static_cast<TextId>(id);
        if (!text_is_message(text)) {
            continue;
        }
        const std::vector<std::string> japanese = words_of(text_format(text, TEXT_UTF8));
        const std::vector<std::string> english =
            words_of(text_format(text, TEXT_UTF8, TEXT_ENGLISH));
        std::vector<bool> shown(rows.size(), false);
        for (std::size_t row = 0; row < rows.size(); ++row) {
            shown[row] = !japanese.empty() && !english.empty() &&
                         shows(rows[row], japanese) && shows(rows[row], english);
        }
        messages.push_back(text);
        shown_by.push_back(shown);
    }
    std::vector<int> holder(rows.size(), -1);  // the message each row stands for
    std::vector<std::string> missing;
    for (std::size_t message = 0; message < messages.size(); ++message) {
        std::vector<bool> visited(rows.size(), false);
        if (!assign_row(message, shown_by, holder, visited)) {
            missing.emplace_back(text_name(messages[message]));
        }
    }
    return missing;
}

Rows readme_rows(const std::string& readme) {
    Rows rows;
    bool inside = false;
    for (const std::string& line : lines_of(readme)) {
        if (line.rfind("#", 0) == 0) {
            inside = line == "### Messages";
        } else if (inside && line.rfind("|", 0) == 0) {
            rows.push_back(collapsed(line));
        }
    }
    return rows;
}

// The arguments of a roff request line, quoted ones with their blanks.
std::vector<std::string> roff_arguments(const std::string& text) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
        } else if (text[i] == '"') {
            const std::size_t end = text.find('"', i + 1);
            arguments.push_back(text.substr(i + 1, end - i - 1));
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            const std::size_t end = text.find(' ', i);
            arguments.push_back(text.substr(i, end - i));
            i = end == std::string::npos ? text.size() : end;
        }
    }
    return arguments;
}

// A line of the page as groff shows its words: the arguments of a one-font
// macro (.B) with blanks between them, of an alternating one (.BI) run
// together; escapes for a hyphen, a backslash and quotes as those, font
// changes and break points dropped; other requests show nothing.
std::string roff_text(const std::string& line) {
    static const char* const ONE_FONT[] = {"B", "I", "R"};
    static const char* const ALTERNATING[] = {"BI", "IB", "BR", "RB", "IR", "RI"};
    const auto listed = [](const std::string& request, const auto& requests) {
        for (const char* known : requests) {
            if (request == known) {
                return true;
            }
        }
        return false;
    };
    std::string text = line;
    if (!line.empty() && line[0] == '.') {
        const std::size_t space = line.find(' ');
        const std::string request =
            line.substr(1, space == std::string::npos ? space : space - 1);
        const bool one_font = listed(request, ONE_FONT);
        if (space == std::string::npos || !(one_font || listed(request, ALTERNATING))) {
            return "";
        }
        text.clear();
        for (const std::string& argument : roff_arguments(line.substr(space + 1))) {
            text += (one_font && !text.empty() ? " " : "") + argument;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char escape = text[++i];
        if (escape == '-') {
            out += '-';
        } else if (escape == 'e') {
            out += '\\';
        } else if (escape == 'f') {
            ++i;  // the font's one-letter name
        } else if (escape == '(') {
            const std::string name = text.substr(i + 1, 2);
            out += name == "lq" || name == "rq" ? "\"" : "";
            i += 2;
        }
        // "\:" and "\&" show nothing.
    }
    return out;
}

Rows manual_rows(const std::string& page) {
    Rows rows;
    bool inside = false;
    bool tight = false;  // ".PD 0" holds: a tag joins the one before it
    std::string row;
    for (const std::string& line : lines_of(page)) {
        if (line.rfind(".SH", 0) == 0) {
            inside = line == ".SH MESSAGES";
            continue;
        }
        if (!inside) {
            continue;
        }
        if (line == ".TP" && !tight && !row.empty()) {
            rows.push_back(collapsed(row));
            row.clear();
        }
        if (line.rfind(".PD", 0) == 0) {
            tight = line == ".PD 0";
        }
        row += roff_text(line) + " ";
    }
    if (!collapsed(row).empty()) {
        rows.push_back(collapsed(row));
    }
    return rows;
}

TEST(MessagesDocumented, ReadmeShowsEveryMessageInBothLanguages) {
    const Rows rows = readme_rows(read_source("README.md"));
    ASSERT_FALSE(rows.empty()) << "no table under \"### Messages\"";
    EXPECT_EQ(missing_messages(rows), std::vector<std::string>{});
}

TEST(MessagesDocumented, ManualPageShowsEveryMessageInBothLanguages) {
    const Rows rows = manual_rows(read_source("docs/pixfetch.1"));
    ASSERT_FALSE(rows.empty()) << "no entries in the MESSAGES section";
    EXPECT_EQ(missing_messages(rows), std::vector<std::string>{});
}

// The check on small tables: a row without its English form does not show
// the message, nor do words out of their order.
TEST(MessagesDocumented, ARowShowsAMessageOnlyInBothLanguagesInOrder) {
    const auto missing_open_failed = [](const Rows& rows) {
        for (const std::string& name : missing_messages(rows)) {
            if (name == "open-failed") {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(missing_open_failed(
        readme_rows("### Messages\n| message | English |\n|---|---|\n| *NAME* "
                    "を開けませんでした。 | |\n")));
    EXPECT_FALSE(missing_open_failed(readme_rows(
        "### Messages\n| *NAME* を開けませんでした。 | Could not open *NAME*. |\n")));
    EXPECT_TRUE(missing_open_failed(readme_rows(
        "### Messages\n| を開けませんでした。 *NAME* | *NAME*. Could not open |\n")));
    EXPECT_TRUE(missing_open_failed(readme_rows(
        "### Other\n| *NAME* を開けませんでした。 | Could not open *NAME*. |\n")));
    const std::string page =
        ".SH MESSAGES\n"
        ".TP\n"
        ".BI NAME \" を開けませんでした。\"\n"
        ".PD 0\n"
        ".TP\n"
        ".BI \"Could not open \" NAME .\n"
        ".PD\n"
        "The camera file could not be opened.\n"
        ".TP\n"
        ".B Cannot open the serial port.\n"
        ".SH FILES\n";
    const Rows rows = manual_rows(page);
    EXPECT_EQ(
        rows,
        (Rows{"NAME を開けませんでした。 Could not open NAME. The camera file could "
              "not be opened.",
              "Cannot open the serial port."}));
    EXPECT_FALSE(missing_open_failed(rows));
    EXPECT_EQ(roff_text(".BR \\-N \" and \\fIcd\\fP\\(rq\\:\""), "-N and cd\"");
}

// A row stands for one message only: the row of the longer check result does
// not also stand for the shorter one, whose words it holds.
TEST(MessagesDocumented, EveryMessageNeedsARowOfItsOwn) {
    const auto missing = [](const Rows& rows, const std::string& name) {
        for (const std::string& missing_name : missing_messages(rows)) {
            if (missing_name == name) {
                return true;
            }
        }
        return false;
    };
    const std::string found_row =
        "| カメラは *N* baud で応答しました。画像 *M* 枚。 | The camera answers at *N* "
        "baud. Pictures: *M* | |\n";
    const std::string speed_row =
        "| カメラは *N* baud で応答しました。 | The camera answers at *N* baud. | |\n";
    const Rows both = readme_rows("### Messages\n" + found_row + speed_row);
    EXPECT_FALSE(missing(both, "check-result"));
    EXPECT_FALSE(missing(both, "check-speed"));
    const Rows found_only = readme_rows("### Messages\n" + found_row);
    EXPECT_NE(missing(found_only, "check-result"), missing(found_only, "check-speed"));
}

}  // namespace
