// Drives the choice of X11 text targets with arbitrary TARGETS replies: any
// format, any length claimed, any atoms, repeated or not. Each reply's value
// sits in a heap block of exactly the bytes the reply carries, so a read past
// it is caught. The choice is checked for what must hold of it, not against
// a second copy of the code.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/text_types.h"
#include "platform/linux/x11/selection_text.h"

using clipdump::platform::kX11String;
using clipdump::platform::kX11TextTargets;
using clipdump::platform::kX11Utf8String;
using clipdump::platform::X11TargetsToAsk;
using clipdump::platform::x11::PropertyType;
using clipdump::platform::x11::PropertyValueOf;

namespace {

// UTF8_STRING, the UTF-8 MIME type, STRING, TEXT, plain text, as a server
// might number them; and atoms of other spellings of the two MIME types, as
// an owner may name them, by their ranks.
constexpr std::uint32_t kTextTargets[] = {301, 302, 31, 303, 304};
constexpr std::uint32_t kFirstRespelled = 305;
constexpr int kRespelledRanks[] = {1, 4, 1, 4};

int RankOfAtom(std::uint32_t atom) {
    for (std::size_t place = 0; place < std::size(kTextTargets); ++place) {
        if (atom == kTextTargets[place]) return static_cast<int>(place);
    }
    if (atom >= kFirstRespelled && atom - kFirstRespelled < std::size(kRespelledRanks)) {
        return kRespelledRanks[atom - kFirstRespelled];
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static constexpr unsigned kFormats[] = {32, 32, 32, 8, 16, 0, 7};
    const unsigned format = kFormats[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kFormats) - 1)];
    // Atoms mostly near the text targets' numbers, so that they match.
    std::string bytes;
    while (input.remaining_bytes() > 1 && bytes.size() < 4096) {
        const std::uint32_t atom =
            input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(29, 37) + (input.ConsumeBool() ? 0 : 271)
                                : input.ConsumeIntegral<std::uint32_t>();
        bytes.append(reinterpret_cast<const char*>(&atom), sizeof atom);
        if (input.ConsumeBool()) bytes.resize(bytes.size() - input.ConsumeIntegralInRange<std::size_t>(0, 3));
    }
    const std::uint32_t honest = format >= 8 ? static_cast<std::uint32_t>(bytes.size() / (format / 8)) : 0;
    const std::uint32_t value_len = input.ConsumeBool() ? honest : input.ConsumeIntegral<std::uint32_t>();
    const auto carried = std::make_unique<char[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(carried.get(), bytes.data(), bytes.size());
    const auto value = PropertyValueOf(PropertyType::kOther, format, value_len, carried.get(), bytes.size());

    // As the X11 clipboard hands a reply's value over: only a list of atoms.
    const std::span<const char> atoms =
        value.format == 32 ? std::span(value.data, value.size) : std::span<const char>();
    std::uint32_t chosen[std::size(kX11TextTargets)];
    const std::size_t count = X11TargetsToAsk(atoms, RankOfAtom, kTextTargets, chosen);

    // What must hold of the choice, whatever the reply: of each text type
    // that the reply lists as a whole 32-bit item, the first atom listed
    // that names it, best first; no other; and where it lists none,
    // UTF8_STRING then STRING.
    std::vector<std::uint32_t> listed;
    for (std::size_t at = 0; at + 4 <= atoms.size(); at += 4) {
        std::uint32_t atom;
        std::memcpy(&atom, bytes.data() + at, sizeof atom);
        listed.push_back(atom);
    }
    std::vector<std::uint32_t> expected;
    for (int place = 0; place < static_cast<int>(std::size(kTextTargets)); ++place) {
        const auto first =
            std::find_if(listed.begin(), listed.end(), [&](std::uint32_t atom) { return RankOfAtom(atom) == place; });
        if (first != listed.end()) expected.push_back(*first);
    }
    if (expected.empty()) expected = {kTextTargets[kX11Utf8String], kTextTargets[kX11String]};
    if (std::vector<std::uint32_t>(chosen, chosen + count) != expected) std::abort();
    return 0;
}
