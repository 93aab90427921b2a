// SPDX-License-Identifier: MIT
// sorane-convert on Windows: console events for signals, wide arguments,
// wildcards, device names and the console (windows_console.h).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdlib>

#include "dest_name.h"
#include "cli/messages.h"
#include "system.h"
#include "windows_console.h"

namespace sorane::cli {

namespace {

// Windows has no signals to end a process by: a stop ends it with the status
// a shell gives a program that SIGINT ended.
constexpr int kStoppedStatus = 128 + SIGINT;

// Ctrl-C, Ctrl-Break and the console window closed: Windows sends console
// events, not signals. A closed window ends the process as soon as this
// returns, so the handler waits here (Windows grants it five seconds) while
// the conversion cleans up and the program ends itself.
BOOL WINAPI OnConsoleStop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: g_stop_signal = SIGINT; return TRUE;
    case CTRL_CLOSE_EVENT:
      g_stop_signal = SIGINT;
      Sleep(INFINITE);
      return TRUE;
    default: return FALSE;  // logoff and shutdown: Windows' own way
  }
}

}  // namespace

void CatchStopSignals() {
  // Ctrl-C ignored by inheritance (start /b, CREATE_NEW_PROCESS_GROUP) never
  // reaches a handler.
  SetConsoleCtrlHandler(OnConsoleStop, TRUE);
}

void EndByStopSignal() {
  if (!g_stop_signal) return;
  std::exit(kStoppedStatus);
}

void Put(std::FILE* to, std::string_view text) { WriteText(to, text); }

// As every Windows command: /? anywhere asks for the help.
bool IsHelpSwitch(std::string_view arg) { return arg == "/?"; }

std::vector<std::string> ExpandSources(const std::vector<std::string>& names,
                                       std::vector<std::string>& unmatched) {
  return ExpandWildcards(names, unmatched);
}

bool RefusesConsoleInput() { return StandardInputIsConsole(); }

// A console made for us alone closes with us, so it stays until read.
void LetTheUserRead(std::string_view prompt) {
  if (ConsoleIsOurOwn()) WaitForKey(prompt);
}

bool NamesADevice(std::string_view name) { return IsWindowsDeviceName(name); }

bool NameIsUnusable(std::string_view name) { return HasLoneSurrogate(name); }

}  // namespace sorane::cli

// Windows hands over wide arguments; the conversion takes UTF-8 names there.
// The console's code page is left alone: messages reach a console as UTF-16.
int wmain(int argc, wchar_t** wargv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  return sorane::cli::RunAndClose(nullptr, [&] {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(sorane::cli::ArgumentText(wargv[i]));
    return args;
  });
}
