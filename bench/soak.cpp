// Line-noise soak: the simulated camera flips random bytes of what it sends
// at a set rate while the real "pixfetch getall" downloads a folder of
// pictures, many times over, and every run's files are judged.
//
// For every picture of every run one of:
//   intact       the local file equals the source picture
//   failed       no local file; the picture was listed, so the download was
//                tried and given up (the tool shows it by a short row of dots)
//   not reached  no local file and not listed: the directory walk ended early
//   corrupted    a local file under the picture's name that differs from it
// and besides, files under names that are no picture's (a damaged name).
// The folder of a run that left such a file is kept (its path is printed,
// with the run's output in output.txt beside the files).
// A run that lasted over 3 s waited out a read time-out of the host (a lost
// start or end byte). The camera's counters give the host's NAK frames, the camera's
// retransmissions and the bytes flipped. The frames the camera sent are
// decoded again, in order, as a receiver would: a frame that passes the
// checksum but is none of the frames the camera meant to send is damage that
// the checksum let through.
//
// Usage: soak [--rates LIST] [--runs N] [--seconds S] [--folder DIR]
//             [--seed N] [--trace FILE] [--pixfetch PATH]
//   --rates    probabilities per byte, comma-separated (default
//              0.00001,0.0001,0.0003,0.001)
//   --runs     at most N runs per rate (default 200)
//   --seconds  no new run of a rate after S seconds (default 120)
//   --folder   the pictures to serve (default samples/; its .PMP files count)
//   --seed     the first noise seed; each run takes the next (default 1)
//   --trace    write the camera's trace (the format of pixfetch -T) to FILE
// Exit code 0 when no run saved a corrupted file, 3 when one did, 1 on
// a setup failure.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host_run.h"
#include "sim/camera_sim.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A run that lasts this long has waited out at least one of the host's read
// time-outs (3010 ms): a lost start or end byte, or a camera gone quiet.
// Unpaced runs without one take well under a second.
constexpr double READ_TIME_OUT_SECONDS = 3.0;

struct Options {
    std::vector<double> rates = {0.00001, 0.0001, 0.0003, 0.001};
    int runs = 200;
    double seconds = 120;
    std::string folder = PIXFETCH_SOURCE_DIR "/samples";
    std::uint32_t seed = 1;
    std::string pixfetch = PIXFETCH_BINARY;
    std::string trace;  // the camera's trace, "" for none
};

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "soak: " << why << "\n"
              << "usage: soak [--rates LIST] [--runs N] [--seconds S] [--folder DIR] "
                 "[--seed N] [--trace FILE] [--pixfetch PATH]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            usage(option + " needs a value");
        }
        const std::string value = argv[++i];
        if (option == "--rates") {
            options.rates.clear();
            std::stringstream list(value);
            for (std::string item; std::getline(list, item, ',');) {
                options.rates.push_back(std::stod(item));
            }
        } else if (option == "--runs") {
            options.runs = std::stoi(value);
        } else if (option == "--seconds") {
            options.seconds = std::stod(value);
        } else if (option == "--folder") {
            options.folder = value;
        } else if (option == "--seed") {
            options.seed = static_cast<std::uint32_t>(std::stoul(value));
        } else if (option == "--pixfetch") {
            options.pixfetch = value;
        } else if (option == "--trace") {
            options.trace = value;
        } else {
            usage("unknown option " + option);
        }
    }
    return options;
}

struct Tally {
    int runs = 0;
    int pictures = 0;
    int intact = 0;
    int failed = 0;
    int not_reached = 0;
    int corrupted = 0;
    int stray_files = 0;
    int bad_exit = 0;
    int waited = 0;  // runs long enough to have waited out a read time-out
    std::uint64_t host_naks = 0;
    std::uint64_t retransmissions = 0;
    std::uint64_t bytes_flipped = 0;
    std::uint64_t frames_sent = 0;
    std::uint64_t damaged_frames = 0;
    std::uint64_t checksum_missed = 0;
    double seconds = 0;
};

// The pictures of the folder that getall downloads: names ending in ".PMP".
std::map<std::string, std::string> pictures_of(const std::string& folder) {
    std::map<std::string, std::string> pictures;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".PMP") == 0) {
            pictures[name] = read_file(entry.path().string());
        }
    }
    if (pictures.empty()) {
        throw std::runtime_error("no .PMP pictures in " + folder);
    }
    return pictures;
}

// Damaged sendings, and frames a receiver would accept that the camera never
// meant to send.
void judge_line(const std::vector<sim::LineFrame>& sent, Tally& tally) {
    std::set<std::pair<std::uint8_t, sim::Bytes>> meant;
    sim::Bytes stream;
    for (const sim::LineFrame& frame : sent) {
        meant.insert({frame.control, frame.payload});
        if (frame.line != sim::encode_frame(frame.control, frame.payload)) {
            ++tally.damaged_frames;
        }
        stream.insert(stream.end(), frame.line.begin(), frame.line.end());
    }
    sim::FrameDecoder decoder;
    for (std::uint8_t byte : stream) {
        if (decoder.feed(byte) == sim::FrameDecoder::Event::frame) {
            const sim::DecodedFrame& frame = decoder.frame();
            if (frame.checksum_ok && meant.count({frame.control, frame.payload}) == 0) {
                ++tally.checksum_missed;
            }
        }
    }
}

// Returns whether the run left a file that is not an intact picture.
bool judge_files(const std::map<std::string, std::string>& pictures,
                 const std::string& workdir, const std::string& output, Tally& tally) {
    bool bad = false;
    for (const auto& [name, data] : pictures) {
        ++tally.pictures;
        const fs::path path = fs::path(workdir) / name;
        if (fs::exists(path)) {
            if (read_file(path.string()) == data) {
                ++tally.intact;
            } else {
                ++tally.corrupted;
                bad = true;
                std::printf("  corrupted file saved: %s/%s\n", workdir.c_str(),
                            name.c_str());
            }
        } else if (output.find(name) != std::string::npos) {
            ++tally.failed;
        } else {
            ++tally.not_reached;
        }
    }
    for (const auto& entry : fs::directory_iterator(workdir)) {
        if (pictures.count(entry.path().filename().string()) == 0) {
            ++tally.stray_files;
            bad = true;
            std::printf("  file under no picture's name: %s\n", entry.path().c_str());
        }
    }
    return bad;
}

Tally soak_rate(const Options& options, double rate,
                const std::map<std::string, std::string>& pictures) {
    sim::SimOptions sim_options;  // unpaced
    sim_options.trace_path = options.trace;
    sim::CameraSim camera(sim_options);
    camera.link()->serve_folder(options.folder);
    camera.start();
    Tally tally;
    const auto start = Clock::now();
    for (int run_index = 0; run_index < options.runs; ++run_index) {
        if (std::chrono::duration<double>(Clock::now() - start).count() >=
            options.seconds) {
            break;
        }
        sim::LineNoise noise;
        noise.sent_rate = rate;
        noise.seed = options.seed + static_cast<std::uint32_t>(run_index);
        camera.link()->set_line_noise(noise);
        camera.link()->clear_record();
        const std::string workdir = make_temp_folder("pixfetch-soak");
        const MeasuredRun run =
            run_measured({options.pixfetch, "getall"}, camera.port_path(), workdir, true);
        camera.settle();
        ++tally.runs;
        if (run.exit_code != 0) {
            ++tally.bad_exit;
        }
        if (run.wall_seconds >= READ_TIME_OUT_SECONDS) {
            ++tally.waited;
        }
        // A folder with a bad file is kept for a look, with the run's output.
        if (judge_files(pictures, workdir, run.output, tally)) {
            std::ofstream(workdir + "/output.txt", std::ios::binary) << run.output;
        } else {
            fs::remove_all(workdir);
        }

        const sim::Counters counters = camera.link()->record().counters;
        tally.host_naks += counters.naks_received;
        tally.retransmissions += counters.retransmissions;
        tally.bytes_flipped += counters.bytes_flipped_sent;
        tally.frames_sent += counters.frames_sent;
        judge_line(camera.link()->record().sent, tally);
    }
    camera.stop();
    tally.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return tally;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    bool any_corrupted = false;
    try {
        const auto pictures = pictures_of(options.folder);
        std::size_t bytes = 0;
        for (const auto& [name, data] : pictures) {
            bytes += data.size();
        }
        std::printf(
            "soak: pixfetch getall of %zu pictures (%zu bytes) per run, camera's "
            "bytes flipped at each rate\n",
            pictures.size(), bytes);
        std::printf("%8s %5s %6s %7s %7s %8s %9s %6s %6s %7s %9s %9s %8s %8s %9s %8s\n",
                    "rate", "runs", "pics", "intact", "failed", "unreach", "corrupted",
                    "stray", "exit!0", "waited", "host NAK", "resent", "flipped",
                    "frames", "damaged", "missed");
        for (double rate : options.rates) {
            const Tally t = soak_rate(options, rate, pictures);
            std::printf(
                "%8g %5d %6d %7d %7d %8d %9d %6d %6d %7d %9llu %9llu %8llu %8llu %9llu "
                "%8llu"
                "   (%.0f s)\n",
                rate, t.runs, t.pictures, t.intact, t.failed, t.not_reached, t.corrupted,
                t.stray_files, t.bad_exit, t.waited,
                static_cast<unsigned long long>(t.host_naks),
                static_cast<unsigned long long>(t.retransmissions),
                static_cast<unsigned long long>(t.bytes_flipped),
                static_cast<unsigned long long>(t.frames_sent),
                static_cast<unsigned long long>(t.damaged_frames),
                static_cast<unsigned long long>(t.checksum_missed), t.seconds);
            std::fflush(stdout);
            any_corrupted = any_corrupted || t.corrupted > 0 || t.stray_files > 0;
        }
    } catch (const std::exception& error) {
        std::cerr << "soak: " << error.what() << "\n";
        return 1;
    }
    return any_corrupted ? 3 : 0;
}
