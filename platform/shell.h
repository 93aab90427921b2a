// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// Opens an address in the user's browser; false when nothing could.
bool OpenUrl(const std::string& url);
