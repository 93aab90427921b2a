// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace sorane {

// Windows' own words for a conversion's error number (ENOENT, EACCES, ...),
// from FormatMessageW: in `language` (a LANGID) where Windows has that
// language's messages, else in the user's; empty for a number Windows has
// no error for. Windows only (system_reason_win32.cpp): the window and
// sorane-convert say the reason as the system does.
std::string SystemReason(int error, unsigned short language);

// The same for an error code of Windows' own (GetLastError()).
std::string WindowsReason(unsigned long code, unsigned short language);

}  // namespace sorane
