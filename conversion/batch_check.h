// SPDX-License-Identifier: MIT
// The checks a batch of conversions passes before anything is written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "convert_options.h"
#include "outcome.h"

namespace sorane {

// Whether each source of a batch, going to targets[i], should be converted
// at all, settled before anything is written:
// - DestIsOtherSource when its target is another of the sources, so that no
//   conversion overwrites a source that another one still reads;
// - DestOfOtherSource when an earlier source of another file already goes
//   to the same destination, which would lose that one's conversion;
// - one of the NotUcs2 results when `check` turns it down;
// - Done when it may go ahead.
// Names are compared as the file system compares them: by the file they
// name, with links on the way followed (a dangling link too), and without
// regard to the case of ASCII letters in a directory that ignores case. "-"
// (a standard stream) names no file. Each name is looked up once, so
// thousands of sources take no longer than their lookups; `keep_going`,
// asked between sources, may stop it, leaving the rest Cancelled.
//
// With `guess_where_needed`, for a caller whose conversions look at each
// source themselves before touching its destination (ConvertFile with the
// same `check`): a source's start is read here only where another source's
// destination turns on it, and any other source it would turn down is Done
// here and turned down by its conversion, with the same outcome.
//
// `looks`, when given, receives for each source whose start was read what
// it was found to hold.
std::vector<ConvertResult> CheckBatch(const std::vector<std::string>& sources,
                                      const std::vector<std::string>& targets,
                                      const SourceCheck& check,
                                      const std::function<bool()>& keep_going = {},
                                      bool guess_where_needed = false,
                                      std::vector<SourceLook>* looks = nullptr);

}  // namespace sorane
