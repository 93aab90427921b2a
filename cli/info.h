// SPDX-License-Identifier: MIT
// --info's line about a source, in the user's language.
#pragma once

#include <string>

#include "convert_options.h"
#include "source_info.h"

namespace sorane::cli {

// Where a conversion with the command line's options would write a source.
struct InfoPlan {
  ConvertOptions options;
  bool have_dest = false;
  std::string dest;  // -o's, when have_dest
};

// "memo.txt: UCS-2 little-endian with mark, 3 lines (CRLF 3, LF 0, CR 0),
// 1 surrogate pair: converts to memo.utf8.txt": what the source holds, then
// what the conversion would do with it.
std::string InfoLine(const std::string& source, const SourceInfo& info, const InfoPlan& plan);

}  // namespace sorane::cli
