#include "end_to_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace e2e {

const Bytes CONNECT = sim::request::connect();
const Bytes DISCONNECT = sim::request::disconnect();
const Bytes NEXT = sim::request::dir_next();
const Bytes READ = sim::request::file_read();
const Bytes CLOSE = sim::request::file_close();

Bytes cd(const std::string& path) { return sim::request::change_dir(path); }
Bytes first(const std::string& path) { return sim::request::dir_first(path); }
Bytes open_file(const std::string& name) { return sim::request::file_open(name); }

Requests reads(int count) { return Requests(static_cast<std::size_t>(count), READ); }

Bytes picture(std::size_t size, int header) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(0xBE + i % 5);  // BE BF C0 C1 C2
    }
    data[0] = 0x10;
    data[1] = 0x12;
    data[8] = 0;
    data[9] = 0;
    data[10] = static_cast<std::uint8_t>(header >> 8);
    data[11] = static_cast<std::uint8_t>(header & 0xFF);
    return data;
}

std::string dots(int count) {
    return std::string(static_cast<std::size_t>(count), '.') + "\n";
}

bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
}

ProgramRun run_program(const std::vector<std::string>& argv, const fs::path& folder,
                       const fs::path& error) {
    std::FILE* error_file = std::fopen(error.c_str(), "wb");
    support::ChildSpec spec;
    spec.argv = testkit::program_command(argv.at(0));
    spec.argv.insert(spec.argv.end(), argv.begin() + 1, argv.end());
    spec.folder = folder.string();
    spec.set_env = {"LC_ALL=C.UTF-8"};
    for (int n = 2; n <= 5; ++n) {
        spec.set_env.push_back("PIXFETCH_COM" + std::to_string(n) + "=" +
                               missing_device());
    }
    spec.unset_env = {"LANGUAGE", "LC_MESSAGES", "LANG"};
    spec.error = support::Stream::descriptor;
    spec.error_descriptor = fileno(error_file);
    const support::ChildResult result = support::child_run(spec);
    std::fclose(error_file);
    return {result.exit_code, result.output, read_text(error)};
}

void EndToEnd::SetUp() {
    scratch_ = std::make_unique<testkit::ScratchFolder>("pixfetch-e2e");
    folder_ = scratch_->path();
    camera_.start();
}

void EndToEnd::TearDown() {
    camera_.stop();
    scratch_.reset();
}

ToolOptions EndToEnd::options() const {
    ToolOptions options;
    options.folder = folder_.string();
    options.com1_device = camera_.port_path();
    return options;
}

ToolRun EndToEnd::run(const std::vector<std::string>& arguments) {
    const ToolRun result = run_tool(arguments, options());
    camera_.settle();
    return result;
}

Requests received_requests(const sim::CameraSim& camera) {
    Requests payloads;
    for (const auto frames = camera.link()->record().received;
         const sim::LineFrame& frame : frames) {
        if ((frame.control & 1) == 0 && frame.checksum_ok) {
            payloads.push_back(frame.payload);
        }
    }
    return payloads;
}

ToolRun EndToEnd::run_by_a_pipe(const std::vector<std::string>& arguments,
                                const fs::path& pipe, bool* ended) {
    support::Child child = start_tool(arguments, options());
    *ended = wait_until([&] {
        const Requests all = requests();
        return !all.empty() && all.back() == DISCONNECT;
    });
    if (!*ended) {  // stuck in the open: a reader lets it go on
        close(open(pipe.c_str(), O_RDONLY | O_NONBLOCK));
    }
    const ToolRun result = finish_tool(child);
    camera_.settle();
    return result;
}

std::string EndToEnd::run_through_a_pipe(const std::vector<std::string>& arguments,
                                         const fs::path& pipe, ToolRun* result) {
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(reader, 0) << pipe;
    *result = run(arguments);
    std::string text;
    char chunk[4096];
    for (ssize_t got; reader >= 0 && (got = read(reader, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    if (reader >= 0) {
        close(reader);
    }
    return text;
}

Requests EndToEnd::requests() const { return received_requests(camera_); }

std::vector<Bytes> EndToEnd::lines() const {
    std::vector<Bytes> all;
    for (const auto frames = camera_.link()->record().received;
         const sim::LineFrame& frame : frames) {
        all.push_back(frame.line);
    }
    return all;
}

Bytes EndToEnd::file(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool EndToEnd::exists(const std::string& name) const {
    return fs::exists(folder_ / name);
}

std::vector<std::string> EndToEnd::files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace e2e
