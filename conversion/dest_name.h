// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace sorane {

// Proposes the destination for a source path: "utf8" goes before the last
// extension (memo.txt -> memo.utf8.txt). A file name without a full stop gets
// ".utf8" appended, so the proposal stays in the source's directory.
std::string MakeDestFileName(const std::string& path);

}  // namespace sorane
