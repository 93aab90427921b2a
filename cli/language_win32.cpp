// SPDX-License-Identifier: MIT
// The user's language on Windows: the display language, as Windows' own
// programs speak it, whatever the locale of formats or the console's code
// page.
#include <windows.h>

#include <cstring>

#include "language.h"
#include "system_reason.h"

namespace sorane::cli {

namespace {
constexpr LANGID kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN);
}

bool UserReadsJapanese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

std::string SystemReasonText(int error, bool japanese) {
  const std::string text = sorane::SystemReason(error, japanese ? kJapanese : 0);
  return text.empty() ? std::strerror(error) : text;
}

}  // namespace sorane::cli
