// SPDX-License-Identifier: MIT
// Does only the I/O of a large conversion, to show what bounds it here:
//   sorane-io-bound SOURCE DEST OUTPUT_BYTES
// Through sorane-convert's own files and buffers, two threads take every
// other block of SOURCE, as sorane-convert does from 16 MiB on: each reads
// its block at its place and writes that block's share of OUTPUT_BYTES at
// its place in DEST, which then replaces DEST as a conversion's output does.
// Nothing is converted and no thread waits for the other: the bound of this
// way of reading and writing, the fastest measured here (mmap and io_uring
// were slower).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "convert.h"
#include "file_io.h"
#include "cli/messages.h"

namespace {

using sorane::ConvertResult;
namespace detail = sorane::detail;

// Returns Done or what stopped it, with the error in `error`.
ConvertResult Run(detail::SourceFile& in, detail::DestFile& out, std::uint64_t out_size,
                  std::uint64_t first, int& error) {
  constexpr std::size_t kBlock = detail::kBlockSize;
  const std::uint64_t in_size = *in.size();
  // Where the output of the first `input` bytes would end, were it converted
  // at one rate throughout.
  const auto at = [&](std::uint64_t input) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(out_size) * input / in_size);
  };
  // The output is written from the block just read, so the block must hold
  // the larger of the two (English halves, Japanese grows by a fifth).
  const detail::PageBuffer buffer(static_cast<std::size_t>(std::max<std::uint64_t>(kBlock, at(kBlock) + 1)));
  for (std::uint64_t j = first; j * kBlock < in_size; j += 2) {
    if (in.ReadAt(buffer.data(), kBlock, j * kBlock, error) < 0) return ConvertResult::ReadFailed;
    const std::uint64_t from = at(j * kBlock), to = at(std::min(in_size, (j + 1) * kBlock));
    if (const ConvertResult r = out.WriteAt(buffer.data(), to - from, from, error);
        r != ConvertResult::Done)
      return r;
  }
  return ConvertResult::Done;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sorane-io-bound SOURCE DEST OUTPUT_BYTES\n");
    return 2;
  }
  const std::uint64_t out_size = std::strtoull(argv[3], nullptr, 10);
  int error = 0;
  detail::SourceFile in;
  ConvertResult result = in.Open({argv[1]}, error);
  if (result == ConvertResult::Done && (!in.positional() || !in.size() || *in.size() == 0)) {
    std::fprintf(stderr, "sorane-io-bound: %s: not a regular file with something in it\n",
                 argv[1]);
    return 1;
  }
  detail::DestFile out;
  if (result == ConvertResult::Done)
    result = out.Open({argv[2]}, in, [] { return true; }, sorane::ConvertOptions{}, error);
  if (result == ConvertResult::Done && !out.positional()) {
    std::fprintf(stderr, "sorane-io-bound: %s: not a file of its own\n", argv[2]);
    return 1;
  }
  if (result == ConvertResult::Done) {
    ConvertResult theirs = ConvertResult::Done;
    int their_error = 0;
    std::thread other([&] { theirs = Run(in, out, out_size, 1, their_error); });
    result = Run(in, out, out_size, 0, error);
    other.join();
    if (result == ConvertResult::Done) result = theirs, error = their_error;
  }
  if (result == ConvertResult::Done) {
    in.Close();
    result = out.Commit(in, error);
  }
  if (result != ConvertResult::Done) {
    const std::string message = sorane::cli::MessageText(result);
    std::fprintf(stderr, "sorane-io-bound: %.*s %s\n", static_cast<int>(message.size()),
                 message.data(), error ? std::strerror(error) : "");
    return 1;
  }
  return 0;
}
