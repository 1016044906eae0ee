// The program without a known command word: the usage text, exit code 0,
// and the port is never touched. A port that cannot be opened: its message
// and exit code 1.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "run_tool.h"

namespace {

using namespace e2e;

const char kUsageUtf8[] =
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
    "\n";

TEST(Usage, PrintedInTheLocalesEncodingWithExitCodeZero) {
    struct Row {
        std::vector<std::string> arguments;
        const char* locale;
    };
    const Row rows[] = {
        {{}, "C"},
        {{}, "C.UTF-8"},
        {{"--help"}, "C.UTF-8"},
        {{"-J", "-P2", "-B1"}, "C"},
        {{"getal"}, "C.UTF-8"},
        {{"get", "A", "B", "C"}, "C"},
    };
    for (const Row& row : rows) {
        ToolOptions options;
        options.locale = row.locale;
        const ToolRun run = run_tool(row.arguments, options);
        EXPECT_EQ(run.exit_code, 0) << row.locale;
        EXPECT_EQ(run.output, tool_text(kUsageUtf8, row.locale)) << row.locale;
    }
}

TEST(Usage, NeverTouchesThePort) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    ToolOptions options;
    options.com1_device = ptsname(master);
    // Holding the device open ourselves keeps its far end readable.
    const int held = open(options.com1_device.c_str(), O_RDWR | O_NOCTTY);
    const ToolRun run = run_tool({"-P1", "nothing"}, options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, tool_text(kUsageUtf8, options.locale));
    pollfd entry{master, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 200), 0) << "bytes reached the line";
    close(held);
    close(master);
}

TEST(PortOpen, AMissingDeviceGivesItsMessageAndExitCodeOne) {
    for (const char* locale : {"C", "C.UTF-8"}) {
        ToolOptions options;
        options.locale = locale;
        options.com1_device = "/nonexistent/tty";
        const ToolRun run = run_tool({"dir"}, options);
        EXPECT_EQ(run.exit_code, 1) << locale;
        // Wine opens a mapped port whose device is missing, and then the
        // port refuses its line settings.
        const std::string named = testing_windows()
                                      ? "COM1: シリアルポートではありません\n"
                                      : options.com1_device + ": 見つかりません\n";
        EXPECT_EQ(run.output,
                  tool_text("ポートオープンエラーです。\nデバイス " + named, locale));
    }
}

}  // namespace
