// SPDX-License-Identifier: MIT
// A POSIX build without gettext speaks English, and the C library's reasons.
#include <cstring>

#include "language.h"

namespace sorane::cli {

bool UserReadsJapanese() { return false; }

std::string SystemReasonText(int error, bool) { return std::strerror(error); }

}  // namespace sorane::cli
