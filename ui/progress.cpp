// SPDX-License-Identifier: MIT
// The progress window's handlers.
#include "progress.h"

#include <algorithm>

#include "names.h"

namespace {

// "1,234,567": digits in threes, as Japanese text writes them.
std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

}  // namespace

TFormProgress::TFormProgress() { CreateControls(); }

void TFormProgress::SetFileName(const std::string& path) {
  const std::string shown = DisplayName(path);
  LabelFileName->SetCaption(shown);
  LabelFileName->SetHint(shown);
  ProgressBar1->SetAccessibleName(shown);  // screen readers say whose progress it is
  SetProgress(0, std::nullopt);
}

void TFormProgress::SetProgress(std::uint64_t done, std::optional<std::uint64_t> total) {
  if (total && *total > 0) {
    const std::uint64_t permille = std::min<std::uint64_t>(done * 1000 / *total, 1000);
    ProgressBar1->SetPosition(static_cast<int>(permille));
    ProgressBar1->SetText(std::to_string(permille / 10) + "%");
  } else {
    ProgressBar1->SetPosition(0);
    ProgressBar1->SetText(Grouped(done) + " バイト");
  }
}

void TFormProgress::ButtonCancelClick(TObject*) { Fire(OnCancel, this); }

bool TFormProgress::CloseQuery() {
  // The window goes when the conversion has ended, not before.
  Fire(OnCancel, this);
  return false;
}
