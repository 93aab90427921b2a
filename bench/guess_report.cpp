// SPDX-License-Identifier: MIT
// The judgement of what a file holds, beside ICU's charset detector when it
// is built in, on samples sent through standard input: each a name and its
// bytes, as lengths (four bytes, little-endian) and bytes. Writes one line a
// sample: name, the judgement, ICU's best match (or "-").
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "text_guess.h"

#ifdef SORANE_WITH_ICU
#include <unicode/ucsdet.h>
#endif

namespace {

const char* Name(sorane::TextGuess guess) {
  using G = sorane::TextGuess;
  switch (guess) {
    case G::Ucs2: return "UCS-2LE";
    case G::Ucs2Big: return "UCS-2BE";
    case G::Utf8: return "UTF-8";
    case G::ShiftJis: return "Shift_JIS";
    case G::EucJp: return "EUC-JP";
    case G::Iso2022Jp: return "ISO-2022-JP";
    case G::OtherText: return "8-bit";
    case G::MaybeUcs2: return "maybe-UCS-2";
    case G::Utf32: return "UTF-32";
    case G::Binary: return "binary";
  }
  return "?";
}

bool ReadChunk(std::string& out) {
  unsigned char length[4];
  if (std::fread(length, 1, 4, stdin) != 4) return false;
  const std::uint32_t n = length[0] | length[1] << 8 | length[2] << 16 | std::uint32_t{length[3]} << 24;
  out.resize(n);
  return n == 0 || std::fread(out.data(), 1, n, stdin) == n;
}

}  // namespace

int main() {
#ifdef SORANE_WITH_ICU
  UErrorCode status = U_ZERO_ERROR;
  UCharsetDetector* detector = ucsdet_open(&status);
  if (U_FAILURE(status)) return 2;
#endif
  std::string name, data;
  while (ReadChunk(name) && ReadChunk(data)) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t look = std::min(data.size(), sorane::kSniffSize);
    const sorane::TextGuess guess = sorane::GuessText(bytes, look, look == data.size());
    std::string icu = "-";
#ifdef SORANE_WITH_ICU
    status = U_ZERO_ERROR;
    ucsdet_setText(detector, data.data(), static_cast<int32_t>(data.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(detector, &status);
    if (U_SUCCESS(status) && match) {
      const char* found = ucsdet_getName(match, &status);
      if (U_SUCCESS(status) && found) icu = found;
    } else {
      icu = "none";
    }
#endif
    std::printf("%s\t%s\t%s\n", name.c_str(), Name(guess), icu.c_str());
  }
#ifdef SORANE_WITH_ICU
  ucsdet_close(detector);
#endif
  return 0;
}
