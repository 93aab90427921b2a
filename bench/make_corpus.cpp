// SPDX-License-Identifier: MIT
// Writes one benchmark corpus: make-corpus NAME BYTES FILE
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "corpus.h"

// Makes the named corpus in memory and writes it to FILE, ending with 2 for bad usage or an
// exception and 1 when writing fails.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sorane-make-corpus japanese|english|marks|emoji BYTES FILE\n");
    return 2;
  }
  try {
    const auto data = sorane::bench::MakeCorpus(argv[1], std::strtoull(argv[2], nullptr, 10));
    std::FILE* f = std::fopen(argv[3], "wb");
    // fclose is checked too, as buffered bytes may fail to be written only then.
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
      std::perror(argv[3]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sorane-make-corpus: %s\n", e.what());
    return 2;
  }
  return 0;
}
