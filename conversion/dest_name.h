// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace sorane {

// Proposes the destination for a source path: "utf8" goes before the last
// extension (memo.txt -> memo.utf8.txt). A file name without a full stop gets
// ".utf8" appended, so the proposal stays in the source's directory.
std::string MakeDestFileName(const std::string& path);

// The last part of a path, after the system's separators ("/", and "\\"
// too on Windows). Elsewhere 0x5C is no separator: it ends many Shift_JIS
// characters of old names.
std::string BaseNameOf(const std::string& path);

// Whether Windows takes the path's last component for a device rather than a
// file: CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 (superscript digits
// too), in any case, also with an extension, a stream or trailing spaces and
// full stops (nul.txt, NUL .txt, con:, aux. .), and CONIN$ and CONOUT$.
// Both separators and a drive prefix are taken whatever the system.
bool IsWindowsDeviceName(std::string_view path);

}  // namespace sorane
