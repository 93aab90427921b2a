// SPDX-License-Identifier: MIT
// The window's messages for the outcomes of a conversion: plain C++, so
// that the tests can tie them to sorane-convert's Japanese catalogue.
#pragma once

#include <string_view>

#include "outcome.h"

// The outcome's message (UTF-8), as the window shows it.
std::string_view MessageFor(sorane::ConvertResult result);
