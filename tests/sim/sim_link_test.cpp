// The simulated camera's link without a line: the host's bytes in, the
// camera's bytes out, step by step, over the two test files. Each session
// row lists what the host sends and what the camera answers, byte for byte,
// and the counters it ends with; the tests after the table show the noise,
// the pauses and the trace.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_link.h"
#include "sim_test_support.h"
#include "support/bytes.h"
#include "support/trace_format.h"
#include "testkit/line_frames.h"

namespace {

using sim::Fault;
using sim_test::Bytes;
using sim_test::counting_bytes;
using sim_test::entry;
using sim_test::read_reply;
using support::cat;
namespace command = sim::command;
namespace request = sim::request;

// One step: the line bytes the host sends and those the camera sends back
// (empty: it stays silent).
struct Step {
    Bytes host;
    Bytes camera;
};

// A request answered by a data reply whose control byte is the request's
// sequence byte, as the camera's own control bytes and the host's rule make
// them in a run without surprises.
Step exchange(std::uint8_t seq, const Bytes& request, const Bytes& reply) {
    return {line_frame(seq, request), line_frame(seq, reply)};
}

// A frame whose checksum is off by one.
Bytes damaged(std::uint8_t control, const Bytes& payload) {
    return line_frame_with_sum(
        control, payload, static_cast<std::uint8_t>(line_checksum(control, payload) + 1));
}

Bytes changed(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

Bytes from_byte(const Bytes& bytes, std::size_t from) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.end());
}

Bytes resized(Bytes bytes, std::size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

const Bytes CONNECTED{0x01, 0x01, 0x00};
const Bytes IN_PICTURES{0x02, 0x02, 0x00};
const Bytes OPENED{0x02, 0x0A, 0x00, 0x00, 0x00};
const Bytes CLOSED{0x02, 0x0B, 0x00};
const Bytes NO_NEXT{0x02, 0x06, 0x01};
const Bytes FIRST_ENTRY = entry(0x05, 0x20, "PIC00001", "PMP", 300);
const Bytes SECOND_ENTRY = entry(0x06, 0x20, "AB      ", "TXT", 2);
const Bytes FIRST_AS_NEXT = entry(0x06, 0x20, "PIC00001", "PMP", 300);
const Bytes RESEND_REPLY{0xC0, 0x81, 0x7F, 0xC1};  // 0x81 with no payload

// Connect and change to the picture directory, then the steps given.
std::vector<Step> opened(const std::vector<Step>& steps) {
    return support::join<Step>(
        {{exchange(0x00, request::connect(), CONNECTED),
          exchange(0x02, request::change_dir(sim::PICTURE_DIRECTORY), IN_PICTURES)},
         steps});
}

// Opened, then the first entry's request answered by the reply given, then
// the next entry's.
std::vector<Step> first_struck(const Bytes& struck, std::uint8_t next_seq,
                               const Bytes& next) {
    return opened({{line_frame(0x04, request::dir_first("")), struck},
                   exchange(next_seq, request::dir_next(), next)});
}

struct LinkCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<Fault> faults = {};
    Bytes controls = {};  // the camera's next reply control bytes
    int block_size = sim::DEFAULT_BLOCK_SIZE;
    std::map<std::string, std::uint64_t> counts = {};  // counters at the end
};

// A failing row is named, not dumped.
void PrintTo(const LinkCase& row, std::ostream* out) { *out << row.name; }

Bytes answer(sim::SimLink& link, const Bytes& host) {
    Bytes all;
    for (const sim::LinePiece& piece : link.receive(host, 0, 0)) {
        all = cat(all, piece.bytes);
    }
    return all;
}

std::map<std::string, std::uint64_t> counters_of(const sim::SimLink& link) {
    std::map<std::string, std::uint64_t> counts;
    std::istringstream lines(sim::format_counters(link.record().counters));
    std::string name;
    std::uint64_t value = 0;
    while (lines >> name >> value) {
        counts[name] = value;
    }
    return counts;
}

std::string case_name(const testing::TestParamInfo<LinkCase>& info) {
    return info.param.name;
}

class LinkSessions : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkSessions, AnswerEachStep) {
    const LinkCase& row = GetParam();
    sim::SimLink link(sim::LinkOptions{row.block_size});
    sim_test::add_test_files(link);
    for (const Fault& fault : row.faults) {
        link.add_fault(fault);
    }
    if (!row.controls.empty()) {
        link.set_reply_controls(row.controls);
    }
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        EXPECT_EQ(answer(link, row.steps[i].host), row.steps[i].camera);
    }
    const std::map<std::string, std::uint64_t> counts = counters_of(link);
    for (const auto& [name, value] : row.counts) {
        ASSERT_EQ(counts.count(name), 1u) << name;
        EXPECT_EQ(counts.at(name), value) << name;
    }
}

// The link's own rules: NAKs, damaged frames, control bytes, resends, resets.
INSTANTIATE_TEST_SUITE_P(
    Link, LinkSessions,
    testing::Values(
        // A NAK sends the last frame again; the read is not carried out twice.
        LinkCase{.name = "NakSendsTheLastFrameAgain",
                 .steps = opened({exchange(0x04, request::file_open("AB.TXT"), OPENED),
                                  exchange(0x06, request::file_read(),
                                           read_reply({0x41, 0x42})),
                                  {LINE_NAK, line_frame(0x06, read_reply({0x41, 0x42}))},
                                  exchange(0x08, request::file_read(), read_reply({}))}),
                 .counts = {{"naks_received", 1}, {"retransmissions", 1}}},
        LinkCase{.name = "NakWithNothingToSendAgainIsNotAnswered",
                 .steps = {{LINE_NAK, {}}},
                 .counts = {{"naks_received", 1}, {"frames_sent", 0}}},
        // A damaged frame is answered with a NAK and not carried out; the host
        // sends it again intact with the same sequence byte.
        LinkCase{.name = "DamagedFrameIsAnsweredWithNak",
                 .steps = {{damaged(0x00, request::connect()), LINE_NAK},
                           exchange(0x00, request::connect(), CONNECTED)},
                 .counts = {{"bad_frames", 1},
                            {"naks_sent", 1},
                            {"connects", 1},
                            {"requests", 1}}},
        // Data replies carry the control bytes set, then go on from the last
        // one plus 2; the host's sequence bytes follow them (0x0E and 0xFE
        // give 0x00 and 0xF0).
        LinkCase{
            .name = "ReplyControlBytesAndTheHostsSequence",
            .steps = {{line_frame(0x00, request::connect()), line_frame(0x0E, CONNECTED)},
                      {line_frame(0x00, request::change_dir(sim::PICTURE_DIRECTORY)),
                       line_frame(0xFE, IN_PICTURES)},
                      {line_frame(0xF0, request::dir_first("")),
                       line_frame(0x00, FIRST_ENTRY)}},
            .controls = {0x0E, 0xFE},
            .counts = {{"sequence_errors", 0}}},
        LinkCase{
            .name = "SequenceByteOffTheRuleIsCounted",
            .steps = {exchange(0x00, request::connect(), CONNECTED),
                      {line_frame(0x40, request::dir_next()), line_frame(0x02, NO_NEXT)}},
            .counts = {{"sequence_errors", 1}}},
        // The host did not get the reply and sends the request again as it
        // was: the reply again, and the walk does not start over.
        LinkCase{.name = "RepeatedRequestIsAnsweredFromTheRecord",
                 .steps = opened({exchange(0x04, request::dir_first(""), FIRST_ENTRY),
                                  exchange(0x04, request::dir_first(""), FIRST_ENTRY),
                                  exchange(0x06, request::dir_next(), SECOND_ENTRY)}),
                 .counts = {{"duplicates", 1}, {"requests", 4}}},
        // 0x83 asks for the reset frame; the host restarts its sequence at 0.
        // 0x83's checksum 0x7D goes on the line stuffed.
        LinkCase{.name = "ResetRequestTakesTheResetFrame",
                 .steps = {exchange(0x00, request::connect(), CONNECTED),
                           {line_frame(0x02, request::change_dir(sim::PICTURE_DIRECTORY)),
                            {0xC0, 0x83, 0x7D, 0x5D, 0xC1}},
                           {LINE_RESET, {}},
                           {line_frame(0x00, request::change_dir(sim::PICTURE_DIRECTORY)),
                            line_frame(0x02, IN_PICTURES)}},
                 .faults = {Fault::control(0x83).on_request(2)},
                 .counts = {{"resets_requested", 1},
                            {"resets_received", 1},
                            {"missing_resets", 0},
                            {"sequence_errors", 0}}},
        LinkCase{.name = "RequestWhereTheResetFrameWasDue",
                 .steps = {{line_frame(0x00, request::connect()),
                            {0xC0, 0x83, 0x7D, 0x5D, 0xC1}},
                           exchange(0x00, request::connect(), CONNECTED)},
                 .faults = {Fault::control(0x83)},
                 .counts = {{"missing_resets", 1}, {"connects", 1}}},
        LinkCase{.name = "ResetFrameNotAskedFor",
                 .steps = {{LINE_RESET, {}}},
                 .counts = {{"unexpected_resets", 1}, {"resets_received", 0}}},
        // Other control frames, bytes outside frames and a frame too long to
        // be a request are taken in silence.
        LinkCase{.name = "OddFramesAndStrayBytesAreTakenSilently",
                 .steps = {{{0xC0, 0x87, 0x79, 0xC1}, {}},
                           {{0x55, 0xAA}, {}},
                           {cat({0xC0}, Bytes(4113, 0x01)), {}},
                           exchange(0x00, request::connect(), CONNECTED)},
                 .counts = {{"unexpected_controls", 1},
                            {"stray_bytes", 2},
                            {"overlong_frames", 1}}}),
    case_name);

// Faults: each strikes its request; the next request shows whether it was
// carried out.
INSTANTIATE_TEST_SUITE_P(
    Faults, LinkSessions,
    testing::Values(
        // Control replies in place of the first entry: the walk does not begin.
        LinkCase{.name = "ResendCode",
                 .steps = first_struck(RESEND_REPLY, 0x04, NO_NEXT),
                 .faults = {Fault::control(0x81).on_command(command::dir_first)},
                 .counts = {{"faults_applied", 1}}},
        LinkCase{
            .name = "UnknownCodeWithPayload",
            .steps = first_struck({0xC0, 0x8F, 0x01, 0x02, 0x6E, 0xC1}, 0x04, NO_NEXT),
            .faults = {Fault::control(0x8F, {0x01, 0x02}).on_command(command::dir_first)},
            .counts = {{"faults_applied", 1}}},
        // Replies changed on their way out: the walk begins.
        LinkCase{.name = "NoiseBefore",
                 .steps = first_struck(cat({0x00, 0xFF, 0xC1, 0x7D, 0x55},
                                           line_frame(0x04, FIRST_ENTRY)),
                                       0x06, SECOND_ENTRY),
                 .faults = {Fault::noise().on_command(command::dir_first)},
                 .counts = {{"faults_applied", 1}}},
        LinkCase{.name = "WrongEcho",
                 .steps = first_struck(line_frame(0x04, changed(FIRST_ENTRY, 1, 0x04)),
                                       0x06, SECOND_ENTRY),
                 .faults = {Fault::wrong_echo().on_command(command::dir_first)},
                 .counts = {{"faults_applied", 1}}},
        LinkCase{.name = "OverLong",
                 .steps = first_struck(line_frame(0x04, resized(FIRST_ENTRY, 4106)), 0x06,
                                       SECOND_ENTRY),
                 .faults = {Fault::over_long().on_command(command::dir_first)},
                 .counts = {{"faults_applied", 1}}},
        LinkCase{
            .name = "ScriptedShortReply",
            .steps = first_struck(line_frame(0x04, {0x02, 0x05}), 0x06, NO_NEXT),
            .faults = {Fault::data_reply({0x02, 0x05}).on_command(command::dir_first)},
            .counts = {{"faults_applied", 1}}},
        // A walk that does not advance gives its last entry again; the next
        // request after the fault goes on from there.
        LinkCase{.name = "WalkStuckGivesTheLastEntryAgain",
                 .steps = opened({exchange(0x04, request::dir_first(""), FIRST_ENTRY),
                                  exchange(0x06, request::dir_next(), FIRST_AS_NEXT),
                                  exchange(0x08, request::dir_next(), SECOND_ENTRY)}),
                 .faults = {Fault::walk_stuck().on_command(command::dir_next)},
                 .counts = {{"faults_applied", 1}}},
        // At the end of the directory the walk starts over, once.
        LinkCase{.name = "WalkLoopStartsOverAtTheEnd",
                 .steps = opened({exchange(0x04, request::dir_first(""), FIRST_ENTRY),
                                  exchange(0x06, request::dir_next(), SECOND_ENTRY),
                                  exchange(0x08, request::dir_next(), FIRST_AS_NEXT),
                                  exchange(0x0A, request::dir_next(), SECOND_ENTRY),
                                  exchange(0x0C, request::dir_next(), NO_NEXT)}),
                 .faults = {Fault::walk_loop().on_command(command::dir_next, 2)},
                 .counts = {{"faults_applied", 1}}},
        // A bad checksum twice, then the frame intact for the second NAK.
        LinkCase{
            .name = "BadChecksumThenIntactAfterEachNak",
            .steps = {{line_frame(0x00, request::connect()), damaged(0x00, CONNECTED)},
                      {LINE_NAK, damaged(0x00, CONNECTED)},
                      {LINE_NAK, line_frame(0x00, CONNECTED)}},
            .faults = {Fault::corrupt_checksum(2).on_command(command::connect)},
            .counts = {{"retransmissions", 2}}},
        // The host's fifth NAK ends its receive; nothing more comes for it.
        LinkCase{
            .name = "OneFrameGoesOutAtMostFiveTimes",
            .steps = {{line_frame(0x00, request::connect()), damaged(0x00, CONNECTED)},
                      {LINE_NAK, damaged(0x00, CONNECTED)},
                      {LINE_NAK, damaged(0x00, CONNECTED)},
                      {LINE_NAK, damaged(0x00, CONNECTED)},
                      {LINE_NAK, damaged(0x00, CONNECTED)},
                      {LINE_NAK, {}},
                      {line_frame(0x00, request::disconnect()),
                       line_frame(0x02, {0x01, 0x02, 0x00})}},
            .faults = {Fault::corrupt_checksum(5).on_command(command::connect)},
            .counts = {{"retransmissions", 4}, {"naks_unanswered", 1}}},
        // No reply for the second read; the close after it is answered.
        LinkCase{.name = "SilentThenAnswersTheNextRequest",
                 .steps = opened({exchange(0x04, request::file_open("AB.TXT"), OPENED),
                                  exchange(0x06, request::file_read(),
                                           read_reply({0x41, 0x42})),
                                  {line_frame(0x08, request::file_read()), {}},
                                  exchange(0x08, request::file_close(), CLOSED)}),
                 .faults = {Fault::silent().on_command(command::file_read, 2)}},
        // The second and third reads get 0x81; the fourth gets block 2, from
        // the file's byte 100: nothing skipped.
        LinkCase{
            .name = "FaultStrikesTheNthRequestOfItsCommandRepeatedly",
            .steps = opened({exchange(0x04, request::file_open("PIC00001.PMP"), OPENED),
                             exchange(0x06, request::file_read(),
                                      read_reply(counting_bytes(100))),
                             {line_frame(0x08, request::file_read()), RESEND_REPLY},
                             {line_frame(0x08, request::file_read()), RESEND_REPLY},
                             exchange(0x08, request::file_read(),
                                      read_reply(from_byte(counting_bytes(200), 100)))}),
            .faults = {Fault::control(0x81).on_command(command::file_read, 2).repeat(2)},
            .block_size = 100,
            .counts = {{"faults_applied", 2}}}),
    case_name);

// ------------------------------------------------------------ noise

// What went out for one first-entry request with 30% of the bytes sent
// flipped, at a seed.
Bytes noisy_reply(std::uint32_t seed, std::uint64_t* flipped) {
    sim::SimLink link;
    sim_test::add_test_files(link);
    link.set_line_noise(sim::LineNoise{0.3, 0, seed});
    const Bytes got =
        answer(link, line_frame(0x00, request::dir_first(sim::PICTURE_DIRECTORY)));
    *flipped = link.record().counters.bytes_flipped_sent;
    EXPECT_EQ(link.record().sent.at(0).line, got);
    return got;
}

TEST(LinkNoise, FlipsSeededBytesItSendsAndCountsThem) {
    std::uint64_t flipped = 0, again = 0;
    const Bytes got = noisy_reply(7, &flipped);
    const Bytes intact = line_frame(0x00, FIRST_ENTRY);
    ASSERT_EQ(got.size(), intact.size());
    std::uint64_t differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        differing += got[i] != intact[i];
    }
    EXPECT_GT(flipped, 0u);
    EXPECT_EQ(differing, flipped);
    EXPECT_EQ(noisy_reply(7, &again), got);
    EXPECT_EQ(again, flipped);
}

TEST(LinkNoise, FlipsBytesItReceivesBeforeTheyAreDecoded) {
    sim::SimLink link;
    link.set_line_noise(sim::LineNoise{0, 1.0, 3});
    const Bytes request = line_frame(0x00, request::connect());
    answer(link, request);
    const sim::Counters& counters = link.record().counters;
    EXPECT_EQ(counters.bytes_flipped_received, request.size());
    EXPECT_EQ(counters.requests, 0u);
    EXPECT_EQ(counters.connects, 0u);
}

// ------------------------------------------------------------ pieces and record

TEST(LinkPieces, EachFrameIsAnsweredInTurnAfterItsLineTime) {
    sim::SimLink link(sim::LinkOptions{sim::DEFAULT_BLOCK_SIZE, 9600});
    const Bytes connect = line_frame(0x00, request::connect());
    const Bytes disconnect = line_frame(0x02, request::disconnect());
    const std::vector<sim::LinePiece> pieces =
        link.receive(cat(connect, disconnect), 0, 0);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].bytes, line_frame(0x00, CONNECTED));
    EXPECT_DOUBLE_EQ(pieces[0].delay_seconds,
                     static_cast<double>(connect.size()) * 10 / 9600);
    EXPECT_EQ(pieces[1].bytes, line_frame(0x02, {0x01, 0x02, 0x00}));
    EXPECT_DOUBLE_EQ(pieces[1].delay_seconds,
                     static_cast<double>(disconnect.size()) * 10 / 9600);

    sim::SimLink unpaced;
    EXPECT_EQ(unpaced.receive(connect, 0, 0).at(0).delay_seconds, 0.0);
}

TEST(LinkPieces, AHangUpFaultAnswersWithAPieceThatHangsUpTheLine) {
    sim::SimLink link;
    sim_test::add_test_files(link);
    link.add_fault(Fault::hang_up().on_command(command::dir_next, 2));
    ASSERT_EQ(link.receive(line_frame(0x00, request::dir_next()), 0, 0).size(), 1u);
    EXPECT_EQ(link.record().counters.faults_applied, 0u);
    const std::vector<sim::LinePiece> pieces =
        link.receive(line_frame(0x02, request::dir_next()), 0, 0);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(pieces[0].bytes.empty());
    EXPECT_TRUE(pieces[0].hang_up);
    EXPECT_EQ(link.record().counters.faults_applied, 1u);
}

// The holding faults carry the request out and hold the host's output from
// before the reply (a host that has its reply writes at once): let go the
// fault's milliseconds after the reply, or the line hung up after it.
TEST(LinkPieces, AHoldingFaultHoldsTheHostsOutputAroundTheReply) {
    struct Row {
        const char* name;
        Fault fault;
        sim::LinePiece end;
    };
    const Row rows[] = {
        {"hold", Fault::hold_output(250), {{}, 0.25, false, sim::HostOutput::let_go}},
        {"hangup-write", Fault::hang_up_on_write(), {{}, 0, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::SimLink link;
        link.add_fault(Fault(row.fault).on_command(command::connect));
        const std::vector<sim::LinePiece> pieces =
            link.receive(line_frame(0x00, request::connect()), 0, 0);
        ASSERT_EQ(pieces.size(), 3u);
        EXPECT_EQ(pieces[0].host_output, sim::HostOutput::hold);
        EXPECT_TRUE(pieces[0].bytes.empty());
        EXPECT_EQ(pieces[1].bytes, line_frame(0x00, CONNECTED));
        EXPECT_EQ(pieces[1].host_output, sim::HostOutput::as_is);
        EXPECT_TRUE(pieces[2].bytes.empty());
        EXPECT_EQ(pieces[2].host_output, row.end.host_output);
        EXPECT_DOUBLE_EQ(pieces[2].delay_seconds, row.end.delay_seconds);
        EXPECT_EQ(pieces[2].hang_up, row.end.hang_up);
        EXPECT_EQ(link.record().counters.requests, 1u);
    }
}

TEST(LinkRecord, KeepsTheFramesBothWaysUntilCleared) {
    sim::SimLink link;
    const Bytes disconnect = line_frame(0x00, request::disconnect());
    const Bytes reply = answer(link, disconnect);
    answer(link, LINE_NAK);
    ASSERT_EQ(link.record().received.size(), 2u);
    EXPECT_EQ(link.record().received[0].line, disconnect);
    EXPECT_EQ(link.record().received[1].line, LINE_NAK);
    ASSERT_EQ(link.record().sent.size(), 2u);
    EXPECT_EQ(link.record().sent[1].line, reply);

    link.clear_record();
    EXPECT_TRUE(link.record().received.empty());
    EXPECT_TRUE(link.record().sent.empty());
    EXPECT_EQ(link.record().counters.frames_received, 0u);
}

// ------------------------------------------------------------ the trace

// The link's lines in the format of the host's trace: the frames both ways
// and what the camera made of each, at the moment given with the bytes.
TEST(LinkTrace, TellsTheFramesAndWhatTheCameraMadeOfThem) {
    std::ostringstream out;
    sim::TraceWriter trace(out);
    sim::SimLink link;
    sim_test::add_test_files(link);
    link.set_trace(&trace);
    link.add_fault(Fault::control(0x83).on_command(command::file_open));
    link.receive(
        cat({0x55, 0xAA}, line_frame(0x00, request::change_dir(sim::PICTURE_DIRECTORY))),
        1.25, 0);
    link.receive(LINE_NAK, 1.5, 0);
    link.receive(damaged(0x02, request::dir_first("")), 2, 0);
    link.receive(line_frame(0x02, request::dir_first("")), 2.25, 0);
    link.receive(line_frame(0x04, request::file_open("AB.TXT")), 3, 0);
    link.receive(LINE_RESET, 3.5, 0);
    link.receive(line_frame(0x00, request::file_open("AB.TXT")), 3.75, 0);
    link.receive(line_frame(0x02, request::file_read()), 4, 0);
    link.receive(line_frame(0x08, {0x09, 0x09}), 4.5, 0);
    EXPECT_EQ(
        out.str(),
        "1250.000 link skipped n=2\n"
        "1250.000 link frame from=host type=data seq=00 length=20 sum=ok\n"
        "1250.000 cam cd path=\"/PIC_CAM/PIC00000\" status=0\n"
        "1250.000 link frame from=camera type=data seq=00 length=3 sum=ok\n"
        "1500.000 link frame from=host type=control code=81 name=nak length=0 sum=ok\n"
        "1500.000 link again why=nak left=3\n"
        "1500.000 link frame from=camera type=data seq=00 length=3 sum=ok\n"
        "2000.000 link frame from=host type=data seq=02 length=3 sum=bad\n"
        "2000.000 link nak\n"
        "2000.000 link frame from=camera type=control code=81 name=nak length=0 sum=ok\n"
        "2250.000 link frame from=host type=data seq=02 length=3 sum=ok\n"
        "2250.000 cam first path=\"\" entry=00 name=\"PIC00001.PMP\" size=300\n"
        "2250.000 link frame from=camera type=data seq=02 length=21 sum=ok\n"
        "3000.000 link frame from=host type=data seq=04 length=11 sum=ok\n"
        "3000.000 cam fault kind=control command=open code=83\n"
        "3000.000 link frame from=camera type=control code=83 name=reset-request "
        "length=0 sum=ok\n"
        "3500.000 link frame from=host type=control code=85 name=reset length=0 sum=ok\n"
        "3500.000 link reset asked=yes\n"
        "3750.000 link frame from=host type=data seq=00 length=11 sum=ok\n"
        "3750.000 cam open name=\"AB.TXT\" status=0\n"
        "3750.000 link frame from=camera type=data seq=04 length=5 sum=ok\n"
        "4000.000 link frame from=host type=data seq=02 length=8 sum=ok\n"
        "4000.000 link sequence-error expected=06\n"
        "4000.000 cam read status=0 block=2\n"
        "4000.000 link frame from=camera type=data seq=06 length=9 sum=ok\n"
        "4500.000 link frame from=host type=data seq=08 length=2 sum=ok\n"
        "4500.000 cam unknown length=2 status=255\n"
        "4500.000 link frame from=camera type=data seq=08 length=3 sum=ok\n");
}

// Every line the link writes, faults and noise included, is one the
// reader of the host's traces takes apart.
TEST(LinkTrace, EveryLineIsOneTheTraceReaderReads) {
    std::ostringstream out;
    sim::TraceWriter trace(out);
    sim::SimLink link;
    sim_test::add_test_files(link);
    link.set_trace(&trace);
    link.add_fault(Fault::over_long().on_command(command::dir_next));
    link.add_fault(Fault::hang_up().on_command(command::file_close));
    const std::vector<Bytes> host = {line_frame(0x00, request::connect()),
                                     line_frame(0x02, request::dir_first("")),
                                     line_frame(0x04, request::dir_next()),
                                     LINE_NAK,
                                     LINE_NAK,
                                     LINE_NAK,
                                     LINE_NAK,
                                     LINE_NAK,
                                     {0xC0, 0xC1},
                                     cat({0xC0}, Bytes(4113, 0x01)),
                                     line_frame(0x06, request::file_close())};
    double seconds = 0;
    for (const Bytes& bytes : host) {
        link.receive(bytes, seconds += 0.001, 0);
    }
    // Then flipped bytes both ways.
    link.set_line_noise(sim::LineNoise{0.3, 0.3, 11});
    for (int i = 0; i < 4; ++i) {
        link.receive(line_frame(0x00, request::connect()), seconds += 0.001, 0);
    }
    const std::vector<support::TraceLine> lines = support::read_trace(out.str());
    ASSERT_GT(lines.size(), host.size());
    std::set<std::string> events;
    for (const support::TraceLine& line : lines) {
        EXPECT_TRUE(line.ok) << line.problem << ": " << line.text;
        events.insert(line.source + " " + line.event);
    }
    for (const char* event :
         {"link frame", "link noise", "link unanswered", "link frame-short",
          "link frame-overlong", "cam fault", "cam connect"}) {
        EXPECT_EQ(events.count(event), 1u) << event << "\n" << out.str();
    }
}

}  // namespace
