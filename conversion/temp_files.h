// SPDX-License-Identifier: MIT
// What the temporary files of every system share: the names that killed
// runs left, read once a directory. The rest is each system's own
// (posix/temp_files_posix.cpp, win32/temp_files_win32.cpp).
#pragma once

#include <map>
#include <mutex>
#include <vector>

namespace sorane::detail {

// The hidden names that look like ours in each directory converted into, as
// read at the first conversion there, each waiting for a conversion to its
// own destination. Reading the directory for every file would make
// converting thousands of files into one directory cost the square of their
// number; what a run killed after that reading leaves, a later run clears.
template <typename Key, typename Name>
class LeftNames {
 public:
  // Under one lock: the names of the directory `key`, read by `read` the
  // first time it comes, each given to `settled`, which says whether it is
  // done with (its file removed, or no file of a run now gone) and may be
  // forgotten.
  template <typename Read, typename Settled>
  void Settle(const Key& key, Read read, Settled settled) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto [found, first] = by_dir_.try_emplace(key);
    std::vector<Name>& names = found->second;
    if (first) names = read();
    std::erase_if(names, settled);
  }

 private:
  std::mutex mutex_;
  std::map<Key, std::vector<Name>> by_dir_;
};

}  // namespace sorane::detail
