// SPDX-License-Identifier: MIT
// The conversion kernels alone, in memory, per corpus: every kernel the CPU
// has, and the pair-by-pair reference.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "corpus.h"
#include "ucs2_utf8.h"

namespace {

// Measures the throughput of the conversion over every corpus: each kernel the CPU has, the
// reference, and the stream in both its modes. Register() sets up the benchmarks, and their
// lambdas capture by value because they run only after it has returned. Run and RunStream build
// their input and output before the timed loop and report speed in bytes of input.
constexpr std::size_t kCorpusBytes = 16 << 20;

template <class Convert>
void Run(benchmark::State& state, const std::string& corpus, Convert convert) {
  const auto input = sorane::bench::MakeCorpus(corpus, kCorpusBytes);
  // Room for the worst case: a 2-byte unit can become 3 bytes of UTF-8, so 16 MiB of input may
  // need 24 MiB, with kOutputSlack on top.
  std::vector<std::uint8_t> output(input.size() / 2 * 3 + sorane::kOutputSlack);
  for (auto _ : state) {
    // Set anew for each pass, so that none starts in the byte order another ended in.
    sorane::ByteOrder order = sorane::ByteOrder::Little;
    benchmark::DoNotOptimize(convert(input.data(), input.size() / 2, order, output.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void RunStream(benchmark::State& state, const std::string& corpus, bool utf16) {
  constexpr std::size_t kBlock = 512 * 1024;  // sorane-convert's blocks
  const auto input = sorane::bench::MakeCorpus(corpus, kCorpusBytes);
  std::vector<std::uint8_t> output(sorane::Ucs2ToUtf8Stream::OutputBound(kBlock));
  for (auto _ : state) {
    sorane::Ucs2ToUtf8Stream stream({.utf16 = utf16});
    // Every block's output goes to the start of the same buffer, which therefore needs room for
    // one block, not for the whole text.
    for (std::size_t pos = 0; pos < input.size(); pos += kBlock)
      benchmark::DoNotOptimize(
          stream.Feed(input.data() + pos, std::min(kBlock, input.size() - pos), output.data()));
    benchmark::DoNotOptimize(stream.Finish(output.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void Register() {
  for (const std::string& corpus : sorane::bench::CorpusNames()) {
    for (auto kernel : {sorane::Kernel::Avx512, sorane::Kernel::Avx2, sorane::Kernel::Sse2, sorane::Kernel::Scalar}) {
      if (!sorane::KernelAvailable(kernel)) continue;
      const std::string name = std::string(sorane::KernelName(kernel)) + "/" + corpus;
      benchmark::RegisterBenchmark(name.c_str(), [kernel, corpus](benchmark::State& state) {
        Run(state, corpus, [kernel](auto... args) { return sorane::ConvertPairsWith(kernel, args...); });
      });
    }
    benchmark::RegisterBenchmark(("reference/" + corpus).c_str(), [corpus](benchmark::State& state) {
      Run(state, corpus, sorane::ConvertPairsReference);
    });
    // The whole stream, as sorane-convert runs it block by block: the best
    // kernel, then the pairs counted (default) or joined (UTF-16 mode).
    for (const bool utf16 : {false, true}) {
      const std::string name = std::string(utf16 ? "stream-utf16/" : "stream/") + corpus;
      benchmark::RegisterBenchmark(name.c_str(), [corpus, utf16](benchmark::State& state) {
        RunStream(state, corpus, utf16);
      });
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before RunSpecifiedBenchmarks, which runs only what has been registered by then.
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
