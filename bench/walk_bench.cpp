// The directory walk's own cost per entry: whole walks of N distinct names
// from a stand-in for the camera's directory commands that hands out
// prepared names at once, so that the figure is the walk's (the repeat
// table's hash, probes and copy, and its bookkeeping), none of the line's.
// Reported as entries per second. A walk of 65 536 names ends at the bound
// of a walk; the others at the end of the directory.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/walk.h"
#include "camera/commands.h"

namespace {

using Name = std::array<char, CAM_NAME_SIZE>;

std::vector<Name> s_names;
std::size_t s_next = 0;

// Camera names as a camera numbers its pictures.
void prepare(std::size_t count) {
    s_names.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "P%07zu.PMP", i);
        std::memcpy(s_names[i].data(), text, CAM_NAME_SIZE);
    }
}

Status hand_out(char* name_out) {
    if (s_next >= s_names.size()) {
        return STATUS_NO_ENTRY;
    }
    std::memcpy(name_out, s_names[s_next++].data(), CAM_NAME_SIZE);
    return STATUS_OK;
}

}  // namespace

// The directory commands the walk calls, in place of the camera's.
Status cam_dir_first(const char*, char* name_out) {
    s_next = 0;
    return hand_out(name_out);
}

Status cam_dir_next(char* name_out) { return hand_out(name_out); }

namespace {

void BM_Walk(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    prepare(count);
    char name[APP_NAME_BUFFER_SIZE];
    for (auto _ : state) {
        walk_begin("");
        std::size_t given = 0;
        while (walk_next(name) == WALK_NAME) {
            ++given;
        }
        if (given != count) {
            state.SkipWithError("the walk did not give every name");
            break;
        }
        benchmark::DoNotOptimize(name);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(count));
}
BENCHMARK(BM_Walk)->Arg(16)->Arg(1024)->Arg(WALK_MAX_NAMES);

}  // namespace
