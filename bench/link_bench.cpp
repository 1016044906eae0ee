// Encoding and decoding one frame with a 4097-byte payload of random bytes
// (the largest data block plus its reply header), reported as payload bytes
// per second. Both directions go through the scripted port, whose recording
// of writes and replaying of reads is part of the figures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "link/exchange.h"
#include "link/frame.h"
#include "testkit/line_frames.h"
#include "testkit/script_port.h"

namespace {

constexpr int PAYLOAD_LENGTH = 4097;
constexpr int CAPACITY = 4104;

Bytes random_payload() {
    std::mt19937 generator(20240601);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes payload(PAYLOAD_LENGTH);
    for (std::uint8_t& value : payload) {
        value = static_cast<std::uint8_t>(byte(generator));
    }
    return payload;
}

void BM_FrameSend(benchmark::State& state) {
    const Bytes payload = random_payload();
    link_set_sequence(0x02);
    for (auto _ : state) {
        script_port_reset();
        const int result = frame_send(PAYLOAD_LENGTH, payload.data());
        if (result != 0) {
            state.SkipWithError("frame_send failed");
            break;
        }
        benchmark::DoNotOptimize(script_port_writes().data());
    }
    state.SetBytesProcessed(state.iterations() * PAYLOAD_LENGTH);
}
BENCHMARK(BM_FrameSend);

void BM_FrameReceive(benchmark::State& state) {
    const Bytes line = line_frame(0x02, random_payload());
    static std::uint8_t out[CAPACITY];
    for (auto _ : state) {
        state.PauseTiming();
        script_port_reset();
        script_port_feed(line);
        state.ResumeTiming();
        std::uint8_t control = 0;
        const int result = frame_receive(CAPACITY, out, &control);
        if (result != PAYLOAD_LENGTH) {
            state.SkipWithError("frame_receive failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * PAYLOAD_LENGTH);
}
BENCHMARK(BM_FrameReceive);

}  // namespace
