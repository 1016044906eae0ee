// docs/trace.md names every event that a trace holds, with its source, and
// no event that nothing writes: the host's (the tool's table of events,
// common/trace_events.h, and the line the redaction adds, sim_redact.h)
// and the simulated camera's (its table,
// sim/sim_trace.h, and its requests, named as its command set names them),
// so that an event added later cannot be missing from the document, and
// one taken away cannot stay in it.
//
// The document names the host's events in the tables under "## The
// events", one table for each source under a heading that is the source's
// word ("### port"): the words in backquotes in a row's first cell. It
// names the camera's in the table of "## The camera's side", whose rows
// give a source in their first cell and its events in the second; the
// lines the camera shares with the host (its port reads and writes) are
// the host's rows.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/trace_events.h"
#include "documents.h"
#include "sim/sim_commands.h"
#include "sim/sim_redact.h"
#include "sim/sim_trace.h"
#include "support/trace_format.h"

namespace {

// An event as a line shows it: "port read".
using Events = std::set<std::string>;

using documents::backquoted;

// The cells of a table's row, "| a | b |": "a", "b".
std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::size_t from = row.find('|');
    while (from != std::string::npos) {
        const std::size_t to = row.find('|', from + 1);
        if (to == std::string::npos) {
            break;
        }
        out.push_back(row.substr(from + 1, to - from - 1));
        from = to;
    }
    return out;
}

// The rows of the tables of one section ("## ..."), each as its cells.
std::vector<std::pair<std::string, std::vector<std::string>>> section_rows(
    const std::vector<std::string>& lines, const std::string& section) {
    std::vector<std::pair<std::string, std::vector<std::string>>> rows;
    bool inside = false;
    std::string heading;  // the "### " heading the row stands under
    for (const std::string& line : lines) {
        if (line.rfind("## ", 0) == 0) {
            inside = line == "## " + section;
            heading.clear();
        } else if (inside && line.rfind("### ", 0) == 0) {
            heading = line.substr(4);
        } else if (inside && line.rfind("| `", 0) == 0) {
            rows.emplace_back(heading, cells(line));
        }
    }
    return rows;
}

Events host_document_events(const std::vector<std::string>& lines) {
    Events events;
    for (const auto& [heading, row] : section_rows(lines, "The events")) {
        for (const std::string& word : backquoted(row.at(0))) {
            events.insert(heading + " " + word);
        }
    }
    return events;
}

Events camera_document_events(const std::vector<std::string>& lines) {
    Events events;
    for (const auto& [heading, row] : section_rows(lines, "The camera's side")) {
        const std::vector<std::string> source = backquoted(row.at(0));
        for (const std::string& word : backquoted(row.at(1))) {
            events.insert(source.at(0) + " " + word);
        }
    }
    return events;
}

// The events of a trace's lines.
Events events_of(const std::string& trace) {
    Events events;
    for (const support::TraceLine& line : support::read_trace(trace)) {
        events.insert(line.source + " " + line.event);
    }
    return events;
}

// What a host's trace holds: the tool's events, and those the redaction
// (sim_redact.h) adds to a trace it redacts, as it adds them to a small one.
Events host_events() {
    Events events;
    for (int event = 0; event < TRACE_EVENT_COUNT; ++event) {
        const TraceEventWords& words = trace_event_words(static_cast<TraceEvent>(event));
        events.insert(std::string(trace_source_word(words.source)) + " " + words.word);
    }
    const std::string trace = "0.010 " + support::trace_opening(support::WHO_HOST) +
                              "\n"
                              "0.200 port write n=6 sent=6 C0 00 01 01 FE C1\n"
                              "0.900 port read n=7 C0 00 01 01 00 FE C1\n"
                              "1.000 app exit code=0\n";
    const sim::Redaction redaction = sim::redact_trace(trace);
    EXPECT_TRUE(redaction.ok) << redaction.problem;
    const Events before = events_of(trace);
    for (const std::string& event : events_of(redaction.text)) {
        if (before.count(event) == 0) {
            events.insert(event);
        }
    }
    return events;
}

Events camera_events() {
    Events events;
    for (const sim::EventWords& words : sim::camera_events()) {
        events.insert(std::string(words.source) + " " + words.word);
    }
    std::istringstream commands(sim::command_names() + " " + sim::UNKNOWN_COMMAND);
    for (std::string name; commands >> name;) {
        events.insert("cam " + name);
    }
    return events;
}

// Each event of `some` is one of `all`, named by what it is not.
void expect_among(const Events& some, const Events& all, const char* what) {
    for (const std::string& event : some) {
        EXPECT_EQ(all.count(event), 1u) << event << " is " << what;
    }
}

TEST(TraceEventsDocumented, TheHostsTablesAreTheEventsTheToolWrites) {
    const Events named = host_document_events(documents::source_lines("docs/trace.md"));
    ASSERT_FALSE(named.empty()) << "no tables under \"## The events\"";
    const Events written = host_events();
    expect_among(written, named, "written, not named");
    expect_among(named, written, "named, not written");
}

// Every event the camera writes is named, in the camera's table or, for a
// line it shares with the host, in the host's; every event of the camera's
// table is one it writes.
TEST(TraceEventsDocumented, TheCamerasEventsAreNamedAndTheCamerasTableWritten) {
    const std::vector<std::string> lines = documents::source_lines("docs/trace.md");
    const Events own = camera_document_events(lines);
    ASSERT_FALSE(own.empty()) << "no table under \"## The camera's side\"";
    Events named = own;
    named.merge(host_document_events(lines));
    const Events written = camera_events();
    expect_among(written, named, "written, not named");
    expect_among(own, written, "named, not written");
}

// The readers on a small text: a row names its event under its section's
// source heading, every backquoted word of the event cell counts, and rows
// of other sections do not.
TEST(TraceEventsDocumented, TheReadersFindTheEventsNamed) {
    const std::string text =
        "## A line\n"
        "| `trace` | a row of no event table |\n"
        "## The events\n"
        "### app\n"
        "| event | fields | what it is |\n"
        "|---|---|---|\n"
        "| `trace` | `format`, `who` | the first line |\n"
        "### cam\n"
        "| `first`, `next` | `rc` | a directory entry |\n"
        "## The camera's side\n"
        "| source | event | fields | what it is |\n"
        "| `port` | `hold`, `let-go` | | held |\n"
        "| `cam` | `unknown` | `length` | a request |\n"
        "## An excerpt\n"
        "| `link` | `again` | after the tables |\n";
    const std::vector<std::string> lines = documents::lines_of(std::istringstream(text));
    EXPECT_EQ(host_document_events(lines),
              (Events{"app trace", "cam first", "cam next"}));
    EXPECT_EQ(camera_document_events(lines),
              (Events{"port hold", "port let-go", "cam unknown"}));
}

}  // namespace
