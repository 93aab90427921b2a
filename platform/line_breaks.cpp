// SPDX-License-Identifier: MIT
#include "line_breaks.h"

#include <vector>

namespace {

// How good a place a line may start at: lower is better.
enum Kind { kPhrase, kSpace, kSeparator, kCharacter, kKinds };

bool StartsWith(std::string_view text, std::size_t at, std::string_view piece) {
  return text.substr(at, piece.size()) == piece;
}

std::size_t CharLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return at + length <= text.size() ? length : 1;
}

// The places a new line may start at, after the first character, each with
// its kind.
std::vector<std::pair<std::size_t, Kind>> Breaks(std::string_view line) {
  std::vector<std::pair<std::size_t, Kind>> breaks;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t next = at + CharLength(line, at);
    if (next >= line.size()) break;
    const std::string_view here = line.substr(at, next - at);
    // Closing marks stay with what they close: no line starts with one.
    bool closing = false;
    for (const char* mark : {"。", "、", "！", "？", "）", "」", "：", "・", "ー"})
      closing = closing || StartsWith(line, next, mark);
    if (!closing) {
      Kind kind = kCharacter;
      if (here == "、" || here == "。" || here == "！" || here == "？" || here == "：" ||
          StartsWith(line, next, "「") || StartsWith(line, next, "（"))
        kind = kPhrase;
      else if (here == " ")
        kind = kSpace;
      else if (here == "/" || here == "\\")
        kind = kSeparator;
      breaks.emplace_back(next, kind);
    }
    at = next;
  }
  return breaks;
}

void BreakLine(std::string_view line, int limit, const std::function<int(std::string_view)>& width,
               std::string& out) {
  const auto breaks = Breaks(line);
  std::size_t start = 0;
  while (width(line.substr(start)) > limit) {
    // The furthest place that fits, of the best kind that has one; a
    // longer piece is never narrower.
    std::size_t furthest[kKinds] = {};
    std::size_t first = 0;  // when not even one character fits: one a line
    for (const auto& [at, kind] : breaks) {
      if (at <= start) continue;
      if (first == 0) first = at;
      if (width(line.substr(start, at - start)) > limit) break;
      furthest[kind] = at;
    }
    std::size_t chosen = first;
    for (int kind = kKinds - 1; kind >= kPhrase; --kind)
      if (furthest[kind] != 0) chosen = furthest[kind];
    if (chosen == 0) break;
    std::string_view piece = line.substr(start, chosen - start);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    out.append(piece).push_back('\n');
    start = chosen;
  }
  out.append(line.substr(start));
}

}  // namespace

std::string BreakBetweenPhrases(const std::string& text, int limit,
                                const std::function<int(std::string_view)>& width) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    BreakLine(std::string_view(text).substr(start, end == std::string::npos ? end : end - start), limit,
              width, out);
    if (end == std::string::npos) return out;
    out.push_back('\n');
    start = end + 1;
  }
}
