// The conversion kernel alone, in memory, per corpus: the fast kernel and the
// pair-by-pair reference.
#include <benchmark/benchmark.h>

#include "corpus.h"
#include "ucs2_utf8.h"

namespace {

constexpr std::size_t kCorpusBytes = 16 << 20;

template <std::size_t (*Kernel)(const std::uint8_t*, std::size_t, sorane::ByteOrder&,
                                std::uint8_t*)>
void Convert(benchmark::State& state, const std::string& corpus) {
  const auto input = sorane::bench::MakeCorpus(corpus, kCorpusBytes);
  std::vector<std::uint8_t> output(input.size() / 2 * 3 + sorane::kOutputSlack);
  for (auto _ : state) {
    sorane::ByteOrder order = sorane::ByteOrder::Little;
    benchmark::DoNotOptimize(Kernel(input.data(), input.size() / 2, order, output.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.SetLabel(sorane::ActiveKernelName());
}

void Register() {
  for (const std::string& corpus : sorane::bench::CorpusNames()) {
    benchmark::RegisterBenchmark(("fast/" + corpus).c_str(), Convert<sorane::ConvertPairs>, corpus);
    benchmark::RegisterBenchmark(("reference/" + corpus).c_str(),
                                 Convert<sorane::ConvertPairsReference>, corpus);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
