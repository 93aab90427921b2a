// SPDX-License-Identifier: MIT
// Does only the I/O of a large conversion, to show what bounds it here:
//   sorane-io-bound SOURCE DEST OUTPUT_BYTES
// Two threads take every other block of SOURCE, as sorane-convert does from
// 16 MiB on: each reads its block at its place and writes that block's share
// of OUTPUT_BYTES at its place in DEST. Nothing is converted and no thread
// waits for the other: the bound of this way of reading and writing, the
// fastest measured here (mmap and io_uring were slower).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "file_io.h"

namespace {

// Returns 0 or the error that stopped it.
int Run(int in, int out, std::uint64_t in_size, std::uint64_t out_size, std::uint64_t first) {
  constexpr std::size_t kBlock = sorane::detail::kBlockSize;
  const std::uint64_t blocks = (in_size + kBlock - 1) / kBlock;
  // Where the output of the first `input` bytes would end, were it converted
  // at one rate throughout.
  const auto at = [&](std::uint64_t input) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(out_size) * input / in_size);
  };
  // Room for the larger of a block and its output (English halves, Japanese
  // grows by a fifth); the output is written from the block just read.
  const auto room = static_cast<std::size_t>(std::max<std::uint64_t>(kBlock, at(kBlock) + 1));
  void* const area = mmap(nullptr, room, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (area == MAP_FAILED) return errno;
  auto* const buffer = static_cast<std::uint8_t*>(area);
  for (std::uint64_t j = first; j < blocks; j += 2) {
    if (pread(in, buffer, kBlock, static_cast<off_t>(j * kBlock)) < 0) return errno;
    const std::uint64_t from = at(j * kBlock), to = at(std::min(in_size, (j + 1) * kBlock));
    if (pwrite(out, buffer, to - from, static_cast<off_t>(from)) !=
        static_cast<ssize_t>(to - from))
      return errno ? errno : EIO;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sorane-io-bound SOURCE DEST OUTPUT_BYTES\n");
    return 2;
  }
  const std::uint64_t out_size = std::strtoull(argv[3], nullptr, 10);
  const int in = open(argv[1], O_RDONLY);
  struct stat st {};
  if (in < 0 || fstat(in, &st) != 0) {
    std::fprintf(stderr, "sorane-io-bound: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  if (st.st_size == 0) {
    std::fprintf(stderr, "sorane-io-bound: %s: empty\n", argv[1]);
    return 1;
  }
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    std::fprintf(stderr, "sorane-io-bound: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  const auto in_size = static_cast<std::uint64_t>(st.st_size);
  int theirs = 0;
  std::thread other([&] { theirs = Run(in, out, in_size, out_size, 1); });
  int error = Run(in, out, in_size, out_size, 0);
  other.join();
  if (!error) error = theirs;
  if (!error && close(out) != 0) error = errno;
  if (error) {
    std::fprintf(stderr, "sorane-io-bound: %s: %s\n", argv[2], std::strerror(error));
    return 1;
  }
  return 0;
}
