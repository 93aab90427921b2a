// SPDX-License-Identifier: MIT
// What a batch (a drop, a folder, Open With) did, said in one message box
// that stays within the screen however many files it held.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct TBatchReport {
  std::size_t converted = 0;
  std::size_t earlier_outputs = 0;  // the conversion's own outputs, left alone
  std::string notes;                // lines about the converted files, each after "\n"
  struct Failure {
    std::string name, outcome;  // the file as shown, and why it was not converted
  };
  std::vector<Failure> failures;
};

// The message: how many were converted, the notes, and the files that were
// not; past a screenful, a line for each kind of outcome and the first of
// the files, the rest counted.
std::string BatchSummary(const TBatchReport& report);

// Takes out of a batch the files that are another file's proposed
// destination there (x.utf8.txt beside x.txt): earlier outputs, which the
// batch writes anew rather than converts. Returns how many.
std::size_t TakeOutDestinations(std::vector<std::string>& files);

// Whether the file's name is one the conversion proposes (x.utf8.txt, or
// README.utf8 for README).
bool IsProposedDestinationName(const std::string& path);
