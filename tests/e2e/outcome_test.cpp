// What a user learns and keeps after a run: every picture that is not saved
// says so (in English too), a failed save leaves an existing file as it was
// (or, written in place, empty), -N re-runs download only what is missing
// and never keep another file in a picture's place, a named pipe nobody
// reads is a write failure at once, a local name too long for its folder is
// refused before its transfer, -P names the device, a port that does not
// open says which device and why, and a locale the machine does not have is
// judged by its name.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "end_to_end.h"

namespace {

using namespace e2e;

const std::string NO_ANSWER =
    "カメラから応答がありません。ケーブル、電源、通信速度を確かめてください。\n";
const std::string WALK_BROKEN = "ディレクトリを最後まで読めませんでした。\n";

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void write_bytes(const fs::path& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

// The user an unprivileged run is made as, when this test runs as root.
bool as_root() { return geteuid() == 0; }
const passwd* nobody() { return getpwnam("nobody"); }

class Outcome : public EndToEnd {
protected:
    // A run as nobody in `folder`, over a PIC00001.PMP ("an older picture")
    // that nobody may write; the camera's terminal is open to everyone.
    ToolOptions as_nobody_over_an_older_picture(const fs::path& folder) {
        chmod(camera_.port_path().c_str(), 0666);
        write_file(folder / "PIC00001.PMP", "an older picture");
        chmod((folder / "PIC00001.PMP").c_str(), 0666);
        ToolOptions as_nobody = options();
        as_nobody.folder = folder.string();
        as_nobody.user = static_cast<int>(nobody()->pw_uid);
        as_nobody.group = static_cast<int>(nobody()->pw_gid);
        return as_nobody;
    }
    // getall of PIC00001.PMP, a picture of 5000 bytes, under a file-size
    // limit of 1000: the save fails, is told and counted.
    void expect_getall_not_saved_under_a_limit(ToolOptions limited) {
        limited.file_size_limit = 1000;
        const ToolRun result = run_tool({"getall"}, limited);
        camera_.settle();
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.output,
                  "\nPIC00001.PMP\n" + dots(3) +
                      tool_text("ファイル PIC00001.PMP に書き込めませんでした。\n"
                                "1 枚の画像を保存できませんでした。\n"));
        EXPECT_EQ(files(), (std::vector<std::string>{"PIC00001.PMP"}));
    }
    std::size_t count_of_opens() const {
        std::size_t opens = 0;
        for (const Bytes& request : requests()) {
            opens +=
                request.size() > 2 && request[0] == 0x02 && request[1] == 0x0A ? 1 : 0;
        }
        return opens;
    }
};

TEST_F(Outcome, EveryPictureNotSavedIsToldAndCounted) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    camera_.link()->add_file(PICTURES, "PIC00002.PMP", picture(100, 12));
    camera_.link()->add_file(PICTURES, "PIC00003.PMP", picture(5000, 12));
    camera_.link()->add_file(PICTURES, "PIC00004.PMP", picture(100, 12));
    // The first open fails (the receiver gives up on five damaged frames),
    // the third picture's second block never comes, and the fourth picture
    // meets a folder of its name.
    camera_.link()->add_fault(Fault::corrupt_checksum(5).on_command(command::file_open));
    camera_.link()->add_fault(Fault::silent().on_command(command::file_read, 4));
    fs::create_directory(folder_ / "PIC00004.PMP");
    const ToolRun result = run({"getall"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output,
              "\nPIC00001.PMP\n" + tool_text("PIC00001.PMP を開けませんでした。\n") +
                  "PIC00002.PMP\n" + dots(2) + "PIC00003.PMP\n" + dots(1) +
                  tool_text("PIC00003.PMP を受信できませんでした。\n") +
                  "PIC00004.PMP\n" + dots(2) +
                  tool_text("ファイル PIC00004.PMP に書き込めませんでした。\n"
                            "3 枚の画像を保存できませんでした。\n"));
    EXPECT_EQ(files(), (std::vector<std::string>{"PIC00002.PMP", "PIC00004.PMP"}));
    EXPECT_EQ(file("PIC00002.PMP"), picture(100, 12));
    // The messages add nothing on the line: no close for the file that did
    // not open, one for each of the others.
    EXPECT_EQ(requests(),
              join<Bytes>({{CONNECT, cd(PICTURES), first(""), open_file("PIC00001.PMP"),
                            NEXT, open_file("PIC00002.PMP")},
                           reads(2),
                           {CLOSE, NEXT, open_file("PIC00003.PMP")},
                           reads(2),
                           {CLOSE, NEXT, open_file("PIC00004.PMP")},
                           reads(2),
                           {CLOSE, NEXT, DISCONNECT}}));
}

// The same told in English under an English locale (not installed): an
// open that fails, a picture skipped with -N, a transfer that breaks off,
// and the count at the end; the listing and the dots are as they are in
// Japanese.
TEST_F(Outcome, InEnglishEveryPictureNotSavedIsToldAndCounted) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    camera_.link()->add_file(PICTURES, "PIC00002.PMP", picture(100, 12));
    camera_.link()->add_file(PICTURES, "PIC00003.PMP", picture(5000, 12));
    camera_.link()->add_file(PICTURES, "PIC00004.PMP", picture(100, 12));
    const Bytes saved_before = picture(100, 12);
    write_bytes(folder_ / "PIC00002.PMP", saved_before);
    // The first open fails; the second picture is found saved after its one
    // read; the third picture's second block never comes.
    camera_.link()->add_fault(Fault::corrupt_checksum(5).on_command(command::file_open));
    camera_.link()->add_fault(Fault::silent().on_command(command::file_read, 3));
    ToolOptions english = options();
    english.locale = "";
    english.environment = {"LANG=en_US.UTF-8"};
    const ToolRun result = run_tool({"getall", "-N"}, english);
    camera_.settle();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output,
              "\nPIC00001.PMP\nCould not open PIC00001.PMP.\n"
              "PIC00002.PMP\nPIC00002.PMP is there already: skipped.\n"
              "PIC00003.PMP\n" +
                  dots(1) + "Could not receive PIC00003.PMP.\n" + "PIC00004.PMP\n" +
                  dots(2) + "Pictures not saved: 2\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"PIC00002.PMP", "PIC00004.PMP"}));
    EXPECT_EQ(file("PIC00002.PMP"), saved_before);
    EXPECT_EQ(file("PIC00004.PMP"), picture(100, 12));
}

TEST_F(Outcome, ACameraThatDoesNotAnswerTheConnectIsToldOfAndTheRunGoesOn) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    camera_.link()->add_fault(Fault::silent().on_command(command::connect));
    const ToolRun result = run({"dir", PICTURES});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, tool_text(NO_ANSWER) + "\nPIC00001.PMP\n\n");
    EXPECT_EQ(requests(), (Requests{CONNECT, first(PICTURES), NEXT, DISCONNECT}));
}

// A small file-size limit makes the write itself fail: the file there
// before keeps what it held, and no temporary file is left.
TEST_F(Outcome, AFailedSaveLeavesTheFileThereAsItWas) {
    if (testing_windows()) {
        GTEST_SKIP() << "a file-size limit does not reach an emulated program";
    }
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(5000, 12));
    write_file(folder_ / "PIC00001.PMP", "an older picture");
    expect_getall_not_saved_under_a_limit(options());
    EXPECT_EQ(file("PIC00001.PMP"), text_bytes("an older picture"));
}

// The pictures of the -N tests: three blocks behind a header of 16 bytes,
// one block, two blocks; an older picture under the same name differs from
// it within the first block (its body after the header, as a different
// photograph would).
Bytes big_picture() { return picture(9000, 16); }
Bytes small_picture() { return picture(100, 12); }
Bytes middle_picture() { return picture(5000, 12); }
Bytes older(Bytes data) {
    data[40] ^= 0xFF;
    return data;
}
Bytes without_header(const Bytes& data, std::size_t header) {
    return Bytes(data.begin() + static_cast<long>(header), data.end());
}

// The trial: an older PIC00002.JPG, a getall that fails on picture 2 (the
// older file is kept), then the advice, getall -N: the picture saved by the
// first run is skipped after its first block, the older file is told to
// differ and is replaced by the camera's picture.
TEST_F(Outcome, AfterAFailureGetallSkipExistingFetchesExactlyWhatIsMissing) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", big_picture());
    camera_.link()->add_file(PICTURES, "PIC00002.PMP", middle_picture());
    write_bytes(folder_ / "PIC00002.JPG", older(without_header(middle_picture(), 12)));
    // Picture 1 takes four reads; the second block of picture 2 never comes.
    camera_.link()->add_fault(Fault::silent().on_command(command::file_read, 6));
    ToolRun result = run({"getall", "-J"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "\nPIC00001.PMP\n" + dots(4) + "head = 16\nPIC00002.PMP\n" +
                                 dots(1) +
                                 tool_text("PIC00002.PMP を受信できませんでした。\n"
                                           "1 枚の画像を保存できませんでした。\n"));
    EXPECT_EQ(file("PIC00002.JPG"), older(without_header(middle_picture(), 12)));

    camera_.link()->clear_record();
    result = run({"getall", "-J", "-N"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output,
              "\nPIC00001.PMP\n" +
                  tool_text("PIC00001.JPG はもうあるので飛ばします。\n") +
                  "PIC00002.PMP\n" +
                  tool_text("PIC00002.JPG はカメラの画像と違うので、受信し直します。\n") +
                  dots(3) + "head = 12\n");
    EXPECT_EQ(requests(),
              join<Bytes>({{CONNECT, cd(PICTURES), first(""), open_file("PIC00001.PMP"),
                            READ, CLOSE, NEXT, open_file("PIC00002.PMP")},
                           reads(3),
                           {CLOSE, NEXT, DISCONNECT}}));
    EXPECT_EQ(files(), (std::vector<std::string>{"PIC00001.JPG", "PIC00002.JPG"}));
    EXPECT_EQ(file("PIC00001.JPG"), without_header(big_picture(), 16));
    EXPECT_EQ(file("PIC00002.JPG"), without_header(middle_picture(), 12));
}

// A folder of older pictures under the camera's names (an older one, a
// shorter file), in jpeg mode and in plain mode: getall -N tells each that
// it differs and downloads it; a second getall -N skips every picture after
// its first block, one read request each; without -N a file is replaced.
struct SkipModeRow {
    const char* name;
    std::vector<std::string> switches;
    const char* extension;
    bool jpeg_mode;  // the save cuts the headers off, telling each
};

void PrintTo(const SkipModeRow& row, std::ostream* out) { *out << row.name; }

class SkipExisting : public Outcome, public testing::WithParamInterface<SkipModeRow> {};

TEST_P(SkipExisting, ComparesTheFirstBlockAndSkipsOnlyTheCamerasPicture) {
    const SkipModeRow& row = GetParam();
    const std::vector<Bytes> camera = {big_picture(), small_picture(), middle_picture()};
    const std::size_t jpeg_headers[] = {16, 12, 12};
    const std::size_t no_headers[] = {0, 0, 0};
    const std::size_t* headers = row.jpeg_mode ? jpeg_headers : no_headers;
    std::vector<std::string> names;
    std::vector<Bytes> saved;
    for (std::size_t i = 0; i < camera.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        camera_.link()->add_file(PICTURES, "PIC0000" + number + ".PMP", camera[i]);
        names.push_back("PIC0000" + number + row.extension);
        saved.push_back(without_header(camera[i], headers[i]));
    }
    write_bytes(folder_ / names[0], older(saved[0]));
    write_bytes(folder_ / names[1], older(saved[1]));
    write_bytes(folder_ / names[2], Bytes(saved[2].begin(), saved[2].begin() + 1000));
    std::vector<std::string> arguments = {"getall", "-N"};
    arguments.insert(arguments.end(), row.switches.begin(), row.switches.end());

    ToolRun result = run(arguments);
    EXPECT_EQ(result.exit_code, 0);
    const int blocks[] = {4, 2, 3};
    std::string expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        expected +=
            (i == 0 ? "\n" : "") + std::string("PIC0000") + std::to_string(i + 1) +
            ".PMP\n" +
            tool_text(names[i] + " はカメラの画像と違うので、受信し直します。\n") +
            dots(blocks[i]);
        if (row.jpeg_mode) {
            expected += "head = " + std::to_string(headers[i]) + "\n";
        }
    }
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(requests(),
              join<Bytes>({{CONNECT, cd(PICTURES), first(""), open_file("PIC00001.PMP")},
                           reads(4),
                           {CLOSE, NEXT, open_file("PIC00002.PMP")},
                           reads(2),
                           {CLOSE, NEXT, open_file("PIC00003.PMP")},
                           reads(3),
                           {CLOSE, NEXT, DISCONNECT}}));
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(file(names[i]), saved[i]) << names[i];
    }
    EXPECT_EQ(files(), names);

    camera_.link()->clear_record();
    result = run(arguments);
    EXPECT_EQ(result.exit_code, 0);
    expected.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
        expected += (i == 0 ? "\n" : "") + std::string("PIC0000") +
                    std::to_string(i + 1) + ".PMP\n" +
                    tool_text(names[i] + " はもうあるので飛ばします。\n");
    }
    EXPECT_EQ(result.output, expected);
    Requests skipped = {CONNECT, cd(PICTURES), first("")};
    for (const char* name : {"PIC00001.PMP", "PIC00002.PMP", "PIC00003.PMP"}) {
        const Requests one = {open_file(name), READ, CLOSE, NEXT};
        skipped.insert(skipped.end(), one.begin(), one.end());
    }
    skipped.push_back(DISCONNECT);
    EXPECT_EQ(requests(), skipped);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(file(names[i]), saved[i]) << names[i];
    }

    // Without -N the file there is replaced, whatever it holds.
    write_bytes(folder_ / names[1], older(saved[1]));
    std::vector<std::string> get = {"get", "PIC00002.PMP"};
    get.insert(get.end(), row.switches.begin(), row.switches.end());
    run(get);
    EXPECT_EQ(file(names[1]), saved[1]);
}

INSTANTIATE_TEST_SUITE_P(Modes, SkipExisting,
                         testing::Values(SkipModeRow{"JpegMode", {"-J"}, ".JPG", true},
                                         SkipModeRow{"PlainMode", {}, ".PMP", false}),
                         [](const testing::TestParamInfo<SkipModeRow>& row_info) {
                             return std::string(row_info.param.name);
                         });

// A file dated after January 2038, as every file written from then on is,
// is there as any other: a re-run with -N skips the picture saved before,
// and a picture saved again over it keeps its mode. (Where a file's time
// does not fit the program's time_t, the system answers no question about
// the file: it would be taken for missing.)
TEST_F(Outcome, AFileDatedAfter2038IsThereAsAnyOther) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", small_picture());
    write_bytes(folder_ / "PIC00001.PMP", small_picture());
    chmod((folder_ / "PIC00001.PMP").c_str(), 0640);
    constexpr long long YEAR_2040 = 2208988800;  // 2040-01-01, in seconds
    const timespec times[2] = {{static_cast<time_t>(YEAR_2040), 0},
                               {static_cast<time_t>(YEAR_2040), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder_ / "PIC00001.PMP").c_str(), times, 0), 0);
    struct stat info {};
    ASSERT_EQ(stat((folder_ / "PIC00001.PMP").c_str(), &info), 0);
    ASSERT_EQ(static_cast<long long>(info.st_mtime), YEAR_2040);

    ToolRun result = run({"getall", "-N"});
    EXPECT_EQ(result.output, "\nPIC00001.PMP\n" +
                                 tool_text("PIC00001.PMP はもうあるので飛ばします。\n"));

    result = run({"get", "PIC00001.PMP"});
    EXPECT_EQ(result.output, dots(2));
    EXPECT_EQ(file("PIC00001.PMP"), small_picture());
    if (!testing_windows()) {
        ASSERT_EQ(stat((folder_ / "PIC00001.PMP").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
    }
}

TEST_F(Outcome, APortNamedByItsDevice) {
    if (testing_windows()) {
        GTEST_SKIP() << "the device's path is the emulator's business";
    }
    camera_.link()->add_file("/ONE", "A.PMP", Bytes(10, 1));
    ToolOptions by_path = options();
    by_path.com1_device.clear();
    const ToolRun result = run_tool({"dir", "/ONE", "-P" + camera_.port_path()}, by_path);
    camera_.settle();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "\nA.PMP\n\n");
}

// Each reason a port does not open, on the line after the port-open
// message; nothing reaches the camera.
TEST_F(Outcome, APortThatDoesNotOpenNamesItsDeviceAndWhy) {
    if (testing_windows()) {
        GTEST_SKIP() << "the emulator maps its own devices";
    }
    const std::string missing = (folder_ / "no-such-tty").string();
    const std::string plain = (folder_ / "plain-file").string();
    const std::string locked = (folder_ / "locked-file").string();
    write_file(plain, "not a terminal");
    write_file(locked, "not for everyone");
    chmod(locked.c_str(), as_root() ? 0600 : 0000);
    chmod(folder_.c_str(), 0755);  // only the file's own mode keeps anyone out
    // The first run holds the camera's port while its connect and its first
    // directory request go unanswered.
    camera_.link()->add_fault(Fault::silent().repeat(2));
    support::Child first_run = start_tool({"dir"}, options());
    ASSERT_TRUE(wait_until([&] { return !requests().empty(); }));

    struct Row {
        std::string device;
        std::string reason;
        bool unprivileged;
    };
    const Row rows[] = {
        {missing, "見つかりません", false},
        {locked, "開く権限がありません (dialout グループに入っているか確かめてください)",
         true},
        {camera_.port_path(), "ほかのプログラムが使っています", false},
        {plain, "シリアルポートではありません", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.device);
        ToolOptions failing = options();
        failing.com1_device.clear();
        if (row.unprivileged && as_root()) {
            ASSERT_NE(nobody(), nullptr);
            failing.folder = "/";
            failing.user = static_cast<int>(nobody()->pw_uid);
            failing.group = static_cast<int>(nobody()->pw_gid);
        }
        const ToolRun result = run_tool({"dir", "-P" + row.device}, failing);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.output, tool_text("ポートオープンエラーです。\nデバイス " +
                                           row.device + ": " + row.reason + "\n"));
    }
    const ToolRun first_result = finish_tool(first_run);
    EXPECT_EQ(first_result.exit_code, 0);
    EXPECT_EQ(first_result.output, tool_text(NO_ANSWER + WALK_BROKEN));
    camera_.settle();
    EXPECT_EQ(requests(), (Requests{CONNECT, first(""), DISCONNECT}));
}

// A locale that is named but not installed: its codeset decides.
TEST_F(Outcome, ALocaleNotInstalledIsJudgedByItsName) {
    if (testing_windows()) {
        GTEST_SKIP() << "the Windows build follows the console's code page";
    }
    struct Row {
        std::string lc_all;
        std::string lang;
        const char* prints_as;  // the locale whose encoding is expected
    };
    const Row rows[] = {
        {"ja_JP.UTF-8", "", "C.UTF-8"},
        {"", "ja_JP.utf8", "C.UTF-8"},
        {"", "xx_XX.Utf-8@euro", "C.UTF-8"},
        {"ja_JP.SJIS", "ja_JP.UTF-8", "C"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lc_all + "/" + row.lang);
        ToolOptions named = options();
        named.com1_device = missing_device();
        named.locale = row.lc_all;
        // The message locale keeps the texts Japanese whatever LANG's
        // language (xx is none), so that their encoding shows.
        named.environment = {"LANG=" + row.lang, "LC_CTYPE=", "LC_MESSAGES=ja_JP.UTF-8"};
        const ToolRun result = run_tool({"dir"}, named);
        EXPECT_EQ(result.output, tool_text("ポートオープンエラーです。\nデバイス " +
                                               missing_device() + ": 見つかりません\n",
                                           row.prints_as));
    }
}

// Names Windows would not store as plain files of the current folder: a
// drive or a stream, a device name. Windows refuses them; elsewhere they
// are plain names.
TEST_F(Outcome, CameraNamesWindowsWouldNotStoreAsFiles) {
    const std::vector<std::string> odd = {"C:AB.PMP", "COM2.PMP", "nul.PMP"};
    for (const std::string& name : odd) {
        camera_.link()->add_file(PICTURES, name, picture(100, 12));
    }
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    const ToolRun result = run({"getall"});
    EXPECT_EQ(result.exit_code, 0);
    std::string expected = "\n";
    for (const std::string& name : odd) {
        expected +=
            name + "\n" +
            (testing_windows()
                 ? tool_text(name + " はフォルダの外を指す名前なので保存しません。\n")
                 : dots(2));
    }
    expected += "PIC00001.PMP\n" + dots(2);
    if (testing_windows()) {
        expected += tool_text("3 枚の画像を保存できませんでした。\n");
    }
    EXPECT_EQ(result.output, expected);
    const std::vector<std::string> saved =
        testing_windows()
            ? std::vector<std::string>{"PIC00001.PMP"}
            : std::vector<std::string>{"C:AB.PMP", "COM2.PMP", "PIC00001.PMP", "nul.PMP"};
    EXPECT_EQ(files(), saved);
    EXPECT_EQ(count_of_opens(), testing_windows() ? 1u : 4u);
}

// A walk that a failed request or a reply that does not belong ends before
// the end of the directory says so, after the listing (dir) or where the
// walk ends (getall, before its count); the end of the directory ends it
// silently. The requests on the line are those of before.
TEST_F(Outcome, AWalkThatBreaksOffSaysSo) {
    for (const char* name : {"PIC00001.PMP", "PIC00002.PMP", "PIC00003.PMP"}) {
        camera_.link()->add_file(PICTURES, name, picture(100, 12));
    }
    struct Row {
        const char* what;
        std::vector<Fault> faults;
        std::vector<std::string> arguments;
        std::string output;
        Requests requests;
    };
    const Row rows[] = {
        {"dir, silent on the third next",
         {Fault::silent().on_command(command::dir_next, 3)},
         {"dir", PICTURES},
         "\nPIC00001.PMP\nPIC00002.PMP\nPIC00003.PMP\n\n" + tool_text(WALK_BROKEN),
         {CONNECT, first(PICTURES), NEXT, NEXT, NEXT, DISCONNECT}},
        {"dir, silent on the first request",
         {Fault::silent().on_command(command::dir_first)},
         {"dir", PICTURES},
         tool_text(WALK_BROKEN),
         {CONNECT, first(PICTURES), DISCONNECT}},
        {"dir, the end of the directory",
         {},
         {"dir", PICTURES},
         "\nPIC00001.PMP\nPIC00002.PMP\nPIC00003.PMP\n\n",
         {CONNECT, first(PICTURES), NEXT, NEXT, NEXT, DISCONNECT}},
        {"getall, a reply to next that does not belong",
         {Fault::wrong_echo().on_command(command::dir_next, 2)},
         {"getall"},
         "\nPIC00001.PMP\n" + dots(2) + "PIC00002.PMP\n" + dots(2) +
             tool_text(WALK_BROKEN),
         join<Bytes>({{CONNECT, cd(PICTURES), first(""), open_file("PIC00001.PMP")},
                      reads(2),
                      {CLOSE, NEXT, open_file("PIC00002.PMP")},
                      reads(2),
                      {CLOSE, NEXT, DISCONNECT}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        camera_.link()->clear_record();
        for (const Fault& fault : row.faults) {
            camera_.link()->add_fault(fault);
        }
        const ToolRun result = run(row.arguments);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.output, row.output);
        EXPECT_EQ(requests(), row.requests);
    }
}

// A walk broken inside getall after a picture that was not saved: the
// walk's message comes where the walk ended, the count last.
TEST_F(Outcome, AWalkBrokenAfterAFailedPictureEndsWithTheCount) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    camera_.link()->add_file(PICTURES, "PIC00002.PMP", picture(100, 12));
    camera_.link()->add_fault(Fault::silent().on_command(command::file_read));
    camera_.link()->add_fault(Fault::silent().on_command(command::dir_next));
    const ToolRun result = run({"getall"});
    EXPECT_EQ(result.output,
              "\nPIC00001.PMP\n\n" +
                  tool_text("PIC00001.PMP を受信できませんでした。\n" + WALK_BROKEN +
                            "1 枚の画像を保存できませんでした。\n"));
    EXPECT_EQ(requests(),
              (Requests{CONNECT, cd(PICTURES), first(""), open_file("PIC00001.PMP"), READ,
                        CLOSE, NEXT, DISCONNECT}));
}

// A name the camera does not have: it answers the open with a status other
// than 0 and the read with an empty file. Nothing is saved, the open
// failure is told and counted, and a later -N run does not take it for
// saved. The requests stay open, read, close.
TEST_F(Outcome, AFileTheCameraRefusedIsNotSaved) {
    const std::string refused = tool_text("NOPE.PMP を開けませんでした。\n");
    ToolRun result = run({"get", "NOPE.PMP"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, dots(1) + refused);
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(requests(), (Requests{CONNECT, cd(PICTURES), open_file("NOPE.PMP"), READ,
                                    CLOSE, DISCONNECT}));

    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    camera_.link()->add_file(PICTURES, "PIC00002.PMP", picture(100, 12));
    camera_.link()->add_fault(
        Fault::data_reply({0x02, 0x0A, 0x00, 0x00, 0x01}).on_command(command::file_open));
    camera_.link()->clear_record();
    result = run({"getall", "-N"});
    EXPECT_EQ(result.output, "\nPIC00001.PMP\n" + dots(1) +
                                 tool_text("PIC00001.PMP を開けませんでした。\n") +
                                 "PIC00002.PMP\n" + dots(2) +
                                 tool_text("1 枚の画像を保存できませんでした。\n"));
    EXPECT_EQ(files(), (std::vector<std::string>{"PIC00002.PMP"}));
    EXPECT_EQ(requests(),
              join<Bytes>({{CONNECT, cd(PICTURES), first(""), open_file("PIC00001.PMP"),
                            READ, CLOSE, NEXT, open_file("PIC00002.PMP")},
                           reads(2),
                           {CLOSE, NEXT, DISCONNECT}}));
}

// A symbolic link to a file on a nearly full disk: the save that does not
// fit leaves the file the link names as it was, and the link a link.
TEST_F(Outcome, ALinkToAFileOnAFullDiskKeepsThatFile) {
    if (testing_windows() || geteuid() != 0) {
        GTEST_SKIP() << "needs a small file system of its own (root, Linux)";
    }
    const fs::path small = folder_ / "small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    const std::string precious(40000, 'p');
    write_file(small / "precious.dat", precious);
    fs::create_symlink(small / "precious.dat", folder_ / "PIC00001.PMP");
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(80000, 12));
    const ToolRun result = run({"getall"});
    std::string kept;
    {  // closed before the unmount, which a file still open would refuse
        std::ifstream in(small / "precious.dat", std::ios::binary);
        kept.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> on_small;
    for (const auto& entry : fs::directory_iterator(small)) {
        on_small.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(umount(small.c_str()), 0);
    EXPECT_EQ(result.output,
              "\nPIC00001.PMP\n" + dots(21) +
                  tool_text("ファイル PIC00001.PMP に書き込めませんでした。\n"
                            "1 枚の画像を保存できませんでした。\n"));
    EXPECT_EQ(kept, precious);
    EXPECT_EQ(on_small, (std::vector<std::string>{"precious.dat"}));
    EXPECT_TRUE(fs::is_symlink(folder_ / "PIC00001.PMP"));
}

// A file the user may write, where no temporary file can stand in for it:
// its folder refuses new files (root's, 0755), or a sticky folder refuses
// to let another user's file be replaced. It is written in place, and no
// temporary file is left.
TEST_F(Outcome, AWritableFileInAFolderThatRefusesNewFilesIsWrittenInPlace) {
    if (testing_windows() || !as_root() || nobody() == nullptr) {
        GTEST_SKIP() << "needs root, to run as another user";
    }
    const Bytes data = picture(5000, 12);
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", data);
    chmod(folder_.c_str(), 0755);
    for (const mode_t folder_mode : {0755, 01777}) {
        SCOPED_TRACE(folder_mode);
        const fs::path folder = folder_ / (folder_mode == 0755 ? "closed" : "sticky");
        fs::create_directory(folder);
        chmod(folder.c_str(), folder_mode);
        const ToolOptions as_nobody = as_nobody_over_an_older_picture(folder);
        camera_.link()->clear_record();
        const ToolRun result = run_tool({"get", "PIC00001.PMP"}, as_nobody);
        camera_.settle();
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.output, dots(3));
        std::ifstream in(folder / "PIC00001.PMP", std::ios::binary);
        EXPECT_EQ(
            Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            data);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, (std::vector<std::string>{"PIC00001.PMP"}));
    }
}

// A named pipe as a picture's local name is written in place, and its open
// never waits: with nobody reading it, the save fails at once with the
// write message (getall counts it), the pipe left as it was; with a reader,
// the picture goes through it whole.
TEST_F(Outcome, ANamedPipeThatNobodyReadsIsAWriteFailureAtOnce) {
    if (testing_windows()) {
        GTEST_SKIP() << "named pipes of the file system";
    }
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    const fs::path pipe = folder_ / "PIC00001.PMP";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string not_written =
        tool_text("ファイル PIC00001.PMP に書き込めませんでした。\n");
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        std::string output;
    };
    const Row rows[] = {
        {"get", {"get", "PIC00001.PMP"}, dots(2) + not_written},
        {"getall",
         {"getall", "-N"},
         "\nPIC00001.PMP\n" + dots(2) + not_written +
             tool_text("1 枚の画像を保存できませんでした。\n")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        camera_.link()->clear_record();
        bool ended = false;
        const ToolRun result = run_by_a_pipe(row.arguments, pipe, &ended);
        ASSERT_TRUE(ended) << "the run waited for a reader of its picture";
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.output, row.output);
        struct stat info {};
        ASSERT_EQ(lstat(pipe.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        EXPECT_EQ(files(), (std::vector<std::string>{"PIC00001.PMP"}));
    }

    ToolRun result;
    const std::string received =
        run_through_a_pipe({"get", "PIC00001.PMP"}, pipe, &result);
    EXPECT_EQ(result.output, dots(2));
    EXPECT_EQ(Bytes(received.begin(), received.end()), picture(100, 12));
}

// The same file where the write fails (a file-size limit, SIGXFSZ at its
// default as a shell's ulimit -f leaves it): it is left empty, not cut where
// the limit struck, so that a re-run with -N downloads the picture whole.
TEST_F(Outcome, AFailedWriteInPlaceLeavesAnEmptyFileThatSkipExistingFetchesAgain) {
    if (testing_windows() || !as_root() || nobody() == nullptr) {
        GTEST_SKIP() << "needs root, to run as another user with a file-size limit";
    }
    const Bytes data = picture(5000, 12);
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", data);
    chmod(folder_.c_str(), 0755);  // root's: no temporary file can stand in
    const ToolOptions as_nobody = as_nobody_over_an_older_picture(folder_);
    ToolOptions signalled = as_nobody;
    signalled.file_size_signal = true;
    expect_getall_not_saved_under_a_limit(signalled);
    EXPECT_EQ(file("PIC00001.PMP"), Bytes());

    camera_.link()->clear_record();
    const ToolRun result = run_tool({"getall", "-N"}, as_nobody);
    camera_.settle();
    EXPECT_EQ(result.output, "\nPIC00001.PMP\n" + dots(3));
    EXPECT_EQ(file("PIC00001.PMP"), data);
    EXPECT_EQ(requests(),
              join<Bytes>({{CONNECT, cd(PICTURES), first(""), open_file("PIC00001.PMP")},
                           reads(3),
                           {CLOSE, NEXT, DISCONNECT}}));
}

// Interrupted after that failed write (stopped at its sync by the preloaded
// library, the picture cut short by the limit): the interrupt waits until
// the file is cut, so that the run leaves no part of a picture behind for -N
// to take for one.
TEST_F(Outcome, AnInterruptInAFailedWriteInPlaceWaitsForTheCut) {
    if (testing_windows() || !as_root() || nobody() == nullptr) {
        GTEST_SKIP() << "needs root, to run as another user with a file-size limit";
    }
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(5000, 12));
    chmod(folder_.c_str(), 0755);  // root's: no temporary file can stand in
    ToolOptions stopping = as_nobody_over_an_older_picture(folder_);
    stopping.file_size_limit = 1000;
    stopping.environment = {"LD_PRELOAD=" + reachable_copy(STOP_AT_SYNC_LIBRARY),
                            "ASAN_OPTIONS=verify_asan_link_order=0"};
    support::Child child = start_tool({"getall"}, stopping);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, WUNTRACED), child.pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(file("PIC00001.PMP").size(), 1000u);  // the part the limit let in

    kill(child.pid, SIGINT);
    kill(child.pid, SIGCONT);
    const ToolRun result = finish_tool(child);
    EXPECT_EQ(result.exit_code, 128 + SIGINT);
    EXPECT_EQ(file("PIC00001.PMP"), Bytes());
}

// A local name with a component longer than the file system of its folder
// holds is refused before anything is sent for that picture: for get (a
// component of 300 characters; one of 256, the longest name of most file
// systems and of Windows being 255, in a folder of the name, short enough
// as a whole for the Windows build too), and in getall, where it counts as
// not saved (camera names are short: a file system that holds 8
// characters, as the preloaded library makes every one). A folder of the
// name that is not there is no such case: it is a write failure after the
// transfer, as before.
TEST_F(Outcome, ANameTooLongForItsFolderIsRefusedBeforeItsTransfer) {
    camera_.link()->add_file(PICTURES, "A.PMP", picture(100, 12));
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    fs::create_directory(folder_ / "s");
    const std::string long_name(300, 'n');
    const std::string one_too_long(252, 'n');  // and ".PMP"
    const Requests one_picture =
        join<Bytes>({{CONNECT, cd(PICTURES), open_file("PIC00001.PMP")},
                     reads(2),
                     {CLOSE, DISCONNECT}});
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        bool short_names;  // every file system holds 8 characters
        std::string output;
        Requests requests;
    };
    const Row rows[] = {
        {"get, a component of 300 characters",
         {"get", "PIC00001.PMP", long_name},
         false,
         tool_text("ファイル名が長すぎます: " + long_name + "\n"),
         {CONNECT, DISCONNECT}},
        {"get -J, a component of 256 characters in a folder of the name",
         {"get", "-J", "PIC00001.PMP", "s/" + one_too_long + ".PMP"},
         false,
         tool_text("ファイル名が長すぎます: s/" + one_too_long + ".JPG\n"),
         {CONNECT, DISCONNECT}},
        {"get, a folder of the name that is not there",
         {"get", "PIC00001.PMP", "missing/PIC00001.PMP"},
         false,
         dots(2) + tool_text("ファイル missing/PIC00001.PMP に書き込めませんでした。\n"),
         one_picture},
        {"getall -J, a file system of short names",
         {"getall", "-J"},
         true,
         "\nA.PMP\n" + dots(2) + "head = 12\nPIC00001.PMP\n" +
             tool_text("ファイル名が長すぎます: PIC00001.JPG\n"
                       "1 枚の画像を保存できませんでした。\n"),
         join<Bytes>({{CONNECT, cd(PICTURES), first(""), open_file("A.PMP")},
                      reads(2),
                      {CLOSE, NEXT, NEXT, DISCONNECT}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.short_names && testing_windows()) {
            continue;  // a preloaded library reaches no emulated program
        }
        camera_.link()->clear_record();
        ToolOptions run_options = options();
        if (row.short_names) {
            run_options.environment = {std::string("LD_PRELOAD=") + NAME_MAX_LIBRARY,
                                       "ASAN_OPTIONS=verify_asan_link_order=0"};
        }
        const ToolRun result = run_tool(row.arguments, run_options);
        camera_.settle();
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.output, row.output);
        EXPECT_EQ(requests(), row.requests);
    }
    const std::vector<std::string> left = testing_windows()
                                              ? std::vector<std::string>{"s"}
                                              : std::vector<std::string>{"A.JPG", "s"};
    EXPECT_EQ(files(), left);
    EXPECT_TRUE(fs::is_empty(folder_ / "s"));
}

}  // namespace
