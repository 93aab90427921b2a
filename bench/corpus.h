// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sorane::bench {

// The benchmark texts, all UCS-2 and deterministic for a given size:
//  "japanese": kana, kanji, some ASCII words and fullwidth forms, CRLF lines,
//              little-endian with a leading byte-order mark;
//  "english":  ASCII-only prose, CRLF lines, little-endian with a mark;
//  "marks":    surrogate pairs and byte-order marks every few units, the
//              byte order switching back and forth;
//  "emoji":    UTF-16 Japanese with a character beyond U+FFFF (emoji, JIS X
//              0213 kanji) about every fifth, CRLF lines, one leading mark.
const std::vector<std::string>& CorpusNames();
std::vector<std::uint8_t> MakeCorpus(const std::string& name, std::size_t bytes);

}  // namespace sorane::bench
