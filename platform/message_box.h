// SPDX-License-Identifier: MIT
#pragma once

// Message boxes, captioned with the application's title.

#include <string>

enum class TMsgIcon { None, Information, Warning, Error, Question };

// A modal box with the text and one OK button, centred on the window it is
// about; an icon when it says how things went.
void ShowMessage(const std::string& text, TMsgIcon icon = TMsgIcon::None);

// A modal question with はい(&Y) and いいえ(&N), いいえ the default and Esc's
// answer; true for はい.
bool AskYesNo(const std::string& text);
