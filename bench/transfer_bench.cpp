// Benchmarks of whole downloads: the real pixfetch against the simulated
// camera over a pseudo-terminal, timed from the outside.
//
//   transfer_bench line [options]   line efficiency: the camera paces the
//       line at each baud rate; "pixfetch get" of one picture is timed from
//       start to exit and compared with the ideal time, every byte both sides
//       put on the line during the run (connect to disconnect) x 10 bits /
//       baud. Reports ideal / measured per speed.
//   transfer_bench host [options]   host cost: an unpaced line, "pixfetch
//       getall" of N copies of the picture (and of one); picture bytes per
//       second of wall time, CPU seconds per MiB and peak resident size of
//       the pixfetch process (its VmHWM as it exits; wait4's ru_maxrss is
//       shown beside it, see host_run.h).
//   transfer_bench rerun [options]  re-runs: the camera serves one sample
//       picture at a time (samples/PIC00004.PMP, 42 946 bytes, then
//       PIC00003.PMP, 147 704 bytes) pacing the line at 38400 baud; a full
//       "pixfetch getall" into an empty folder, then "pixfetch getall -N" in
//       the folder that now holds the picture (the walk, and the picture's
//       first block to compare). Reports the wall time and the camera's line
//       bytes of each, and the re-run's share of the full run.
//   transfer_bench trace [options]  the cost of -T, with and without a trace
//       side by side, in turns: a "pixfetch getall" of the sample pictures
//       with the line paced at 38400 baud (wall time), and the host-cost run
//       (an unpaced getall of N copies of the picture: MiB/s, CPU s/MiB),
//       each with the trace written to a file in a folder of its own. Then
//       the size of a trace: "pixfetch get" of samples/PIC00002.PMP at 38400
//       baud and unpaced, with the CPU time of the run without and with it.
//       Every traced run's size is also given in trace bytes per picture
//       byte served.
//
// Options:
//   --picture FILE   the picture to serve (default samples/PIC00003.PMP)
//   --bauds LIST     line: comma-separated speeds (default 9600,19200,38400)
//   --count N        host: pictures in the big run (default 20)
//   --runs N         repetitions per figure; the median is reported (line
//                    and rerun default 1, host and trace default 5; a rerun's
//                    full getall is run once)
//   --paced-runs N   trace: repetitions of the paced getall (default 1)
//   --pixfetch PATH  the program to run (default the one of this build)
//
// Every run's files are compared with the picture; a run that saved
// anything else, or exited other than 0, stops the benchmark with code 1.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host_run.h"
#include "sim/camera_sim.h"

namespace {

namespace fs = std::filesystem;

struct Options {
    std::string mode;
    std::string picture = PIXFETCH_SOURCE_DIR "/samples/PIC00003.PMP";
    std::vector<std::uint32_t> bauds = {9600, 19200, 38400};
    int count = 20;
    int runs = 0;  // 0: the mode's default
    int paced_runs = 1;
    std::string pixfetch = PIXFETCH_BINARY;
};

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "transfer_bench: " << why << "\n"
              << "usage: transfer_bench line|host|rerun|trace [--picture FILE] "
                 "[--bauds LIST] [--count N] [--runs N] [--paced-runs N] "
                 "[--pixfetch PATH]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    if (argc < 2) {
        usage("which benchmark?");
    }
    options.mode = argv[1];
    if (options.mode != "line" && options.mode != "host" && options.mode != "rerun" &&
        options.mode != "trace") {
        usage("unknown benchmark " + options.mode);
    }
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            usage(option + " needs a value");
        }
        const std::string value = argv[++i];
        if (option == "--picture") {
            options.picture = value;
        } else if (option == "--bauds") {
            options.bauds.clear();
            std::stringstream list(value);
            for (std::string item; std::getline(list, item, ',');) {
                options.bauds.push_back(static_cast<std::uint32_t>(std::stoul(item)));
            }
        } else if (option == "--count") {
            options.count = std::stoi(value);
        } else if (option == "--runs") {
            options.runs = std::stoi(value);
        } else if (option == "--paced-runs") {
            options.paced_runs = std::stoi(value);
        } else if (option == "--pixfetch") {
            options.pixfetch = value;
        } else {
            usage("unknown option " + option);
        }
    }
    if (options.runs <= 0) {
        options.runs = options.mode == "host" || options.mode == "trace" ? 5 : 1;
    }
    return options;
}

// The -B switch of a line speed.
std::string speed_switch(std::uint32_t baud) {
    switch (baud) {
        case 9600:
            return "-B1";
        case 19200:
            return "-B2";
        case 38400:
            return "-B3";
        default:
            throw std::invalid_argument("the tool has no speed " + std::to_string(baud));
    }
}

sim::Bytes picture_bytes(const std::string& path) {
    const std::string text = read_file(path);
    if (text.empty()) {
        throw std::runtime_error("cannot read " + path);
    }
    return sim::Bytes(text.begin(), text.end());
}

std::string camera_name(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "PIC%05d.PMP", number);
    return name;
}

// A camera serving one picture, pacing the line at `baud` (0: unpaced),
// started.
std::unique_ptr<sim::CameraSim> camera_serving(const std::string& name,
                                               const sim::Bytes& picture,
                                               std::uint32_t baud) {
    sim::SimOptions sim_options;
    sim_options.baud = baud;
    auto camera = std::make_unique<sim::CameraSim>(sim_options);
    camera->link()->add_directory(sim::PICTURE_DIRECTORY);
    camera->link()->add_file(sim::PICTURE_DIRECTORY, name, picture);
    camera->start();
    return camera;
}

// The run must have ended with 0 and left exactly `names`, each equal to
// the picture.
void check_files(const MeasuredRun& run, const std::string& workdir,
                 const std::vector<std::string>& names, const sim::Bytes& picture) {
    if (run.exit_code != 0) {
        throw std::runtime_error("pixfetch exited with " + std::to_string(run.exit_code));
    }
    const std::string expected(picture.begin(), picture.end());
    std::size_t found = 0;
    for (const auto& entry : fs::directory_iterator(workdir)) {
        (void)entry;
        ++found;
    }
    if (found != names.size()) {
        throw std::runtime_error("the run left " + std::to_string(found) +
                                 " files, not " + std::to_string(names.size()));
    }
    for (const std::string& name : names) {
        if (read_file(workdir + "/" + name) != expected) {
            throw std::runtime_error(name + " differs from the picture");
        }
    }
}

void line_benchmark(const Options& options) {
    const sim::Bytes picture = picture_bytes(options.picture);
    const std::string name = fs::path(options.picture).filename().string();
    std::printf("line efficiency: pixfetch get %s (%zu bytes), %d run(s) per speed\n",
                name.c_str(), picture.size(), options.runs);
    std::printf("%8s %12s %12s %10s %10s %8s\n", "baud", "line bytes", "exchanges",
                "ideal s", "measured s", "ratio");
    for (std::uint32_t baud : options.bauds) {
        const std::unique_ptr<sim::CameraSim> serving =
            camera_serving(name, picture, baud);
        sim::CameraSim& camera = *serving;
        std::vector<double> ratios;
        for (int run_index = 0; run_index < options.runs; ++run_index) {
            const std::string workdir = make_temp_folder("pixfetch-line");
            camera.link()->clear_record();
            const MeasuredRun run =
                run_measured({options.pixfetch, speed_switch(baud), "get", name},
                             camera.port_path(), workdir, false);
            camera.settle();
            check_files(run, workdir, {name}, picture);
            fs::remove_all(workdir);

            const sim::Counters counters = camera.link()->record().counters;
            const std::uint64_t line_bytes =
                counters.line_bytes_received + counters.line_bytes_sent;
            const double ideal = static_cast<double>(line_bytes) * 10.0 / baud;
            ratios.push_back(ideal / run.wall_seconds);
            std::printf("%8u %12llu %12llu %10.3f %10.3f %8.4f\n", baud,
                        static_cast<unsigned long long>(line_bytes),
                        static_cast<unsigned long long>(counters.requests), ideal,
                        run.wall_seconds, ideal / run.wall_seconds);
            std::fflush(stdout);
        }
        camera.stop();
        if (options.runs > 1) {
            std::printf("%8u median ratio %.4f\n", baud, median(ratios));
        }
    }
}

struct HostFigures {
    double mib_per_second = 0;
    double cpu_seconds_per_mib = 0;
    double max_rss_kib = 0;
    double wait4_max_rss_kib = 0;
    double wall_seconds = 0;
};

HostFigures host_run(const Options& options, const sim::Bytes& picture, int count) {
    sim::CameraSim camera;  // unpaced
    camera.link()->add_directory(sim::PICTURE_DIRECTORY);
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        names.push_back(camera_name(i));
        camera.link()->add_file(sim::PICTURE_DIRECTORY, names.back(), picture);
    }
    camera.start();
    const double mib = static_cast<double>(picture.size()) * count / (1024.0 * 1024.0);
    std::vector<double> rates, cpu, rss, wait4_rss, wall;
    for (int run_index = 0; run_index < options.runs; ++run_index) {
        const std::string workdir = make_temp_folder("pixfetch-host");
        const MeasuredRun run = run_measured({options.pixfetch, "getall"},
                                             camera.port_path(), workdir, false);
        camera.settle();
        check_files(run, workdir, names, picture);
        fs::remove_all(workdir);
        rates.push_back(mib / run.wall_seconds);
        cpu.push_back(run.cpu_seconds / mib);
        rss.push_back(static_cast<double>(run.max_rss_kib));
        wait4_rss.push_back(static_cast<double>(run.wait4_max_rss_kib));
        wall.push_back(run.wall_seconds);
    }
    camera.stop();
    return {median(rates), median(cpu), median(rss), median(wait4_rss), median(wall)};
}

void host_benchmark(const Options& options) {
    const sim::Bytes picture = picture_bytes(options.picture);
    std::printf(
        "host cost: pixfetch getall, unpaced line, %zu-byte pictures, median of %d "
        "runs\n",
        picture.size(), options.runs);
    std::printf("%9s %10s %10s %12s %14s %18s\n", "pictures", "wall s", "MiB/s",
                "CPU s/MiB", "peak RSS KiB", "(wait4 maxrss KiB)");
    for (int count : {1, options.count}) {
        const HostFigures f = host_run(options, picture, count);
        std::printf("%9d %10.3f %10.2f %12.4f %14.0f %18.0f\n", count, f.wall_seconds,
                    f.mib_per_second, f.cpu_seconds_per_mib, f.max_rss_kib,
                    f.wait4_max_rss_kib);
        std::fflush(stdout);
    }
}

// The names of the sample pictures; in jpeg mode they are saved as ".JPG".
std::vector<std::string> sample_pictures(bool jpeg_mode) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(PIXFETCH_SOURCE_DIR "/samples")) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".PMP") == 0) {
            names.push_back(jpeg_mode ? name.substr(0, name.size() - 4) + ".JPG" : name);
        }
    }
    return names;
}

// The bytes of the sample pictures, as a getall of samples/ downloads them.
long samples_bytes() {
    long bytes = 0;
    for (const std::string& name : sample_pictures(false)) {
        bytes += static_cast<long>(fs::file_size(PIXFETCH_SOURCE_DIR "/samples/" + name));
    }
    return bytes;
}

// A full getall of one picture into an empty folder, then getall -N in
// that folder, which finds the picture saved and reads its first block
// alone: wall time and line bytes of each, and the re-run's share of the
// full run.
void rerun_of(const Options& options, const std::string& picture_path) {
    constexpr std::uint32_t BAUD = 38400;
    const sim::Bytes picture = picture_bytes(picture_path);
    const std::string name = fs::path(picture_path).filename().string();
    const auto serving = camera_serving(name, picture, BAUD);
    sim::CameraSim& camera = *serving;
    const std::string workdir = make_temp_folder("pixfetch-rerun");
    auto timed = [&](const std::vector<std::string>& argv) {
        camera.link()->clear_record();
        const MeasuredRun run = run_measured(argv, camera.port_path(), workdir, false);
        camera.settle();
        check_files(run, workdir, {name}, picture);
        const sim::Counters counters = camera.link()->record().counters;
        return std::make_pair(run.wall_seconds,
                              counters.line_bytes_received + counters.line_bytes_sent);
    };
    const auto [full_seconds, full_bytes] =
        timed({options.pixfetch, speed_switch(BAUD), "getall"});
    std::vector<double> seconds;
    std::uint64_t skip_bytes = 0;
    for (int run_index = 0; run_index < options.runs; ++run_index) {
        const auto [wall, bytes] =
            timed({options.pixfetch, speed_switch(BAUD), "getall", "-N"});
        seconds.push_back(wall);
        skip_bytes = bytes;
    }
    const double skip_seconds = median(seconds);
    std::printf("%-14s %8zu %10.3f %12llu %10.3f %12llu %8.4f %8.4f\n", name.c_str(),
                picture.size(), full_seconds, static_cast<unsigned long long>(full_bytes),
                skip_seconds, static_cast<unsigned long long>(skip_bytes),
                skip_seconds / full_seconds,
                static_cast<double>(skip_bytes) / static_cast<double>(full_bytes));
    std::fflush(stdout);
    camera.stop();
    fs::remove_all(workdir);
}

void rerun_benchmark(const Options& options) {
    std::printf(
        "re-runs: pixfetch getall of one picture at 38400 baud, then getall -N over "
        "it (median of %d)\n",
        options.runs);
    std::printf("%-14s %8s %10s %12s %10s %12s %8s %8s\n", "picture", "bytes", "full s",
                "full bytes", "-N s", "-N bytes", "s ratio", "bytes ratio");
    for (const char* sample : {"PIC00004.PMP", "PIC00003.PMP"}) {
        rerun_of(options, PIXFETCH_SOURCE_DIR "/samples/" + std::string(sample));
    }
}

// One run of argv (with "-T<file>" added when traced) into a fresh folder,
// its files checked; the trace's size is returned in *trace_bytes.
MeasuredRun traced_run(const std::vector<std::string>& argv, bool traced,
                       const std::string& port_path,
                       const std::vector<std::string>& names, const sim::Bytes* picture,
                       long* trace_bytes) {
    const std::string workdir = make_temp_folder("pixfetch-trace-work");
    const std::string trace_folder = make_temp_folder("pixfetch-trace-file");
    const std::string trace_path = trace_folder + "/trace.txt";
    std::vector<std::string> command = argv;
    if (traced) {
        command.push_back("-T" + trace_path);
    }
    const MeasuredRun run = run_measured(command, port_path, workdir, false);
    if (picture != nullptr) {
        check_files(run, workdir, names, *picture);
    } else if (run.exit_code != 0) {
        throw std::runtime_error("pixfetch exited with " + std::to_string(run.exit_code));
    }
    for (const std::string& name : names) {
        if (!fs::exists(workdir + "/" + name)) {
            throw std::runtime_error("the run did not save " + name);
        }
    }
    *trace_bytes = traced ? static_cast<long>(fs::file_size(trace_path)) : 0;
    fs::remove_all(workdir);
    fs::remove_all(trace_folder);
    return run;
}

void trace_benchmark(const Options& options) {
    constexpr std::uint32_t BAUD = 38400;
    std::printf("the cost of -T: the same runs without and with a trace, in turns\n");

    // Paced: the samples at 38400 baud.
    {
        sim::SimOptions sim_options;
        sim_options.baud = BAUD;
        sim::CameraSim camera(sim_options);
        camera.link()->serve_folder(PIXFETCH_SOURCE_DIR "/samples");
        camera.start();
        const std::vector<std::string> names = sample_pictures(true);
        std::vector<double> wall[2];
        long trace_bytes = 0;
        for (int run_index = 0; run_index < options.paced_runs; ++run_index) {
            for (int traced = 0; traced < 2; ++traced) {
                long bytes = 0;
                const MeasuredRun run =
                    traced_run({options.pixfetch, speed_switch(BAUD), "getall", "-J"},
                               traced != 0, camera.port_path(), names, nullptr, &bytes);
                camera.settle();
                wall[traced].push_back(run.wall_seconds);
                trace_bytes = traced != 0 ? bytes : trace_bytes;
            }
        }
        camera.stop();
        std::printf(
            "paced getall -J of samples/ (%zu pictures, %ld bytes) at %u baud, median "
            "of %d\n",
            names.size(), samples_bytes(), BAUD, options.paced_runs);
        // Every run's time, so that the spread (the noise) shows beside
        // the medians.
        auto each = [](const std::vector<double>& times) {
            std::string list;
            for (const double t : times) {
                char item[32];
                std::snprintf(item, sizeof item, "%s%.3f", list.empty() ? "" : " ", t);
                list += item;
            }
            return list;
        };
        std::printf("%-10s %10s %14s  %s\n", "", "wall s", "trace bytes", "each run");
        std::printf("%-10s %10.3f %14s  %s\n", "without", median(wall[0]), "-",
                    each(wall[0]).c_str());
        std::printf("%-10s %10.3f %14ld  %s\n", "with -T", median(wall[1]), trace_bytes,
                    each(wall[1]).c_str());
        std::printf("with / without: %.4f\n", median(wall[1]) / median(wall[0]));
        std::printf(
            "trace bytes per picture byte: %.2f\n",
            static_cast<double>(trace_bytes) / static_cast<double>(samples_bytes()));
        std::fflush(stdout);
    }

    // Unpaced: the host-cost run.
    {
        const sim::Bytes picture = picture_bytes(options.picture);
        sim::CameraSim camera;
        camera.link()->add_directory(sim::PICTURE_DIRECTORY);
        std::vector<std::string> names;
        for (int i = 1; i <= options.count; ++i) {
            names.push_back(camera_name(i));
            camera.link()->add_file(sim::PICTURE_DIRECTORY, names.back(), picture);
        }
        camera.start();
        const double mib =
            static_cast<double>(picture.size()) * options.count / (1024.0 * 1024.0);
        std::vector<double> rate[2], cpu[2], wall[2];
        long trace_bytes = 0;
        for (int run_index = 0; run_index < options.runs; ++run_index) {
            for (int traced = 0; traced < 2; ++traced) {
                long bytes = 0;
                const MeasuredRun run =
                    traced_run({options.pixfetch, "getall"}, traced != 0,
                               camera.port_path(), names, &picture, &bytes);
                camera.settle();
                rate[traced].push_back(mib / run.wall_seconds);
                cpu[traced].push_back(run.cpu_seconds / mib);
                wall[traced].push_back(run.wall_seconds);
                trace_bytes = traced != 0 ? bytes : trace_bytes;
            }
        }
        camera.stop();
        std::printf("unpaced getall of %d x %zu bytes (%.2f MiB), median of %d\n",
                    options.count, picture.size(), mib, options.runs);
        std::printf("%-10s %10s %10s %12s %14s\n", "", "wall s", "MiB/s", "CPU s/MiB",
                    "trace bytes");
        std::printf("%-10s %10.3f %10.2f %12.4f %14s\n", "without", median(wall[0]),
                    median(rate[0]), median(cpu[0]), "-");
        std::printf("%-10s %10.3f %10.2f %12.4f %14ld\n", "with -T", median(wall[1]),
                    median(rate[1]), median(cpu[1]), trace_bytes);
        std::printf("CPU per MiB, with / without: %.2f\n",
                    median(cpu[1]) / median(cpu[0]));
        std::printf("trace bytes per picture byte: %.2f\n",
                    static_cast<double>(trace_bytes) /
                        (static_cast<double>(picture.size()) * options.count));
        std::fflush(stdout);
    }

    // The size of a trace of one picture, paced and not, and the CPU time of
    // the run without and with it.
    const std::string name = "PIC00002.PMP";
    const sim::Bytes picture = picture_bytes(PIXFETCH_SOURCE_DIR "/samples/" + name);
    std::printf("trace of pixfetch get %s (%zu bytes)\n", name.c_str(), picture.size());
    std::printf("%-10s %14s %16s %12s %12s\n", "line", "trace bytes", "per picture byte",
                "CPU s", "CPU s -T");
    for (const std::uint32_t baud : {BAUD, 0u}) {
        const std::unique_ptr<sim::CameraSim> serving =
            camera_serving(name, picture, baud);
        sim::CameraSim& camera = *serving;
        double cpu[2] = {0, 0};
        long bytes = 0;
        for (int traced = 0; traced < 2; ++traced) {
            cpu[traced] = traced_run({options.pixfetch, "get", name}, traced != 0,
                                     camera.port_path(), {name}, &picture, &bytes)
                              .cpu_seconds;
            camera.settle();
        }
        camera.stop();
        const std::string line = baud == 0 ? "unpaced" : std::to_string(baud);
        std::printf("%-10s %14ld %16.2f %12.4f %12.4f\n", line.c_str(), bytes,
                    static_cast<double>(bytes) / static_cast<double>(picture.size()),
                    cpu[0], cpu[1]);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    try {
        if (options.mode == "line") {
            line_benchmark(options);
        } else if (options.mode == "rerun") {
            rerun_benchmark(options);
        } else if (options.mode == "trace") {
            trace_benchmark(options);
        } else {
            host_benchmark(options);
        }
    } catch (const std::exception& error) {
        std::cerr << "transfer_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
