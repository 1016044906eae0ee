// The program without a known command word: the usage text, exit code 0,
// and the port is never touched; its language as the locale variables
// choose it, and on Windows, when none is set, as the user's interface
// language does. A port that cannot be opened: its message and exit code 1.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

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
    "  \tcheck\n"
    "  switch\n"
    "  \t-J  : jpeg save mode\t(ヘッダ取り除き)\n"
    "  \t-N  : ファイルが既にある画像は飛ばす\n"
    "  \t-Pn : 通信ポート\t(1:COM1, 2:COM2 ...)\tdefault:1 \n"
    "  \t-P<device> : シリアルデバイスを直接指定\t(例: -P/dev/ttyUSB0)\n"
    "  \t-Bm : 通信速度\t(1:9600, 2:19200, 3:38400)\tdefault:3\n"
    "  \t-T<file> : 実行の記録 (トレース) を <file> に書く\n"
    "\n";

const char kUsageEnglish[] =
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

// The variables as the program reads them from its environment: LC_ALL,
// LC_MESSAGES and LANG in this order, LANGUAGE only when they name a locale
// that is not C-like (so not when none of them is set: under POSIX that is
// Japanese, on Windows the interface language, tested below).
// None of these locales but C.UTF-8 need be installed.
TEST(Usage, InTheLanguageTheLocaleVariablesChoose) {
    struct Row {
        std::string lc_all;
        std::vector<std::string> environment;
        const char* usage;
        const char* prints_as;  // the locale whose encoding is expected
    };
    std::vector<Row> rows = {
        {"", {"LANG=en_US.UTF-8"}, kUsageEnglish, "C.UTF-8"},
        {"fr_FR", {}, kUsageEnglish, "C"},
        {"", {"LC_MESSAGES=en_US.UTF-8", "LANG=ja_JP.UTF-8"}, kUsageEnglish, "C.UTF-8"},
        {"", {"LC_MESSAGES=ja_JP.UTF-8", "LANG=en_US.UTF-8"}, kUsageUtf8, "C.UTF-8"},
        {"de_DE.UTF-8", {"LANGUAGE=ja"}, kUsageUtf8, "C.UTF-8"},
        {"ja_JP.UTF-8", {"LANGUAGE=fr:en_GB:ja"}, kUsageEnglish, "C.UTF-8"},
        {"C.UTF-8", {"LANGUAGE=en"}, kUsageUtf8, "C.UTF-8"},
    };
    if (!testing_windows()) {
        rows.push_back({"", {"LANGUAGE=en"}, kUsageUtf8, "C"});
    }
    for (const Row& row : rows) {
        ToolOptions options;
        options.locale = row.lc_all;
        options.environment = row.environment;
        options.environment.push_back("LC_CTYPE=");
        SCOPED_TRACE("LC_ALL=" + row.lc_all + " " +
                     testing::PrintToString(row.environment));
        const ToolRun run = run_tool({}, options);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.output, tool_text(row.usage, row.prints_as));
    }
}

// Under wine: the program's own variables decide when one is set; when none
// is, the user's interface language, which wine takes from the locale it is
// started under. Wine knows a locale only when the machine has it; the
// Japanese and German ones come from PIXFETCH_E2E_LOCALES (a LOCPATH folder
// holding ja_JP.UTF-8 and de_DE.UTF-8), and their rows are left out without
// it. Under C.UTF-8 wine's interface language is English.
TEST(Usage, OnWindowsTheVariablesOrElseTheInterfaceLanguage) {
    if (!testing_windows()) {
        GTEST_SKIP() << "the Windows build's choice";
    }
    const char* compiled = std::getenv("PIXFETCH_E2E_LOCALES");
    const std::vector<std::string> none = {
        "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG="};
    struct Row {
        const char* what;
        std::string wine_locale;           // wine's LC_ALL, and so its interface language
        std::vector<std::string> program;  // the program's own settings
        const char* usage;
    };
    const Row rows[] = {
        {"LC_ALL C.UTF-8, interface English", "C.UTF-8", {}, kUsageUtf8},
        {"no variable, interface English", "C.UTF-8", none, kUsageEnglish},
        {"LANG Japanese, interface English",
         "C.UTF-8",
         {"LC_ALL=", "LANG=ja_JP.UTF-8"},
         kUsageUtf8},
        {"no variable, interface Japanese", "ja_JP.UTF-8", none, kUsageUtf8},
        {"LANG English, interface Japanese",
         "ja_JP.UTF-8",
         {"LC_ALL=", "LANG=en_US.UTF-8"},
         kUsageEnglish},
        {"no variable, interface German", "de_DE.UTF-8", none, kUsageEnglish},
    };
    int shown = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ToolOptions options;
        options.locale = row.wine_locale;
        if (row.wine_locale != "C.UTF-8") {
            if (compiled == nullptr || compiled[0] == '\0') {
                continue;
            }
            options.environment = {std::string("LOCPATH=") + compiled};
        }
        options.windows_environment = row.program;
        const ToolRun run = run_tool({}, options);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.output, tool_text(row.usage));
        ++shown;
    }
    if (shown < static_cast<int>(std::size(rows))) {
        GTEST_SKIP() << "no compiled Japanese and German locales (PIXFETCH_E2E_LOCALES): "
                     << shown << " of " << std::size(rows) << " rows shown";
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

TEST(PortOpen, InEnglishUnderAnEnglishLocale) {
    ToolOptions options;
    options.locale = "";
    options.environment = {"LANG=en_US.UTF-8"};
    options.com1_device = "/nonexistent/tty";
    const ToolRun run = run_tool({"dir"}, options);
    EXPECT_EQ(run.exit_code, 1);
    const std::string named = testing_windows() ? "COM1: not a serial port\n"
                                                : options.com1_device + ": not found\n";
    EXPECT_EQ(run.output, "Cannot open the serial port.\nDevice " + named);
}

}  // namespace
