// Drives what the Wayland clipboard takes from outside: the types an owner
// offers, one event at a time, and the bytes it writes into a real pipe, in
// pieces of any size, ending at the end of the stream or not at all. The
// type chosen must be the best text type offered; the block, when the stream
// ended with a text that fits, every byte written and one NUL, else none.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/text_types.h"
#include "platform/linux/wayland/pipe_text.h"

using clipdump::platform::BetterRank;
using clipdump::platform::kWaylandTextTypes;
using clipdump::platform::NamesType;
using clipdump::platform::RankOf;
using clipdump::platform::TextBlock;
using clipdump::platform::wayland::PipeText;
using Progress = PipeText::Progress;

namespace {

// Types as owners write them, and near misses.
constexpr const char* kTypes[] = {"text/plain;charset=utf-8",
                                  "UTF8_STRING",
                                  "text/plain",
                                  "STRING",
                                  "TEXT",
                                  "text/plain;charset=UTF-8",
                                  "TEXT ",
                                  "text/html",
                                  "image/png",
                                  "",
                                  "text/plain;charset=utf-8;",
                                  "utf8_string",
                                  "TEXT/PLAIN; CHARSET=\"UTF-8\"",
                                  "text/plain;charset=\"utf\\-8\"",
                                  "text/plain ; charset=utf-8 ; format=flowed"};

void ChooseType(FuzzedDataProvider& input) {
    int chosen = -1;
    int best = -1;
    const int offers = input.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < offers; ++i) {
        const std::string type = input.ConsumeBool()
                                     ? kTypes[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kTypes) - 1)]
                                     : input.ConsumeRandomLengthString(32);
        // The protocol's strings end at their first NUL.
        const char* name = type.c_str();
        chosen = BetterRank(kWaylandTextTypes, chosen, name);
        // The best so far is the best of all offered so far: each offer can
        // only make it better, and only to its own rank.
        const int rank = RankOf(kWaylandTextTypes, name);
        if (rank >= 0 && !NamesType(kWaylandTextTypes[rank], name)) std::abort();
        if (rank >= 0 && (best < 0 || rank < best)) best = rank;
        if (chosen != best) std::abort();
        // A MIME type's case never matters; X11's names are not MIME types.
        if (std::strchr(name, '/') != nullptr) {
            std::string upper(name);
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (RankOf(kWaylandTextTypes, upper) != rank) std::abort();
        }
    }
}

void ReadPipe(FuzzedDataProvider& input) {
    clipdump::platform::TextLimit limit;
    PipeText text(input.ConsumeIntegralInRange<std::size_t>(1, 2048), limit);
    const bool ends = input.ConsumeBool();
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) std::abort();
    std::string written;
    Progress progress = Progress::kMore;
    std::size_t moved = 0;
    while (progress == Progress::kMore && input.remaining_bytes() != 0) {
        // Bytes of the input, or one byte repeated: long texts from short
        // inputs.
        std::string piece;
        if (input.ConsumeBool()) {
            piece = input.ConsumeRandomLengthString(4096);
        } else {
            piece.assign(input.ConsumeIntegralInRange<std::size_t>(1, 4096), input.ConsumeIntegral<char>());
        }
        if (piece.empty()) break;
        if (write(pipe_ends[1], piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) std::abort();
        written += piece;
        std::size_t taken = 0;
        do {
            progress = text.Drain(pipe_ends[0], &moved);
            taken += moved;
        } while (progress == Progress::kMore && moved != 0);
        if (progress == Progress::kMore && taken != piece.size()) std::abort();
        if ((progress == Progress::kFailed) != (written.size() > TextBlock::kMaxTextLength)) std::abort();
    }
    close(pipe_ends[1]);
    while (ends && progress == Progress::kMore) progress = text.Drain(pipe_ends[0], &moved);
    close(pipe_ends[0]);

    const bool fits = written.size() <= TextBlock::kMaxTextLength;
    const Progress modelled = !fits ? Progress::kFailed : ends ? Progress::kDone : Progress::kMore;
    if (progress != modelled) std::abort();
    const clipdump::platform::BlockView block = text.view();
    if (progress == Progress::kDone) {
        if (block.size != written.size() + 1 || block.data[written.size()] != '\0' ||
            std::memcmp(block.data, written.data(), written.size()) != 0) {
            std::abort();
        }
    } else if (block.data != nullptr || block.size != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    ChooseType(input);
    ReadPipe(input);
    return 0;
}
