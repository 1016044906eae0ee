// What the tests that hold a document of the source tree against a table of
// the code share: the document's lines, and the words a piece of it gives
// in backquotes.
//
//   lines_of      a text's lines, as a stream gives them
//   source_lines  the lines of a file of the source tree (PIXFETCH_SOURCE_DIR)
//   backquoted    the words of a text that stand in backquotes, in order
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <istream>
#include <string>
#include <vector>

namespace documents {

inline std::vector<std::string> lines_of(std::istream&& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline std::vector<std::string> source_lines(const std::string& path) {
    std::ifstream in(std::string(PIXFETCH_SOURCE_DIR) + "/" + path);
    EXPECT_TRUE(in.good()) << path;
    return lines_of(std::move(in));
}

inline std::vector<std::string> backquoted(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t open = text.find('`'); open != std::string::npos;) {
        const std::size_t close = text.find('`', open + 1);
        if (close == std::string::npos) {
            break;
        }
        words.push_back(text.substr(open + 1, close - open - 1));
        open = text.find('`', close + 1);
    }
    return words;
}

}  // namespace documents
