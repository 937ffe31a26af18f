// Drives the assembly of a selection's text with arbitrary GetProperty
// replies: any type, format and length, INCR size hints up to 4 GiB,
// zero-length, absent and oversized chunks, chunks after the end. Each reply's value
// sits in a heap block of exactly the bytes the reply carries, so a read
// past it is caught. The result must be the block of the text handed over,
// or none at all.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/linux/x11/selection_text.h"

using clipdump::platform::PropertyType;
using clipdump::platform::PropertyValue;
using clipdump::platform::PropertyValueOf;
using clipdump::platform::SelectionText;
using Progress = SelectionText::Progress;

namespace {

struct Reply {
    std::unique_ptr<char[]> carried;
    PropertyValue value;
};

Reply NextReply(FuzzedDataProvider& input) {
    const auto type = static_cast<PropertyType>(input.ConsumeIntegralInRange<int>(0, 3));
    static constexpr unsigned kFormats[] = {8, 8, 8, 32, 16, 0, 7};
    const unsigned format = kFormats[input.ConsumeIntegralInRange<std::size_t>(0, 6)];
    const std::string bytes = input.ConsumeRandomLengthString(256);
    // Mostly honest about the length; sometimes claiming anything at all.
    const std::uint32_t honest = format >= 8 ? static_cast<std::uint32_t>(bytes.size() / (format / 8)) : 0;
    const std::uint32_t value_len = input.ConsumeBool() ? honest : input.ConsumeIntegral<std::uint32_t>();
    Reply reply{std::make_unique<char[]>(bytes.size()), {}};
    if (!bytes.empty()) std::memcpy(reply.carried.get(), bytes.data(), bytes.size());
    reply.value = PropertyValueOf(type, format, value_len, reply.carried.get(), bytes.size());
    if (reply.value.size > bytes.size()) std::abort();  // claims more than the reply carries
    return reply;
}

bool IsText(const PropertyValue& v) { return v.type == PropertyType::kText && v.format == 8; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    SelectionText text;

    // A model of the transfer, to hold the result against.
    std::string expected;
    bool incr = false;
    bool done = false;
    bool failed = false;

    Reply first = NextReply(input);
    Progress progress = text.Start(first.value);
    if (first.value.type == PropertyType::kIncr) {
        incr = true;
    } else if (IsText(first.value)) {
        expected.assign(first.value.data, first.value.size);
        done = true;
    } else {
        failed = true;
    }
    while (input.remaining_bytes() != 0) {
        Reply chunk = NextReply(input);
        progress = text.AddChunk(chunk.value);
        if (done || failed) continue;
        if (!incr) {
            failed = true;
        } else if (chunk.value.type == PropertyType::kNone) {
            // a stale notice: skipped
        } else if (chunk.value.size == 0 && chunk.value.format != 0) {
            done = true;
        } else if (IsText(chunk.value)) {
            expected.append(chunk.value.data, chunk.value.size);
        } else {
            failed = true;
        }
    }

    const Progress modelled = failed ? Progress::kFailed : done ? Progress::kDone : Progress::kNeedChunk;
    if (progress != modelled) std::abort();
    if (progress == Progress::kDone) {
        if (text.view().size != expected.size() + 1 || text.view().data[expected.size()] != '\0' ||
            std::memcmp(text.view().data, expected.data(), expected.size()) != 0) {
            std::abort();
        }
    } else if (text.view().data != nullptr || text.view().size != 0) {
        std::abort();
    }
    return 0;
}
