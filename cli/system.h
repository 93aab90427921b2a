// SPDX-License-Identifier: MIT
// What sorane-convert needs from the system it runs on, one file for each
// (system_posix.cpp, system_win32.cpp), so that the rest of the command line
// is the same everywhere. Each file also holds the program's entry point,
// which reads the arguments as UTF-8 and prepares the standard streams.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorane::cli {

// The program itself (main.cpp), called by the entry point with the
// arguments `make_args` gives, as UTF-8; they are made within it, and the
// messages set up (InitMessages, from `argv0`), so that nothing thrown there
// ends the program unsaid. Returns the exit status.
int RunAndClose(const char* argv0, const std::function<std::vector<std::string>()>& make_args);

// A stop signal ends the conversion under way cleanly (its partial output is
// discarded, the old destination kept) and then ends the program by it.
// Atomic: on Windows a console event comes in a thread of its own. 0 until
// a stop comes.
extern std::atomic<int> g_stop_signal;

// Sets `g_stop_signal` on a stop: SIGINT, SIGTERM, SIGHUP and SIGQUIT, or
// the console's Ctrl-C, Ctrl-Break and closed window on Windows. A signal
// that was ignored when we started stays ignored.
void CatchStopSignals();

// Ends the program by the stop that came, if one did, as a shell expects of
// a program stopped so; returns otherwise.
void EndByStopSignal();

// Writes UTF-8 text to the stream: a Windows console takes it as UTF-16,
// whatever its code page, which is left as it was.
void Put(std::FILE* to, std::string_view text);

// Whether the argument asks for the help wherever it stands, as the system's
// own commands take it (/? on Windows).
bool IsHelpSwitch(std::string_view arg);

// The SOURCEs with the wildcards the shell left to the program expanded (on
// Windows, cmd hands *.txt over as it is); a pattern that matches nothing
// goes to `unmatched`.
std::vector<std::string> ExpandSources(const std::vector<std::string>& names,
                                       std::vector<std::string>& unmatched);

// Whether standard input is a console that the program should not wait on
// when no SOURCE is named: on Windows, started from Explorer or at a
// prompt, where no one types UCS-2. A POSIX terminal is read, as filters do.
bool RefusesConsoleInput();

// Keeps a console made for this process alone (started from Explorer),
// which closes with it, open until the user presses a key after `prompt`.
void LetTheUserRead(std::string_view prompt);

// Whether the name opens a device whatever the folder (NUL, CON, COM1 and
// nul.txt on Windows), so that it is refused before anything is opened.
bool NamesADevice(std::string_view name);

// Whether a name from the arguments cannot be handed back to the system: on
// Windows one with a lone UTF-16 surrogate, which the conversion's UTF-8
// names cannot carry. A POSIX name is its bytes.
bool NameIsUnusable(std::string_view name);

}  // namespace sorane::cli
