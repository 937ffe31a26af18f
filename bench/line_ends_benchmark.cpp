// The text-mode translation against memcpy, both through the stream's
// 64 KiB buffer, for texts of short, typical and long lines and with no
// line end at all.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/line_ends.h"

namespace {

constexpr std::size_t kTextSize = 8 << 20;
constexpr std::size_t kBufferSize = 64 << 10;

// kTextSize bytes of lines `line_length` long, LF included; 0 for no LF.
std::string Text(std::size_t line_length) {
    std::string text(kTextSize, 'x');
    if (line_length != 0) {
        for (std::size_t i = line_length - 1; i < text.size(); i += line_length) text[i] = '\n';
    }
    return text;
}

void Translate(benchmark::State& state) {
    const std::string text = Text(static_cast<std::size_t>(state.range(0)));
    std::vector<char> buffer(kBufferSize);
    for (auto _ : state) {
        const char* in = text.data();
        const char* const end = in + text.size();
        while (in != end) {
            benchmark::DoNotOptimize(clipdump::io::TranslateLineEnds(in, end, buffer.data(), buffer.size()));
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Memcpy(benchmark::State& state) {
    const std::string text = Text(0);
    std::vector<char> buffer(kBufferSize);
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size(); at += kBufferSize) {
            std::memcpy(buffer.data(), text.data() + at, std::min(kBufferSize, text.size() - at));
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(Memcpy);
BENCHMARK(Translate)->ArgName("line")->Arg(8)->Arg(80)->Arg(8000)->Arg(0);

BENCHMARK_MAIN();
