// SPDX-License-Identifier: MIT
#include "batch_check.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "file_io.h"
#include "source_check.h"

namespace sorane {

namespace {

using FileKey = std::pair<std::uint64_t, std::uint64_t>;

// Keys, each with the index of the source it belongs to.
template <typename Key>
class Index {
 public:
  void Add(const Key& key, std::size_t i) { entries_.emplace(key, i); }
  // Whether an entry with `key` has an index that `accept`s.
  template <typename Accept>
  bool Find(const Key& key, Accept accept) const {
    const auto [first, last] = entries_.equal_range(key);
    return std::any_of(first, last, [&](const auto& entry) { return accept(entry.second); });
  }

 private:
  std::multimap<Key, std::size_t> entries_;
};

}  // namespace

std::vector<ConvertResult> CheckBatch(const std::vector<std::string>& sources,
                                      const std::vector<std::string>& targets,
                                      const SourceCheck& check,
                                      const std::function<bool()>& keep_going,
                                      bool guess_where_needed,
                                      std::vector<SourceLook>* looks) {
  detail::NameKeys keys;
  // Every source by the file it is and by its name, so that a target finds
  // the sources it would overwrite in log n.
  std::vector<FileIdentity> source_file(sources.size());
  std::vector<std::string> source_name(sources.size());
  Index<FileKey> by_file;
  Index<std::string> by_name;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i] == "-") continue;
    auto look = keys.Of(sources[i]);
    source_file[i] = look.file;
    source_name[i] = std::move(look.key);
    if (source_file[i].exists) by_file.Add({source_file[i].device, source_file[i].file}, i);
    by_name.Add(source_name[i], i);
  }
  const auto same_source = [&](std::size_t i, std::size_t j) {
    return sources[i] != "-" && sources[j] != "-" &&
           ((source_file[i].exists && source_file[i] == source_file[j]) ||
            source_name[i] == source_name[j]);
  };

  // The destinations of the sources that will be converted, as met.
  Index<FileKey> written_files;
  Index<std::string> written_names;
  std::vector<ConvertResult> checks(sources.size(), ConvertResult::Cancelled);
  if (looks) looks->assign(sources.size(), {});
  // Whether source i's start has been looked at, and then whether it passed.
  std::vector<bool> guessed(sources.size(), false);
  const auto passes = [&](std::size_t i) {
    if (!guessed[i]) {
      guessed[i] = true;
      checks[i] = sources[i] == "-" || !check.enabled
                      ? ConvertResult::Done
                      : CheckSourceFile(sources[i], check, looks ? &(*looks)[i] : nullptr);
    }
    return checks[i] == ConvertResult::Done;
  };
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (keep_going && !keep_going()) break;
    const std::string& target = targets[i];
    if (target == "-") {
      // Standard input cannot be looked at without consuming it: the
      // conversion looks at what it holds back.
      checks[i] = ConvertResult::Done;
      if (!guess_where_needed) passes(i);
      continue;
    }
    const auto [name, id] = keys.Of(target);
    const FileKey file{id.device, id.file};
    const auto other = [i](std::size_t j) { return j != i; };
    if ((id.exists && by_file.Find(file, other)) || by_name.Find(name, other)) {
      checks[i] = ConvertResult::DestIsOtherSource;
      continue;
    }
    checks[i] = ConvertResult::Done;
    if (!guess_where_needed && !passes(i)) continue;
    // Converting one file twice to one place loses nothing; two files would.
    // A source turned down writes nothing, so it takes no destination.
    const auto other_file = [&](std::size_t j) { return !same_source(i, j); };
    const auto meets = [&](const auto& accept) {
      return (id.exists && written_files.Find(file, accept)) || written_names.Find(name, accept);
    };
    if (meets(other_file)) {
      if (!passes(i)) continue;
      if (meets([&](std::size_t j) { return other_file(j) && passes(j); })) {
        checks[i] = ConvertResult::DestOfOtherSource;
        continue;
      }
    }
    if (id.exists) written_files.Add(file, i);
    written_names.Add(name, i);
  }
  return checks;
}

}  // namespace sorane
