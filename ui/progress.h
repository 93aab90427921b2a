// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "form.h"

// The small window that shows a long conversion's progress, with 中止.
class TFormProgress : public TForm {
 public:
  TFormProgress();

  TLabel* LabelFileName;
  TProgressBar* ProgressBar1;
  TButton* ButtonCancel;

  // Raised by 中止, Esc and the close box.
  TNotifyEvent OnCancel;

  // Shows which source is being converted (a native path), the bar back at
  // its start.
  void SetFileName(const std::string& path);
  // A percentage when the size is known, the bytes done otherwise.
  void SetProgress(std::uint64_t done, std::optional<std::uint64_t> total);

 protected:
  bool CloseQuery() override;

 private:
  void CreateControls();  // the form description, in progress_form.cpp

  void ButtonCancelClick(TObject* sender);
};
