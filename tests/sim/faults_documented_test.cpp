// pixfetch-sim's manual page and the trace's document name every kind of
// fault of the simulated camera's table, and no other, so that a kind added
// later cannot be missing from them.
//
// The manual page names a kind by an entry of its FAULTS section: a .TP tag
// whose first word, read as groff shows it (a "\-" is a hyphen), is the
// kind's word up to its value ("control=", "checksum [=n]"). docs/trace.md
// names the kinds in the row of its table for the `cam fault` line: the
// words in backquotes in the parentheses after `kind`.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "documents.h"
#include "sim/sim_faults.h"

namespace {

using documents::source_lines;
using Names = std::set<std::string>;

std::vector<std::string> text_lines(const std::string& text) {
    return documents::lines_of(std::istringstream(text));
}

// The kind a tag line names: its first argument without the roff escape of
// a hyphen, up to the value's form.
std::string tag_kind(const std::string& tag) {
    const std::size_t space = tag.find(' ');
    std::string word;
    const std::string argument = space == std::string::npos ? "" : tag.substr(space + 1);
    for (std::size_t i = 0; i < argument.size(); ++i) {
        if (argument.compare(i, 2, "\\-") == 0) {
            word += '-';
            ++i;
        } else if (std::string(" =[\\\"").find(argument[i]) != std::string::npos) {
            break;
        } else {
            word += argument[i];
        }
    }
    return word;
}

Names manual_kinds(const std::vector<std::string>& page) {
    Names kinds;
    bool inside = false;
    bool tag_next = false;
    for (const std::string& line : page) {
        if (line.rfind(".SH", 0) == 0) {
            inside = line == ".SH FAULTS";
        } else if (inside && tag_next) {
            kinds.insert(tag_kind(line));
        }
        tag_next = inside && line == ".TP";
    }
    return kinds;
}

Names trace_document_kinds(const std::vector<std::string>& document) {
    Names kinds;
    for (const std::string& line : document) {
        if (line.rfind("| `cam` | `fault` |", 0) != 0) {
            continue;
        }
        const std::size_t from = line.find("`kind` (");
        const std::size_t to = line.find(')', from);
        if (from == std::string::npos || to == std::string::npos) {
            continue;
        }
        for (const std::string& kind :
             documents::backquoted(line.substr(from + 8, to - from - 8))) {
            kinds.insert(kind);
        }
    }
    return kinds;
}

Names table_kinds() {
    const std::vector<std::string> names = sim::fault_kind_names();
    return Names(names.begin(), names.end());
}

TEST(FaultsDocumented, ManualPageNamesEveryKind) {
    const Names kinds = manual_kinds(source_lines("docs/pixfetch-sim.1"));
    ASSERT_FALSE(kinds.empty()) << "no entries in the FAULTS section";
    EXPECT_EQ(kinds, table_kinds());
}

TEST(FaultsDocumented, TraceDocumentNamesEveryKind) {
    const Names kinds = trace_document_kinds(source_lines("docs/trace.md"));
    ASSERT_FALSE(kinds.empty()) << "no `cam fault` row naming kinds";
    EXPECT_EQ(kinds, table_kinds());
}

// The readers on small texts: a tag names its kind whatever its macro, only
// the FAULTS section counts, and only the `kind` list of the fault row.
TEST(FaultsDocumented, TheReadersFindTheKindsNamed) {
    const std::string page =
        ".SH OPTIONS\n"
        ".TP\n"
        ".B \\-\\-fault\n"
        ".SH FAULTS\n"
        "A fault is\n"
        ".TP\n"
        ".BI control= code\\fR[\\fP + payload\\fR]\\fP\n"
        "Reply with that control code.\n"
        ".TP\n"
        ".BR checksum [\\fB=\\fP\\fIn\\fP]\n"
        ".TP\n"
        ".B hangup\\-write\n"
        ".SH EXIT STATUS\n"
        ".TP\n"
        ".B 2\n";
    EXPECT_EQ(manual_kinds(text_lines(page)),
              (Names{"control", "checksum", "hangup-write"}));
    const std::string document =
        "| `link` | `again` | `why` (`nak`, `resend`) | sent again |\n"
        "| `cam` | `fault` | `kind` (`control`, `hangup-write`), `command`, `code` "
        "(control) | a fault |\n";
    EXPECT_EQ(trace_document_kinds(text_lines(document)),
              (Names{"control", "hangup-write"}));
}

}  // namespace
