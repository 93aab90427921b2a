// SPDX-License-Identifier: MIT
#pragma once

// UTF-8 and the wide text of Windows' calls, each way. Names are kept as
// UTF-8 everywhere else, by the conversion and by the window alike.

#include <string>

namespace sorane {

std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

}  // namespace sorane
