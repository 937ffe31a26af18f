// Drives the assembly of a selection's text with arbitrary GetProperty
// replies: any type, format and length, INCR size hints up to 4 GiB,
// zero-length, absent and oversized chunks, chunks after the end. Each reply's value
// sits in a heap block of exactly the bytes the reply carries, so a read
// past it is caught. The result must be the block of the text handed over,
// or none at all; what must hold is checked after every value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/linux/x11/selection_text.h"

using clipdump::platform::TextBlock;
using clipdump::platform::x11::PropertyType;
using clipdump::platform::x11::PropertyValue;
using clipdump::platform::x11::PropertyValueOf;
using clipdump::platform::x11::SelectionText;
using Progress = SelectionText::Progress;

namespace {

struct Reply {
    std::unique_ptr<char[]> carried;
    PropertyValue value;
};

// Mostly 8-bit text, as an honest owner sends it, so that a transfer often
// runs long enough to reach the limit; else any type and format.
Reply NextReply(FuzzedDataProvider& input) {
    const bool text = input.ConsumeIntegralInRange<int>(0, 7) != 0;
    const auto type = text ? PropertyType::kText : static_cast<PropertyType>(input.ConsumeIntegralInRange<int>(0, 3));
    static constexpr unsigned kFormats[] = {8, 8, 8, 32, 16, 0, 7};
    const unsigned format = text ? 8 : kFormats[input.ConsumeIntegralInRange<std::size_t>(0, 6)];
    const std::string bytes = input.ConsumeRandomLengthString(6000);
    // Mostly honest about the length; sometimes claiming anything at all.
    const std::uint32_t honest = format >= 8 ? static_cast<std::uint32_t>(bytes.size() / (format / 8)) : 0;
    const std::uint32_t value_len = input.ConsumeBool() ? honest : input.ConsumeIntegral<std::uint32_t>();
    Reply reply{std::make_unique<char[]>(bytes.size()), {}};
    if (!bytes.empty()) std::memcpy(reply.carried.get(), bytes.data(), bytes.size());
    reply.value = PropertyValueOf(type, format, value_len, reply.carried.get(), bytes.size());
    if (reply.value.size > bytes.size()) std::abort();  // claims more than the reply carries
    return reply;
}

// Whether `view` is the block of `text`: its bytes and one NUL.
bool IsBlockOf(const clipdump::platform::BlockView& view, const std::string& text) {
    return view.data != nullptr && view.size == text.size() + 1 && view.data[text.size()] == '\0' &&
           std::memcmp(view.data, text.data(), text.size()) == 0;
}

}  // namespace

// What must hold after every value, whatever came before:
//   - a block is handed out once the transfer is done, and only then;
//   - it is the text of the values handed over, in order, and one NUL,
//     never longer than the limit: a text with a hole or cut short is
//     never done;
//   - failing and finishing are final;
//   - an honest transfer (text in one value, or INCR chunks of 8-bit text
//     and an end marker, stale notices anywhere) within the limit is done,
//     and one past the limit has failed as soon as it is past.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    clipdump::platform::TextLimit limit;
    SelectionText text(limit);

    // What an honest reader would have been handed, and whether the
    // values so far could make an honest transfer, and have ended one.
    std::string handed;
    bool honest = true;
    bool ended = false;

    const Reply first = NextReply(input);
    Progress progress = text.Start(first.value);
    const bool incr = first.value.type == PropertyType::kIncr;
    if (!incr) {
        honest = first.value.IsText();
        ended = true;
        if (honest) handed.assign(first.value.data, first.value.size);
    }
    for (;;) {
        const bool within_limit = handed.size() <= TextBlock::kMaxTextLength;
        if (progress == Progress::kDone) {
            if (!(honest && ended && within_limit) || !IsBlockOf(text.view(), handed)) std::abort();
        } else if (text.view().data != nullptr || text.view().size != 0) {
            std::abort();
        }
        if (honest && ended && within_limit && progress != Progress::kDone) std::abort();
        if (honest && !within_limit && progress != Progress::kFailed) std::abort();
        if (input.remaining_bytes() == 0) break;

        const Reply chunk = NextReply(input);
        const Progress before = progress;
        progress = text.AddChunk(chunk.value);
        if (before != Progress::kNeedChunk && progress != before) std::abort();
        if (before != Progress::kNeedChunk || !honest || ended) continue;
        if (chunk.value.type == PropertyType::kNone) {
            // a stale notice: no chunk and no end
        } else if (chunk.value.size == 0 && chunk.value.format != 0) {
            ended = true;
        } else if (chunk.value.IsText()) {
            handed.append(chunk.value.data, chunk.value.size);
        } else {
            honest = false;
        }
    }
    return 0;
}
