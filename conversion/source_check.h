// SPDX-License-Identifier: MIT
// A named source judged by reading it: its start, as text_guess.h judges
// bytes, or the whole of it for being UTF-8. Only regular files are read;
// opening a pipe or a device to look would consume it.
#pragma once

#include <string>

#include "text_guess.h"

namespace sorane {

enum class ConvertResult;
struct SourceCheck;
struct SourceLook;

// The judgement of GuessText on the start of a named regular file; `format`,
// when given, receives BinaryFormat's answer. Other sources (a pipe, a
// device) cannot be looked at without consuming them: Ucs2.
TextGuess GuessSourceText(const std::string& name, std::string* format = nullptr);

// CheckSourceText for a named regular file, read from its start; other
// sources (a pipe, a device) pass. `look`, when given, receives what the
// start was found to hold.
ConvertResult CheckSourceFile(const std::string& name, const SourceCheck& check,
                              SourceLook* look = nullptr);

// Whether the whole of a named regular file is UTF-8 (or ASCII) as the
// conversion writes it, its last character complete: what saying "already
// converted" takes, read to the end, where the judgement saw only the start.
bool WholeFileIsUtf8(const std::string& name);

}  // namespace sorane
