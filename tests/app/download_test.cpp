// The download, listing and getall commands over a scripted camera: the
// order of camera commands, the files left behind and what is printed.
#include "app/download.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "common/text.h"
#include "script_camera.h"
#include "testkit/scratch.h"

namespace {

using Data = std::vector<std::uint8_t>;
using Calls = std::vector<std::string>;

// A picture with the header mark, the header length bytes 8-11 and a body.
Data picture(std::uint8_t b8, std::uint8_t b9, std::uint8_t b10, std::uint8_t b11,
             std::size_t size) {
    Data data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    data[0] = 0x10;
    data[1] = 0x12;
    data[8] = b8;
    data[9] = b9;
    data[10] = b10;
    data[11] = b11;
    return data;
}

namespace fs = std::filesystem;

bool exists(const std::string& name) { return fs::exists(name); }

Data contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test runs in a fresh folder of its own.
class Download : public testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        scratch_ = std::make_unique<testkit::ScratchFolder>("pixfetch-download");
        fs::current_path(scratch_->path());
        script_camera_reset();
        text_set_encoding(TEXT_UTF8);
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        printed();
        fs::current_path(previous_);
        scratch_.reset();
    }
    // What the commands printed so far (once per test).
    std::string printed() {
        if (!captured_) {
            output_ = testing::internal::GetCapturedStdout();
            captured_ = true;
        }
        return output_;
    }
    std::unique_ptr<testkit::ScratchFolder> scratch_;
    fs::path previous_;
    std::string output_;
    bool captured_ = false;
};

TEST_F(Download, GetSavesTheFileAsReceived) {
    const Data data = picture(0, 0, 0, 20, 300);
    script_camera_add("PIC00001.PMP", data);
    get_one_picture("PIC00001.PMP", nullptr, 0, 0);
    EXPECT_EQ(script_camera_calls(),
              (Calls{"cd /PIC_CAM/PIC00000", "open PIC00001.PMP", "read", "close"}));
    EXPECT_EQ(contents("PIC00001.PMP"), data);  // header kept without jpeg mode
    EXPECT_EQ(printed(), "");
}

TEST_F(Download, JpegModeNamesAndHeaders) {
    struct Row {
        const char* camera_name;
        const char* local_name;  // nullptr: none
        Data data;
        const char* saved_as;
        long cut;  // bytes cut off the front
        const char* printed;
    };
    const Row rows[] = {
        {"X.PMP", nullptr, picture(0, 0, 0, 20, 64), "X.JPG", 20, "head = 20\n"},
        {"X.PMP", "pic.pmp", picture(0, 0, 0, 20, 64), "pic.JPG", 20, "head = 20\n"},
        {"X.PMP", "sub.Pmp", picture(0, 0, 0, 20, 64), "sub.JPG", 20, "head = 20\n"},
        {"A.TXT", nullptr, picture(0, 0, 0, 12, 64), "A.TXT", 12, "head = 12\n"},
        {"AB", nullptr, picture(0, 0, 0, 12, 64), "AB", 12, "head = 12\n"},
        // The three high bytes are added, not shifted.
        {"B.PMP", nullptr, picture(0x00, 0x01, 0x02, 0x03, 900), "B.JPG", 771,
         "head = 771\n"},
        {"C.PMP", nullptr, picture(0x00, 0x00, 0x02, 0x03, 900), "C.JPG", 515,
         "head = 515\n"},
        // A header as long as the data leaves an empty file.
        {"D.PMP", nullptr, picture(0, 0, 0, 64, 64), "D.JPG", 64, "head = 64\n"},
        // No header mark: everything is kept and no head line printed.
        {"E.PMP", nullptr, Data{0xFF, 0xD8, 0xFF, 0xD9}, "E.JPG", 0, ""},
        // A header length beyond the data, or a picture under 12 bytes: all
        // received bytes are kept and no head line printed.
        {"F.PMP", nullptr, picture(0, 0, 1, 0, 64), "F.JPG", 0, ""},
        {"G.PMP", nullptr, Data{0x10, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "G.JPG", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.camera_name);
        script_camera_reset();
        script_camera_add(row.camera_name, row.data);
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        get_one_picture(row.camera_name, row.local_name, 1, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed);
        testing::internal::CaptureStdout();
        EXPECT_EQ(contents(row.saved_as),
                  Data(row.data.begin() + row.cut, row.data.end()));
        // The camera name is sent as typed.
        EXPECT_EQ(script_camera_calls().at(1), std::string("open ") + row.camera_name);
    }
}

TEST_F(Download, NoCameraNameSendsNothing) {
    get_one_picture(nullptr, nullptr, 1, 0);
    EXPECT_TRUE(script_camera_calls().empty());
    EXPECT_EQ(printed(), "");
}

TEST_F(Download, FailedOpenOrReadLeavesNoFileAndAnExistingOneUntouched) {
    std::ofstream("PIC00002.PMP") << "older";
    script_camera_add("PIC00001.PMP", Data(100, 1));
    script_camera_add("PIC00002.PMP", Data(100, 2));

    script_camera_fail("open", STATUS_IO);
    EXPECT_EQ(download_picture("PIC00001.PMP", nullptr, 0, 0), STATUS_IO);
    EXPECT_EQ(script_camera_calls(), (Calls{"open PIC00001.PMP"}));  // no close
    EXPECT_FALSE(exists("PIC00001.PMP"));

    script_camera_reset();
    script_camera_add("PIC00002.PMP", Data(100, 2));
    script_camera_fail("read", STATUS_IO);
    EXPECT_EQ(download_picture("PIC00002.PMP", nullptr, 0, 0), STATUS_IO);
    EXPECT_EQ(script_camera_calls(), (Calls{"open PIC00002.PMP", "read", "close"}));
    EXPECT_EQ(contents("PIC00002.PMP"), (Data{'o', 'l', 'd', 'e', 'r'}));

    // Too large has said so itself; no second message.
    script_camera_reset();
    script_camera_add("PIC00002.PMP", Data(100, 2));
    script_camera_fail("read", STATUS_TOO_LARGE);
    EXPECT_EQ(download_picture("PIC00002.PMP", nullptr, 0, 0), STATUS_IO);
    EXPECT_EQ(printed(),
              "PIC00001.PMP を開けませんでした。\n"
              "PIC00002.PMP を受信できませんでした。\n");
}

TEST_F(Download, AnyOpenStatusCountsAsOpened) {
    script_camera_add("PIC00001.PMP", Data(10, 1));
    script_camera_fail("open", 7);
    EXPECT_EQ(download_picture("PIC00001.PMP", nullptr, 0, 0), STATUS_OK);
    EXPECT_EQ(script_camera_calls().back(), "close");
}

// A camera that refused the open and then sends no byte has no picture: it
// is told as a file that did not open and nothing is saved; a byte, or an
// open it carried out, makes a picture as before. The requests stay open,
// read, close.
TEST_F(Download, ARefusedOpenThatBringsNoByteSavesNothing) {
    struct Row {
        const char* what;
        Status open_status;
        std::size_t size;
        Status result;
        const char* printed;
    };
    const Row rows[] = {
        {"refused, empty", 1, 0, STATUS_IO, "NOPE.PMP を開けませんでした。\n"},
        {"refused, a byte", 2, 1, STATUS_OK, ""},
        {"opened, empty", 0, 0, STATUS_OK, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove("NOPE.PMP");
        script_camera_reset();
        script_camera_add("NOPE.PMP", Data(row.size, 3));
        script_camera_fail("open", row.open_status);
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        EXPECT_EQ(download_picture("NOPE.PMP", nullptr, 0, 0), row.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed);
        testing::internal::CaptureStdout();
        EXPECT_EQ(script_camera_calls(), (Calls{"open NOPE.PMP", "read", "close"}));
        EXPECT_EQ(exists("NOPE.PMP"), row.result == STATUS_OK);
    }
}

TEST_F(Download, ALocalFileThatCannotBeWrittenIsReportedAndNotLeftBehind) {
    script_camera_add("PIC00001.PMP", Data(100000, 9));
    // A folder that does not exist: the file cannot be created.
    EXPECT_EQ(download_picture("PIC00001.PMP", "missing/x.jpg", 0, 0), STATUS_IO);
    EXPECT_EQ(script_camera_calls().back(), "close");
    std::string expected = "ファイル missing/x.jpg に書き込めませんでした。\n";
#ifndef _WIN32
    // A device that takes nothing: the write fails; the device itself stays.
    EXPECT_EQ(download_picture("PIC00001.PMP", "/dev/full", 0, 0), STATUS_IO);
    EXPECT_TRUE(exists("/dev/full"));
    expected += "ファイル /dev/full に書き込めませんでした。\n";
#endif
    EXPECT_EQ(printed(), expected);
}

TEST_F(Download, LocalNamesUpToThePlatformsLimit) {
    script_camera_add("PIC00001.PMP", Data(10, 5));
    ASSERT_TRUE(
        fs::create_directory("a-folder-with-a-name-longer-than-thirty-one-characters"));
    const std::string long_path =
        "a-folder-with-a-name-longer-than-thirty-one-characters/picture.jpg";
    get_one_picture("PIC00001.PMP", long_path.c_str(), 0, 0);
    EXPECT_EQ(contents(long_path), Data(10, 5));

    script_camera_reset();
    const std::string too_long(5000, 'n');
    get_one_picture("PIC00001.PMP", too_long.c_str(), 0, 0);
    EXPECT_TRUE(script_camera_calls().empty());  // refused before any request
    EXPECT_EQ(printed(), "ファイル名が長すぎます: " + too_long + "\n");
}

TEST_F(Download, GetAllTakesUpperCasePmpNamesBetweenDirectoryRequests) {
    script_camera_add("PIC00001.PMP", Data(10, 1));
    script_camera_add("NOTES.TXT", Data(10, 2));
    script_camera_add("PIC00002.pmp", Data(10, 3));
    script_camera_add("PMP", Data(10, 4));
    script_camera_add("PIC00003.PMP", Data(10, 5));
    get_all_pictures(1, 0);
    EXPECT_EQ(script_camera_calls(),
              (Calls{"cd /PIC_CAM/PIC00000", "first ", "open PIC00001.PMP", "read",
                     "close", "next", "next", "next", "next", "open PIC00003.PMP", "read",
                     "close", "next"}));
    // Listed like dir, but without the closing empty line.
    EXPECT_EQ(printed(), "\nPIC00001.PMP\nNOTES.TXT\nPIC00002.pmp\nPMP\nPIC00003.PMP\n");
    EXPECT_TRUE(exists("PIC00001.JPG"));
    EXPECT_TRUE(exists("PIC00003.JPG"));
    EXPECT_FALSE(exists("PIC00002.JPG"));
}

TEST_F(Download, GetAllGoesOnAfterFailedPictures) {
    script_camera_add("PIC00001.PMP", Data(10, 1));
    script_camera_add("PIC00002.PMP", Data(10, 2));
    script_camera_fail("read", STATUS_IO);
    get_all_pictures(0, 0);
    EXPECT_EQ(script_camera_calls(),
              (Calls{"cd /PIC_CAM/PIC00000", "first ", "open PIC00001.PMP", "read",
                     "close", "next", "open PIC00002.PMP", "read", "close", "next"}));
    EXPECT_FALSE(exists("PIC00001.PMP"));
    EXPECT_FALSE(exists("PIC00002.PMP"));
    EXPECT_EQ(printed(),
              "\nPIC00001.PMP\nPIC00001.PMP を受信できませんでした。\n"
              "PIC00002.PMP\nPIC00002.PMP を受信できませんでした。\n"
              "2 枚の画像を保存できませんでした。\n");
}

TEST_F(Download, GetAllSkipsNamesLeavingTheFolder) {
    script_camera_add("../EVIL.PMP", Data(10, 1));
    script_camera_add("A\\B.PMP", Data(10, 1));
    script_camera_add("PIC00001.PMP", Data(10, 2));
    get_all_pictures(0, 0);
    EXPECT_EQ(script_camera_calls(),
              (Calls{"cd /PIC_CAM/PIC00000", "first ", "next", "next",
                     "open PIC00001.PMP", "read", "close", "next"}));
    EXPECT_EQ(printed(),
              "\n../EVIL.PMP\n"
              "../EVIL.PMP はフォルダの外を指す名前なので保存しません。\n"
              "A\\B.PMP\n"
              "A\\B.PMP はフォルダの外を指す名前なので保存しません。\n"
              "PIC00001.PMP\n"
              "2 枚の画像を保存できませんでした。\n");
    EXPECT_FALSE(exists("../EVIL.PMP"));
    EXPECT_TRUE(exists("PIC00001.PMP"));
}

TEST_F(Download, GetAllTellsAWalkWhoseFirstRequestFailed) {
    script_camera_add("PIC00001.PMP", Data(10, 1));
    script_camera_fail("first", STATUS_WRONG_REPLY);
    get_all_pictures(0, 0);
    EXPECT_EQ(printed(), "ディレクトリを最後まで読めませんでした。\n");
    EXPECT_EQ(script_camera_calls(), (Calls{"cd /PIC_CAM/PIC00000", "first "}));
}

// A camera that did not take the change of directory may be in another:
// getall walks nothing then; get still opens the name it was given.
TEST_F(Download, AFailedCdEndsGetAllButNotGet) {
    script_camera_add("PIC00001.PMP", Data(10, 1));
    script_camera_fail("cd", STATUS_IO);
    get_all_pictures(0, 0);
    EXPECT_EQ(script_camera_calls(), (Calls{"cd /PIC_CAM/PIC00000"}));
    EXPECT_FALSE(exists("PIC00001.PMP"));

    script_camera_clear_calls();
    get_one_picture("PIC00001.PMP", nullptr, 0, 0);
    EXPECT_EQ(script_camera_calls(),
              (Calls{"cd /PIC_CAM/PIC00000", "open PIC00001.PMP", "read", "close"}));
    EXPECT_EQ(contents("PIC00001.PMP"), Data(10, 1));
    // The scripted cd prints no message of its own.
    EXPECT_EQ(printed(), "ディレクトリを最後まで読めませんでした。\n");
}

// The end of the directory ends a listing silently; a request that fails
// ends it with the walk-broke message, after the listing or alone.
TEST_F(Download, ListDirectoryForms) {
    struct Row {
        std::vector<std::string> names;
        const char* failing;  // the command made to fail, or nullptr
        Status failure;
        const char* printed;
    };
    const Row rows[] = {
        {{"A.PMP", "B.PMP"}, nullptr, 0, "\nA.PMP\nB.PMP\n\n"},
        {{"ONLY.PMP"}, nullptr, 0, "\nONLY.PMP\n\n"},
        {{}, nullptr, 0, ""},
        {{"A.PMP", "B.PMP"},
         "next",
         STATUS_IO,
         "\nA.PMP\n\nディレクトリを最後まで読めませんでした。\n"},
        {{"A.PMP", "B.PMP"},
         "next",
         STATUS_WRONG_REPLY,
         "\nA.PMP\n\nディレクトリを最後まで読めませんでした。\n"},
        {{"A.PMP"},
         "first",
         STATUS_RETRIES,
         "ディレクトリを最後まで読めませんでした。\n"},
    };
    for (const Row& row : rows) {
        script_camera_reset();
        for (const std::string& name : row.names) {
            script_camera_add(name, Data{});
        }
        if (row.failing != nullptr) {
            script_camera_fail(row.failing, row.failure);
        }
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        list_directory("/PIC_CAM");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed);
        testing::internal::CaptureStdout();
        EXPECT_EQ(script_camera_calls().at(0), "first /PIC_CAM");
    }
}

// -N opens the camera file and reads its first block: a local file that
// begins with what the save would write of it (in jpeg mode without the
// header) is the picture, skipped without a further read; any other file,
// or a block that cannot tell, is said to differ, and the picture is read
// on and saved over it. A picture that does not open or does not come is
// told as without -N, and the file there stays.
TEST_F(Download, SkipExistingComparesTheFirstBlock) {
    const Data pic = picture(0, 0, 0, 12, 40);
    const Data long_header = picture(0, 0, 0, 30, 60);
    const Data block_header = picture(0, 0, 0, 20, 60);
    const Data plain = {0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xFF, 0xD9};
    auto part = [](const Data& data, std::size_t from, std::size_t to) {
        return Data(data.begin() + static_cast<long>(from),
                    data.begin() + static_cast<long>(to));
    };
    const Calls skipped = {"open X.PMP", "read-first", "close"};
    const Calls downloaded = {"open X.PMP", "read-first", "read-on", "close"};
    const std::string skip = "X.%s はもうあるので飛ばします。\n";
    const std::string differs = "X.%s はカメラの画像と違うので、受信し直します。\n";
    struct Row {
        const char* what;
        int jpeg_mode;
        Data camera;
        Data local;  // the file there before
        Status open_status;
        const char* failing;  // a command made to fail, or nullptr
        Status result;
        std::string printed;  // %s: the local name's extension
        Calls calls;
        Data after;  // the local file afterwards
    };
    const Row rows[] = {
        {"the picture", 0, pic, pic, 0, nullptr, STATUS_OK, skip, skipped, pic},
        {"a file that begins with the first block", 0, pic, part(pic, 0, 25), 0, nullptr,
         STATUS_OK, skip, skipped, part(pic, 0, 25)},
        {"a file shorter than the first block", 0, pic, part(pic, 0, 10), 0, nullptr,
         STATUS_OK, differs, downloaded, pic},
        {"another picture", 0, pic, long_header, 0, nullptr, STATUS_OK, differs,
         downloaded, pic},
        {"jpeg: the picture as the save cut it", 1, pic, part(pic, 12, 40), 0, nullptr,
         STATUS_OK, skip, skipped, part(pic, 12, 40)},
        {"jpeg: the picture with its header", 1, pic, pic, 0, nullptr, STATUS_OK,
         differs + "head = 12\n", downloaded, part(pic, 12, 40)},
        {"jpeg: a picture without a header", 1, plain, plain, 0, nullptr, STATUS_OK, skip,
         skipped, plain},
        {"jpeg: a header that runs past the first block", 1, long_header,
         part(long_header, 30, 60), 0, nullptr, STATUS_OK, differs + "head = 30\n",
         downloaded, part(long_header, 30, 60)},
        {"jpeg: a header that fills the first block", 1, block_header,
         part(block_header, 20, 60), 0, nullptr, STATUS_OK, differs + "head = 20\n",
         downloaded, part(block_header, 20, 60)},
        {"a refused open that brings no byte",
         0,
         {},
         pic,
         1,
         nullptr,
         STATUS_IO,
         "X.PMP を開けませんでした。\n",
         {"open X.PMP", "read-first", "close"},
         pic},
        {"a first block that does not come",
         0,
         pic,
         long_header,
         0,
         "read-first",
         STATUS_IO,
         "X.PMP を受信できませんでした。\n",
         {"open X.PMP", "read-first", "close"},
         long_header},
        {"an open that fails",
         0,
         pic,
         long_header,
         STATUS_IO,
         nullptr,
         STATUS_IO,
         "X.PMP を開けませんでした。\n",
         {"open X.PMP"},
         long_header},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string local = row.jpeg_mode != 0 ? "X.JPG" : "X.PMP";
        {
            std::ofstream out(local, std::ios::binary);
            out.write(reinterpret_cast<const char*>(row.local.data()),
                      static_cast<std::streamsize>(row.local.size()));
        }
        script_camera_reset();
        script_camera_add("X.PMP", row.camera);
        script_camera_first_block(20);
        if (row.open_status != 0) {
            script_camera_fail("open", row.open_status);
        }
        if (row.failing != nullptr) {
            script_camera_fail(row.failing, STATUS_IO);
        }
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        EXPECT_EQ(download_picture("X.PMP", nullptr, row.jpeg_mode, 1), row.result);
        std::string expected = row.printed;
        const std::size_t mark = expected.find("%s");
        if (mark != std::string::npos) {
            expected.replace(mark, 2, local.substr(2));
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
        testing::internal::CaptureStdout();
        EXPECT_EQ(script_camera_calls(), row.calls);
        EXPECT_EQ(contents(local), row.after);
        fs::remove(local);
    }
}

// getall -N compares under the name the download would use (jpeg mode's);
// a name there that is no regular file is downloaded as without -N.
TEST_F(Download, SkipExistingLooksAtTheNameTheDownloadWouldUse) {
    const Data pic = picture(0, 0, 0, 12, 40);
    {
        std::ofstream out("PIC00001.JPG", std::ios::binary);
        out.write(reinterpret_cast<const char*>(pic.data() + 12), 28);
    }
    fs::create_directory("PIC00003.JPG");  // there, but no regular file
    for (const char* name : {"PIC00001.PMP", "PIC00002.PMP", "PIC00003.PMP"}) {
        script_camera_add(name, pic);
    }
    get_all_pictures(1, 1);
    EXPECT_EQ(script_camera_calls(),
              (Calls{"cd /PIC_CAM/PIC00000", "first ", "open PIC00001.PMP", "read-first",
                     "close", "next", "open PIC00002.PMP", "read", "close", "next",
                     "open PIC00003.PMP", "read", "close", "next"}));
    EXPECT_EQ(printed(),
              "\nPIC00001.PMP\nPIC00001.JPG はもうあるので飛ばします。\n"
              "PIC00002.PMP\nhead = 12\n"
              "PIC00003.PMP\nhead = 12\nファイル PIC00003.JPG に書き込めませんでした。\n"
              "1 枚の画像を保存できませんでした。\n");
    EXPECT_EQ(contents("PIC00001.JPG"), Data(pic.begin() + 12, pic.end()));
    EXPECT_EQ(contents("PIC00002.JPG"), Data(pic.begin() + 12, pic.end()));

    // get: the directory is changed, then the file's first block read.
    script_camera_reset();
    script_camera_add("PIC00001.PMP", pic);
    testing::internal::CaptureStdout();
    get_one_picture("PIC00001.PMP", "PIC00001.JPG", 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PIC00001.JPG はもうあるので飛ばします。\n");
    EXPECT_EQ(script_camera_calls(), (Calls{"cd /PIC_CAM/PIC00000", "open PIC00001.PMP",
                                            "read-first", "close"}));
    // Without the switch an existing file is replaced.
    get_one_picture("PIC00001.PMP", "PIC00001.JPG", 0, 0);
    EXPECT_EQ(contents("PIC00001.JPG"), pic);
}

// An empty local file is no saved picture: -N downloads it again.
TEST_F(Download, SkipExistingTakesAnEmptyFileForMissing) {
    std::ofstream("PIC00001.PMP").close();
    script_camera_add("PIC00001.PMP", Data(10, 1));
    get_one_picture("PIC00001.PMP", nullptr, 0, 1);
    EXPECT_EQ(script_camera_calls(),
              (Calls{"cd /PIC_CAM/PIC00000", "open PIC00001.PMP", "read", "close"}));
    EXPECT_EQ(contents("PIC00001.PMP"), Data(10, 1));
    EXPECT_EQ(printed(), "");
}

#ifndef _WIN32
// The file left in place: the mode a new file gets, the mode a replaced one
// had, a symbolic link written through, and never a temporary file left.
TEST_F(Download, ASaveKeepsWhatWritingInPlaceWouldKeep) {
    const mode_t umask_before = umask(022);
    const Data data(64, 7);
    script_camera_add("PIC00001.PMP", data);
    auto save_as = [&](const char* local) {
        script_camera_reset();
        script_camera_add("PIC00001.PMP", data);
        return download_picture("PIC00001.PMP", local, 0, 0);
    };
    auto mode_of = [](const char* name) {
        return fs::status(name).permissions() & fs::perms::all;
    };

    EXPECT_EQ(save_as("new.bin"), STATUS_OK);
    EXPECT_EQ(mode_of("new.bin"), static_cast<fs::perms>(0644));

    std::ofstream("kept.bin") << "older";
    fs::permissions("kept.bin", static_cast<fs::perms>(0604));
    EXPECT_EQ(save_as("kept.bin"), STATUS_OK);
    EXPECT_EQ(contents("kept.bin"), data);
    EXPECT_EQ(mode_of("kept.bin"), static_cast<fs::perms>(0604));

    std::ofstream("target.bin") << "older";
    fs::create_symlink("target.bin", "link.bin");
    EXPECT_EQ(save_as("link.bin"), STATUS_OK);
    EXPECT_TRUE(fs::is_symlink("link.bin"));
    EXPECT_EQ(contents("target.bin"), data);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept.bin", "link.bin", "new.bin",
                                               "target.bin"}));
    umask(umask_before);
}

// A local name that is a symbolic link: the file it ends at (through a chain
// of links, relative to each link's folder) is saved beside itself and
// replaced whole, the links stay links; a dangling link creates its target;
// a loop is a write failure. A save that fails through a link leaves the
// target as it was (a file-size limit makes the write itself fail).
TEST_F(Download, ALinkIsFollowedToItsTargetAndNeverTruncated) {
    const Data data(4096, 7);
    auto save_as = [&](const char* local) {
        script_camera_reset();
        script_camera_add("PIC00001.PMP", data);
        return download_picture("PIC00001.PMP", local, 0, 0);
    };
    fs::create_directory("real");
    fs::create_directory("links");
    std::ofstream("real/target.bin") << "older";
    fs::create_symlink("../real/target.bin", "links/first.bin");
    fs::create_symlink("links/first.bin", "chain.bin");
    EXPECT_EQ(save_as("chain.bin"), STATUS_OK);
    EXPECT_TRUE(fs::is_symlink("chain.bin"));
    EXPECT_TRUE(fs::is_symlink("links/first.bin"));
    EXPECT_EQ(contents("real/target.bin"), data);

    fs::create_symlink("made.bin", "dangling.bin");
    EXPECT_EQ(save_as("dangling.bin"), STATUS_OK);
    EXPECT_TRUE(fs::is_symlink("dangling.bin"));
    EXPECT_EQ(contents("made.bin"), data);

    fs::create_symlink("loop-b.bin", "loop-a.bin");
    fs::create_symlink("loop-a.bin", "loop-b.bin");
    EXPECT_EQ(save_as("loop-a.bin"), STATUS_IO);

    std::ofstream("precious.dat") << "older";
    fs::create_symlink("precious.dat", "limited.bin");
    struct rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    limited.rlim_cur = 1000;  // beyond what this test prints, short of the file
    setrlimit(RLIMIT_FSIZE, &limited);
    const Status limited_result = save_as("limited.bin");
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(limited_result, STATUS_IO);
    EXPECT_EQ(contents("precious.dat"), (Data{'o', 'l', 'd', 'e', 'r'}));

    EXPECT_EQ(printed(),
              "ファイル loop-a.bin に書き込めませんでした。\n"
              "ファイル limited.bin に書き込めませんでした。\n");
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
        EXPECT_EQ(entry.path().filename().string().rfind(".pixfetch-", 0),
                  std::string::npos)
            << entry.path();
    }
}
#endif

// Which camera names getall refuses, under each platform's rules.
TEST(CameraNames, WhatLeavesTheFolder) {
    struct Row {
        const char* name;
        bool posix;
        bool windows;
    };
    const Row rows[] = {
        {"PIC00001.PMP", false, false},
        {"../EVIL.PMP", true, true},
        {"A\\B.PMP", true, true},
        {"C:AB.PMP", false, true},
        {"AB.PMP:S", false, true},
        {"CON", false, true},
        {"con.PMP", false, true},
        {"COM2.PMP", false, true},
        {"Lpt9.PMP", false, true},
        {"NUL.TXT", false, true},
        {"AUX", false, true},
        {"PRN.PMP", false, true},
        {"COM10.PMP", false, false},
        {"COM0.PMP", false, false},
        {"CONSOLE.PMP", false, false},
        {"XCON.PMP", false, false},
        {"PIC.", false, true},
        {"PIC ", false, true},
        {"", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(name_leaves_folder(row.name, RULES_POSIX), row.posix);
        EXPECT_EQ(name_leaves_folder(row.name, RULES_WINDOWS), row.windows);
    }
}

}  // namespace
