// Drives what the Wayland clipboard takes from outside: the types an owner
// offers, one event at a time, and the bytes it writes into the pipe, in
// pieces of any size, ending at the end of the stream or not at all. The
// type chosen must be the best text type offered; the block, when the stream
// ended with a text that fits, every byte written and one NUL, else none.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pipe_text.h"
#include "platform/text_types.h"

using clipdump::platform::BetterRank;
using clipdump::platform::kWaylandTextTypes;
using clipdump::platform::PipeText;
using clipdump::platform::TextBlock;
using Progress = PipeText::Progress;

namespace {

// Types as owners write them, and near misses.
constexpr const char* kTypes[] = {
    "text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT", "text/plain;charset=UTF-8",
    "TEXT ", "text/html", "image/png", "", "text/plain;charset=utf-8;", "utf8_string"};

void ChooseType(FuzzedDataProvider& input) {
    int chosen = -1;
    int model = -1;
    const int offers = input.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < offers; ++i) {
        const std::string type = input.ConsumeBool()
                                     ? kTypes[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kTypes) - 1)]
                                     : input.ConsumeRandomLengthString(32);
        // The protocol's strings end at their first NUL.
        const char* name = type.c_str();
        chosen = BetterRank(kWaylandTextTypes, chosen, name);
        for (int rank = 0; rank < static_cast<int>(std::size(kWaylandTextTypes)); ++rank) {
            if (std::strcmp(name, kWaylandTextTypes[rank]) == 0 && (model < 0 || rank < model)) model = rank;
        }
    }
    if (chosen != model) std::abort();
}

void ReadPipe(FuzzedDataProvider& input) {
    PipeText text(input.ConsumeIntegralInRange<std::size_t>(1, 2048));
    const bool ends = input.ConsumeBool();
    std::string written;
    Progress progress = Progress::kMore;
    while (progress == Progress::kMore && input.remaining_bytes() != 0) {
        const PipeText::Room room = text.NextRoom();
        if (room.data == nullptr || room.size == 0) std::abort();
        // Bytes of the input, or one byte repeated: long texts from short
        // inputs.
        std::string piece;
        if (input.ConsumeBool()) {
            piece = input.ConsumeRandomLengthString(room.size);
        } else {
            piece.assign(input.ConsumeIntegralInRange<std::size_t>(1, room.size), input.ConsumeIntegral<char>());
        }
        if (piece.empty() || piece.size() > room.size) break;
        std::memcpy(room.data, piece.data(), piece.size());
        written += piece;
        progress = text.Took(piece.size());
        if ((progress == Progress::kFailed) != (written.size() > TextBlock::kMaxTextLength)) std::abort();
    }
    if (ends && progress == Progress::kMore) {
        text.NextRoom();
        progress = text.Took(0);
    }

    const bool fits = written.size() <= TextBlock::kMaxTextLength;
    const Progress modelled = !fits ? Progress::kFailed : ends ? Progress::kDone : Progress::kMore;
    if (progress != modelled) std::abort();
    const TextBlock& block = text.block();
    if (progress == Progress::kDone) {
        if (block.size() != written.size() + 1 || block.data()[written.size()] != '\0' ||
            std::memcmp(block.data(), written.data(), written.size()) != 0) {
            std::abort();
        }
    } else if (block.data() != nullptr || block.size() != 0) {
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
