// SPDX-License-Identifier: MIT
// sorane-convert on a POSIX system: signals, the standard descriptors, and
// the arguments as the shell gives them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cli/messages.h"
#include "system.h"

namespace sorane::cli {

namespace {

extern "C" void OnStopSignal(int signal_number) { g_stop_signal = signal_number; }

// A file-size limit (ulimit -f) would end us by default with a new file half
// written: caught, the write fails with EFBIG instead, and the conversion
// cleans up and says so.
extern "C" void OnSizeLimit(int) {}

// A closed standard descriptor is held by /dev/null opened the wrong way
// round, so that using it fails as the read or write error it is, and no file
// we open lands on it by chance.
void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

}  // namespace

// A signal that was ignored when we started stays ignored: nohup and
// `trap '' HUP` mean it.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read or write returns at once
  struct sigaction size_limit = action;
  size_limit.sa_handler = OnSizeLimit;
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, s == SIGXFSZ ? &size_limit : &action, nullptr);
  }
}

void EndByStopSignal() {
  if (!g_stop_signal) return;
  std::signal(g_stop_signal, SIG_DFL);
  std::raise(g_stop_signal);
}

void Put(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

bool IsHelpSwitch(std::string_view) { return false; }

// The shell has expanded them.
std::vector<std::string> ExpandSources(const std::vector<std::string>& names,
                                       std::vector<std::string>&) {
  return names;
}

bool RefusesConsoleInput() { return false; }

void LetTheUserRead(std::string_view) {}

bool NamesADevice(std::string_view) { return false; }

bool NameIsUnusable(std::string_view) { return false; }

}  // namespace sorane::cli

int main(int argc, char** argv) {
  sorane::cli::HoldClosedStandardDescriptors();
  return sorane::cli::RunAndClose(argv[0], [&] { return std::vector<std::string>(argv, argv + argc); });
}
