// Drives the text-mode stream with arbitrary runs over a handle that takes
// short counts and fails at arbitrary points. What reaches the handle must
// always be the translation of what was handed over, up to the first
// failure of a run, and nothing of that run after it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/text_stream.h"
#include "translated.h"

using clipdump::reference::Translated;

namespace {

// Takes a share of each write that the input decides, or fails; takes all
// once the input is used up.
struct ScriptedHandle {
    FuzzedDataProvider& script;
    std::string received;
    bool failed = false;

    long WriteSome(const char* data, std::size_t size) {
        if (size == 0 || failed) std::abort();  // no empty writes, nothing after a failure
        std::size_t taken = size;
        if (script.remaining_bytes() != 0) {
            const std::uint8_t action = script.ConsumeIntegral<std::uint8_t>();
            if (action < 8) {
                failed = true;
                return action < 4 ? -1 : 0;
            }
            if (action < 128) taken = script.ConsumeIntegralInRange<std::size_t>(1, size);
        }
        received.append(data, taken);
        return static_cast<long>(taken);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    ScriptedHandle handle{input, {}, false};
    // A buffer of an odd size, smaller than the translation's 64-byte
    // windows: short runs cross every kind of boundary.
    clipdump::io::CrLfStream<ScriptedHandle, 61> stream(handle);
    // A few runs an input: what one run leaves behind is all that the next
    // can trip over.
    for (int runs = 0; runs < 8 && input.remaining_bytes() != 0; ++runs) {
        // A pattern from the input, repeated: runs many times the stream's
        // buffer from a small input.
        const std::string pattern = input.ConsumeRandomLengthString(64);
        const std::size_t length = pattern.empty() ? 0 : input.ConsumeIntegralInRange<std::size_t>(0, 1000);
        std::string run;
        while (run.size() < length) run += pattern;
        run.resize(length);

        handle.received.clear();
        handle.failed = false;
        const bool written = stream.Write({run.data(), run.size()});
        const std::string expected = Translated(run);
        if (written != !handle.failed) std::abort();
        if (written ? handle.received != expected
                    : expected.compare(0, handle.received.size(), handle.received) != 0 ||
                          handle.received.size() >= expected.size()) {
            std::abort();
        }
    }
    return 0;
}
