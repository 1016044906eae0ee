// The real program against the simulated camera over a pseudo-terminal:
// standard output, the files written and the frames the camera received,
// byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "end_to_end.h"

namespace {

using namespace e2e;

// ------------------------------------------------------------------ dir

TEST_F(EndToEnd, DirListsTheCurrentDirectoryWithoutChangingIt) {
    camera_.link()->add_file("/", "A.PMP", Bytes(10, 1));
    camera_.link()->add_file("/", "B.PMP", Bytes(10, 2));
    camera_.link()->add_file("/", "README", Bytes(10, 3));
    const ToolRun result = run({"dir"});
    EXPECT_EQ(result.exit_code, 0);
    // The camera's root holds the picture folder first.
    EXPECT_EQ(result.output, "\nPIC_CAM\nA.PMP\nB.PMP\nREADME\n\n");
    EXPECT_EQ(requests(),
              (Requests{CONNECT, first(""), NEXT, NEXT, NEXT, NEXT, DISCONNECT}));
}

TEST_F(EndToEnd, DirOfANamedDirectoryWithOneEntryOrNone) {
    camera_.link()->add_file("/ONE", "ONLY.TXT", Bytes(3, 1));
    camera_.link()->add_directory("/EMPTY");
    ToolRun result = run({"dir", "/ONE"});
    EXPECT_EQ(result.output, "\nONLY.TXT\n\n");
    EXPECT_EQ(requests(), (Requests{CONNECT, first("/ONE"), NEXT, DISCONNECT}));

    camera_.link()->clear_record();
    result = run({"DIR", "/EMPTY"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(requests(), (Requests{CONNECT, first("/EMPTY"), DISCONNECT}));
}

TEST_F(EndToEnd, FramesOnTheLineFollowTheSequenceRule) {
    camera_.link()->add_file("/ONE", "A.PMP", Bytes(10, 1));
    // Data replies with these control bytes make the host's next requests
    // carry 0x00 (first), 0x00, 0xF0, 0x44.
    camera_.link()->set_reply_controls({0x0E, 0xFE, 0x42, 0x00});
    run({"dir", "/ONE"});
    EXPECT_EQ(lines(), (std::vector<Bytes>{
                           line_frame(0x00, CONNECT), line_frame(0x00, first("/ONE")),
                           line_frame(0xF0, NEXT), line_frame(0x44, DISCONNECT)}));
    EXPECT_EQ(camera_.link()->record().counters.sequence_errors, 0u);
}

// ------------------------------------------------------------------ get

TEST_F(EndToEnd, GetSavesThePictureAsItCameInBlocks) {
    const Bytes data = picture(10000, 100);  // blocks of 4096, 4096, 1808
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", data);
    const ToolRun result = run({"get", "PIC00001.PMP"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, dots(4));
    EXPECT_EQ(file("PIC00001.PMP"), data);
    EXPECT_EQ(requests(), join({{CONNECT, cd(PICTURES), open_file("PIC00001.PMP")},
                                reads(4),
                                {CLOSE, DISCONNECT}}));
}

TEST_F(EndToEnd, GetUnderALocalNameAndInJpegMode) {
    const Bytes data = picture(5000, 771);
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", data);
    camera_.link()->add_file(PICTURES, "PIC00002.PMP", data);

    ToolRun result = run({"get", "PIC00001.PMP", "copy.bin", "-B2"});
    EXPECT_EQ(result.output, dots(3));
    EXPECT_EQ(file("copy.bin"), data);

    result = run({"-J", "get", "PIC00002.PMP"});
    EXPECT_EQ(result.output, dots(3) + "head = 771\n");
    EXPECT_EQ(file("PIC00002.JPG"), Bytes(data.begin() + 771, data.end()));

    result = run({"get", "PIC00001.PMP", "pic.pmp", "-J"});
    EXPECT_EQ(file("pic.JPG"), Bytes(data.begin() + 771, data.end()));
    EXPECT_EQ(files(), (std::vector<std::string>{"PIC00002.JPG", "copy.bin", "pic.JPG"}));
}

TEST_F(EndToEnd, GetWithoutACameraNameOnlyConnects) {
    const ToolRun result = run({"get"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(requests(), (Requests{CONNECT, DISCONNECT}));
}

// --------------------------------------------------------------- getall

TEST_F(EndToEnd, GetAllDownloadsUpperCasePmpNamesBetweenDirectoryRequests) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    camera_.link()->add_file(PICTURES, "NOTES.TXT", Bytes(5, 'n'));
    camera_.link()->add_file(PICTURES, "low.pmp", picture(100, 12));
    camera_.link()->add_file(PICTURES, "PIC00002.PMP", picture(5000, 20));
    const ToolRun result = run({"getall"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "\nPIC00001.PMP\n" + dots(2) +
                                 "NOTES.TXT\nlow.pmp\nPIC00002.PMP\n" + dots(3));
    EXPECT_EQ(requests(),
              join({{CONNECT, cd(PICTURES), first(""), open_file("PIC00001.PMP")},
                    reads(2),
                    {CLOSE, NEXT, NEXT, NEXT, open_file("PIC00002.PMP")},
                    reads(3),
                    {CLOSE, NEXT, DISCONNECT}}));
    EXPECT_EQ(files(), (std::vector<std::string>{"PIC00001.PMP", "PIC00002.PMP"}));
    EXPECT_EQ(file("PIC00002.PMP"), picture(5000, 20));
}

TEST_F(EndToEnd, GetAllSkipsANameThatWouldLeaveTheFolder) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    // The second entry the camera reports is "../EVIL.PMP".
    Bytes evil{0x02, 0x06, 0x00, 0x20, 0x00, 0x00};
    for (const char c : std::string("../EVIL PMP")) {
        evil.push_back(static_cast<std::uint8_t>(c));
    }
    camera_.link()->add_fault(Fault::data_reply(evil).on_command(command::dir_next));
    const ToolRun result = run({"getall", "-J"});
    EXPECT_EQ(result.output,
              "\nPIC00001.PMP\n" + dots(2) + "head = 12\n" + "../EVIL.PMP\n" +
                  tool_text("../EVIL.PMP はフォルダの外を指す名前なので保存しません。\n"
                            "1 枚の画像を保存できませんでした。\n"));
    EXPECT_EQ(files(), (std::vector<std::string>{"PIC00001.JPG"}));
    EXPECT_FALSE(fs::exists(folder_.parent_path() / "EVIL.JPG"));
}

// ------------------------------------------------------- the line's faults

TEST_F(EndToEnd, RetransmissionsLeaveThePictureIntact) {
    const Bytes data = picture(9000, 16);
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", data);
    camera_.link()->add_fault(
        Fault::corrupt_checksum().on_command(command::file_read, 1));
    camera_.link()->add_fault(Fault::control(0x81).on_command(command::file_read, 2));
    camera_.link()->add_fault(Fault::control(0x83).on_command(command::file_open));
    camera_.link()->add_fault(Fault::noise().on_command(command::file_close));
    const ToolRun result = run({"get", "PIC00001.PMP"});
    EXPECT_EQ(result.output, dots(4));
    EXPECT_EQ(file("PIC00001.PMP"), data);
    const sim::Counters counters = camera_.link()->record().counters;
    EXPECT_EQ(counters.naks_received, 1u);
    EXPECT_EQ(counters.resets_received, 1u);
    EXPECT_EQ(counters.sequence_errors, 0u);
    // The open after the reset request: the request, the reset frame, the
    // request again with sequence byte 0.
    const std::vector<Bytes> all = lines();
    const auto open_at =
        std::find(all.begin(), all.end(), line_frame(0x04, open_file("PIC00001.PMP")));
    ASSERT_NE(open_at, all.end());
    ASSERT_LT(std::distance(open_at, all.end()), static_cast<long>(all.size()));
    EXPECT_EQ(*(open_at + 1), LINE_RESET);
    EXPECT_EQ(*(open_at + 2), line_frame(0x00, open_file("PIC00001.PMP")));
}

TEST_F(EndToEnd, AnUnknownControlCodeIsReported) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    for (const char* locale : {"C.UTF-8", "C"}) {
        ToolOptions options;
        options.folder = folder_.string();
        options.com1_device = camera_.port_path();
        options.locale = locale;
        camera_.link()->add_fault(Fault::control(0x85).on_command(command::file_open));
        const ToolRun result = run_tool({"get", "PIC00001.PMP"}, options);
        camera_.settle();
        EXPECT_EQ(result.exit_code, 0);
        const std::string expected = tool_text(
            "未知のエラーコードです [85]\nカメラをリセットしてください。\n"
            "PIC00001.PMP を開けませんでした。\n",
            locale);
        EXPECT_EQ(result.output, expected);
        EXPECT_FALSE(exists("PIC00001.PMP"));
    }
}

TEST_F(EndToEnd, ATransferFailingHalfWayClosesTheFileAndLeavesNoneBehind) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(10000, 12));
    {
        std::ofstream older(folder_ / "PIC00001.PMP", std::ios::binary);
        older << "an older picture";
    }
    camera_.link()->add_fault(Fault::silent().on_command(command::file_read, 3));
    const ToolRun result = run({"get", "PIC00001.PMP"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output,
              "..\n" + tool_text("PIC00001.PMP を受信できませんでした。\n"));
    EXPECT_EQ(requests(), join({{CONNECT, cd(PICTURES), open_file("PIC00001.PMP")},
                                reads(3),
                                {CLOSE, DISCONNECT}}));
    EXPECT_EQ(file("PIC00001.PMP"), text_bytes("an older picture"));
}

TEST_F(EndToEnd, ASilentCameraEndsTheRunWithExitCodeZero) {
    camera_.link()->add_fault(Fault::silent().repeat(0));
    const ToolRun result = run({"getall"});
    EXPECT_EQ(result.exit_code, 0);
    // connect, cd and disconnect each wait one read time-out; after the
    // failed cd no directory is walked.
    EXPECT_LT(result.elapsed_ms, 30000);
    const std::string cd_error = tool_text(
        "カメラから応答がありません。ケーブル、電源、通信速度を確かめてください。\n"
        "cdコマンドでエラー: rc = [-1]\n"
        "ディレクトリを最後まで読めませんでした。\n");
    EXPECT_EQ(result.output, cd_error);
    EXPECT_EQ(requests(), (Requests{CONNECT, cd(PICTURES), DISCONNECT}));
}

// ----------------------------------------------- replies the host refuses

TEST_F(EndToEnd, APictureTooLargeForTheBufferIsRefusedWhole) {
    camera_.link()->add_file(PICTURES, "BIG.PMP", picture(153601, 12));
    camera_.link()->add_file(PICTURES, "FULL.PMP", picture(153600, 12));
    ToolRun result = run({"get", "BIG.PMP"});
    EXPECT_EQ(result.output,
              dots(37) + tool_text("画像が大きすぎます (最大 153600 バイト)。\n"));
    EXPECT_FALSE(exists("BIG.PMP"));
    EXPECT_EQ(requests(), join({{CONNECT, cd(PICTURES), open_file("BIG.PMP")},
                                reads(38),
                                {CLOSE, DISCONNECT}}));
    result = run({"get", "FULL.PMP"});
    EXPECT_EQ(result.output, dots(39));
    EXPECT_EQ(file("FULL.PMP"), picture(153600, 12));
}

TEST_F(EndToEnd, MalformedRepliesNeverLendBytes) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(5000, 12));
    // A read reply claiming 300 data bytes that carries 10.
    Bytes short_block{0x02, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x2C};
    short_block.resize(17, 0xAA);
    camera_.link()->add_fault(
        Fault::data_reply(short_block).on_command(command::file_read, 2));
    ToolRun result = run({"get", "PIC00001.PMP"});
    EXPECT_EQ(result.output,
              ".\n" + tool_text("PIC00001.PMP を受信できませんでした。\n"));
    EXPECT_FALSE(exists("PIC00001.PMP"));
    EXPECT_EQ(requests().at(requests().size() - 2), CLOSE);

    // A directory entry of five bytes: its name is empty, not an earlier one.
    camera_.link()->clear_record();
    camera_.link()->add_file("/", "LONGNAME.TXT", Bytes(1, 1));
    camera_.link()->add_fault(
        Fault::data_reply({0x02, 0x06, 0x00, 0x20, 0x00}).on_command(command::dir_next));
    result = run({"dir", "/"});
    EXPECT_EQ(result.output, "\nPIC_CAM\n\nLONGNAME.TXT\n\n");
}

TEST_F(EndToEnd, TooLongNamesAreRefusedBeforeAnythingIsSent) {
    const std::string path(4102, 'D');
    ToolRun result = run({"dir", path});
    EXPECT_EQ(result.output, tool_text("ディレクトリを最後まで読めませんでした。\n"));
    EXPECT_EQ(requests(), (Requests{CONNECT, DISCONNECT}));

    camera_.link()->clear_record();
    const std::string local(5000, 'L');
    result = run({"get", "PIC00001.PMP", local});
    EXPECT_EQ(result.output, tool_text("ファイル名が長すぎます: ") + local + "\n");
    EXPECT_EQ(requests(), (Requests{CONNECT, DISCONNECT}));
}

TEST_F(EndToEnd, JpegModeKeepsEverythingWhenTheHeaderDoesNotFit) {
    Bytes beyond = picture(600, 0x0300);  // header length 768 > 600 bytes
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", beyond);
    camera_.link()->add_file(PICTURES, "TINY.PMP", Bytes{0x10, 0x12, 0x00});
    ToolRun result = run({"-J", "get", "PIC00001.PMP"});
    EXPECT_EQ(result.output, dots(2));
    EXPECT_EQ(file("PIC00001.JPG"), beyond);
    result = run({"-J", "get", "TINY.PMP"});
    EXPECT_EQ(result.output, dots(2));
    EXPECT_EQ(file("TINY.JPG"), (Bytes{0x10, 0x12, 0x00}));
}

TEST_F(EndToEnd, ALocalFileThatCannotBeCreatedIsReported) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    const ToolRun result = run({"get", "PIC00001.PMP", "no/such/folder/x.jpg"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(
        result.output,
        dots(2) + tool_text("ファイル no/such/folder/x.jpg に書き込めませんでした。\n"));
    EXPECT_EQ(requests(), join({{CONNECT, cd(PICTURES), open_file("PIC00001.PMP")},
                                reads(2),
                                {CLOSE, DISCONNECT}}));
}

}  // namespace
