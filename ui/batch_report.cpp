// SPDX-License-Identifier: MIT
#include "batch_report.h"

#include <algorithm>
#include <set>

#include "dest_name.h"

namespace {

// Failures named one by one; more, and they are summed up by kind.
constexpr std::size_t kListedFailures = 8;
// Kinds of outcome given a line of their own; the rest share one.
constexpr std::size_t kListedKinds = 5;

std::string Count(std::size_t n) { return std::to_string(n) + " 個"; }

}  // namespace

// Both the kind lines and the names can appear: with 20 failures the kinds come first, then 8
// names, then a line counting the other 12.
std::string BatchSummary(const TBatchReport& report) {
  std::string text = report.converted == 0 ? std::string("変換したファイルはありません。")
                                           : Count(report.converted) + "のファイルを変換しました。";
  if (report.earlier_outputs > 0)
    text.append("（").append(Count(report.earlier_outputs)).append("は変換済みのため、そのままにしました。）");
  // Appended without a separator, since each note brings its own leading "\n".
  text += report.notes;
  const auto& failures = report.failures;
  if (failures.empty()) return text;
  text += "\n";
  if (failures.size() > kListedFailures) {
    // One line for each kind, in the order first met.
    std::vector<std::pair<std::string, std::size_t>> kinds;
    for (const auto& failure : failures) {
      // A linear search over a vector, not a map, so that kinds stay in the order met; two
      // failures are of one kind when their outcome texts are equal.
      const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                     [&](const auto& k) { return k.first == failure.outcome; });
      if (kind == kinds.end())
        kinds.emplace_back(failure.outcome, 1);
      else
        ++kind->second;
    }
    std::size_t others = 0;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      // With exactly six kinds the sixth gets its own line, as the shared line would take the same
      // room. With seven, five are named and two are summed in others.
      if (i < kListedKinds || kinds.size() == kListedKinds + 1)
        text.append("\n").append(Count(kinds[i].second)).append("のファイル：").append(kinds[i].first);
      else
        others += kinds[i].second;
    }
    if (others > 0) text.append("\nそのほか ").append(Count(others)).append("のファイルも、変換できませんでした。");
    // Leaves a blank line between the kinds and the names.
    text += "\n";
  }
  const std::size_t listed = std::min(failures.size(), kListedFailures);
  for (std::size_t i = 0; i < listed; ++i)
    text.append("\n").append(failures[i].name).append(": ").append(failures[i].outcome);
  if (failures.size() > listed)
    text.append("\nほか ").append(Count(failures.size() - listed)).append("は省略しました。");
  return text;
}

// Destinations are gathered from the whole list before anything is removed, so a file that is
// itself taken out still counts as a source. Paths match as exact strings, and the files kept stay
// in order.
std::size_t TakeOutDestinations(std::vector<std::string>& files) {
  std::set<std::string> destinations;
  for (const std::string& file : files) destinations.insert(sorane::MakeDestFileName(file));
  const auto kept = std::remove_if(files.begin(), files.end(), [&](const std::string& file) {
    return destinations.count(file) > 0;
  });
  // Counted before erase, which invalidates kept.
  const auto taken = static_cast<std::size_t>(files.end() - kept);
  files.erase(kept, files.end());
  return taken;
}

// Judges by the name alone: undoes the mark to get a candidate source, then checks that this
// source would be given the same path.
bool IsProposedDestinationName(const std::string& path) {
  const std::string base = sorane::BaseNameOf(path);
  const std::string dir = path.substr(0, path.size() - base.size());
  constexpr std::string_view kMark = ".utf8";
  std::string source;
  if (base.size() > kMark.size() && base.compare(base.size() - kMark.size(), kMark.size(), kMark) == 0) {
    source = base.substr(0, base.size() - kMark.size());  // README.utf8
  } else if (const std::size_t dot = base.rfind('.'); dot != std::string::npos && dot >= kMark.size() &&
                                                      base.compare(dot - kMark.size(), kMark.size(), kMark) == 0) {
    // In x.utf8.txt the last dot is at 6, so the mark starts at 1 and x.txt remains. Requiring dot
    // >= 5 keeps the subtraction from wrapping.
    source = base.substr(0, dot - kMark.size()) + base.substr(dot);  // x.utf8.txt
  }
  return !source.empty() && sorane::MakeDestFileName(dir + source) == path;
}
