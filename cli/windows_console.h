// SPDX-License-Identifier: MIT
// What sorane-convert does on Windows that a POSIX shell and terminal do for
// it elsewhere: its arguments, their wildcards, and the console.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sorane::cli {

// A wide argument as UTF-8. A lone surrogate (legal in an NTFS name) gets
// the three bytes UTF-8 would give its code point (WTF-8), so that nothing
// is lost or thrown; HasLoneSurrogate finds it again.
std::string ArgumentText(std::wstring_view argument);

// Whether the name holds a lone surrogate, which the conversion's UTF-8
// names cannot carry to the system.
bool HasLoneSurrogate(std::string_view name);

// The SOURCEs with * and ? in their last component replaced by the files
// they match (not folders, hidden or system files), each pattern's matches
// sorted by name ignoring case, as dir shows them, after the pattern's own
// directory part. A pattern that matches nothing goes to `unmatched`.
std::vector<std::string> ExpandWildcards(const std::vector<std::string>& names,
                                         std::vector<std::string>& unmatched);

// Writes UTF-8 text to the stream: to a console as UTF-16 through
// WriteConsoleW, which shows it whatever the console's code page, and
// elsewhere as the bytes.
void WriteText(std::FILE* stream, std::string_view text);

// Whether standard input is a console, where no one types UCS-2.
bool StandardInputIsConsole();

// Whether the console was made for this process alone (started from
// Explorer), and closes with it.
bool ConsoleIsOurOwn();

// Shows the prompt and waits for a key press on the console.
void WaitForKey(std::string_view prompt);

}  // namespace sorane::cli
