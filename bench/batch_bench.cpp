// SPDX-License-Identifier: MIT
// Checking a batch before converting it: thousands of sources, each looked
// up once, not once per other source.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch_check.h"
#include "dest_name.h"

namespace {

// Times sorane::CheckBatch on `count` small files made in a temporary directory and removed at the
// end. The destination names are worked out before the timed loop, so only the check itself is
// measured.
void CheckBatchOf(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("sorane-batch-bench-" + std::to_string(count));
  std::filesystem::create_directories(dir);
  std::vector<std::string> sources, targets;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = (dir / ("memo" + std::to_string(i) + ".txt")).string();
    // A file already there is reused. The explicit length keeps the final zero byte of the
    // little-endian "A", and the split literal keeps that A from being read as another hex digit
    // of \xFE.
    if (!std::filesystem::exists(name)) std::ofstream(name, std::ios::binary) << std::string("\xFF\xFE" "A\0", 4);
    sources.push_back(name);
    targets.push_back(sorane::MakeDestFileName(name));
  }
  for (auto _ : state) benchmark::DoNotOptimize(sorane::CheckBatch(sources, targets, {}));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
  std::filesystem::remove_all(dir);
}

BENCHMARK(CheckBatchOf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
