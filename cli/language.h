// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// Where there is no gettext (Windows), what the system says of the user's
// language, one file for each system (language_win32.cpp,
// language_posix.cpp).
namespace sorane::cli {

// Whether the user reads Japanese: on Windows, whether the display language
// (GetUserDefaultUILanguage) is Japanese.
bool UserReadsJapanese();

// The system's reason for an error number, in Japanese when `japanese`,
// else in the user's language.
std::string SystemReasonText(int error, bool japanese);

}  // namespace sorane::cli
