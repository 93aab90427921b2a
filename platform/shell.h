// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// Opens an address in the user's browser; false when nothing could.
bool OpenUrl(const std::string& url);

// Opens a local file (native name) in the program the desktop uses for it;
// false when nothing could.
bool OpenDocument(const std::string& path);
