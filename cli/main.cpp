// SPDX-License-Identifier: MIT
// sorane-convert: converts UCS-2 text files to UTF-8 from the command line.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert.h"
#include "dest_name.h"
#include "messages.h"
#include "version.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using sorane::cli::Tr;

// "Usage:" first, so that help2man and readers find the synopsis.
void PrintUsage(std::FILE* to) {
  std::fprintf(to, Tr("Usage: %s [-f] [-o DEST] [SOURCE]...\n"), "sorane-convert");
}

void PrintHelp() {
  PrintUsage(stdout);
  std::fputs(Tr("Convert UCS-2 text files (either byte order, byte-order marks anywhere)\n"
                "to UTF-8.\n"
                "\n"
                "Each SOURCE goes to the name proposed for it (memo.txt -> memo.utf8.txt),\n"
                "or with -o to DEST. With no SOURCE, or when SOURCE is -, read standard\n"
                "input; its output goes to standard output.\n"
                "\n"
                "  -o, --output=DEST  write the single SOURCE to DEST (-: standard output)\n"
                "  -f, --force        convert a SOURCE that looks like UTF-8 or ASCII text too\n"
                "  -h, --help         show this help and exit\n"
                "  -V, --version      show the version and exit\n"
                "\n"
                "An existing destination is replaced only once its new text is complete.\n"
                "\n"
                "Exit status: 0 when every SOURCE was converted, 1 when one failed,\n"
                "2 on bad usage.\n"),
             stdout);
}

int UsageError(const std::string& what) {
  std::fprintf(stderr, "sorane-convert: %s\n", what.c_str());
  PrintUsage(stderr);
  return 2;
}

std::string Format(const char* format, const std::string& argument) {
  const int n = std::snprintf(nullptr, 0, format, argument.c_str());
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, argument.c_str());
  text.resize(text.size() - 1);
  return text;
}

sorane::FileEndpoint Endpoint(const std::string& name, int standard_fd) {
  if (name == "-") return {name, standard_fd};
  return {name};
}

// A stop signal ends the conversion under way cleanly (its partial output is
// discarded, the old destination kept) and then ends the program by it.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void OnStopSignal(int signal_number) { g_stop_signal = signal_number; }

void CatchStopSignals() {
#ifdef _WIN32
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
#else
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read or write returns at once
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
#endif
}

void EndByStopSignal() {
  if (!g_stop_signal) return;
  std::signal(g_stop_signal, SIG_DFL);
  std::raise(g_stop_signal);
}

#ifndef _WIN32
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
#endif

void ReportFailure(const std::string& name, sorane::ConvertResult result, int error) {
  std::string line = "sorane-convert: " + name + ": " + sorane::cli::MessageText(result);
  if (error != 0) line += " (" + sorane::cli::ReasonText(error) + ")";
  std::fprintf(stderr, "%s\n", line.c_str());
}

int Run(const std::vector<std::string>& argv) {
  const std::size_t argc = argv.size();
  std::vector<std::string> sources;
  std::string dest;
  bool have_dest = false;
  bool force = false;
  bool options_done = false;
  for (std::size_t i = 1; i < argc; ++i) {
    const std::string& arg = argv[i];
    const bool option = !options_done && arg.size() > 1 && arg[0] == '-';
    if (!option) {
      sources.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      PrintHelp();
      return 0;
    } else if (arg == "-V" || arg == "--version") {
      std::printf("sorane-convert %s\n", SORANE_FILE_VERSION_STR);
      return 0;
    } else if (arg == "-f" || arg == "--force") {
      force = true;
    } else if (arg.rfind("-o", 0) == 0 || arg == "--output" || arg.rfind("--output=", 0) == 0) {
      if (have_dest) return UsageError(Tr("-o given twice"));
      if (arg.rfind("--output=", 0) == 0) {
        dest = arg.substr(9);
      } else if (arg.rfind("-o", 0) == 0 && arg.size() > 2) {
        dest = arg.substr(2);
      } else if (i + 1 < argc) {
        dest = argv[++i];
      } else {
        return UsageError(Tr("-o needs a destination"));
      }
      if (dest.empty()) return UsageError(Tr("-o needs a destination"));
      have_dest = true;
    } else {
      return UsageError(Format(Tr("unknown option %s"), arg));
    }
  }
  // As iconv, nkf and dos2unix do: no file named, a filter.
  if (sources.empty()) sources.push_back("-");
  if (have_dest && sources.size() != 1) return UsageError(Tr("-o takes exactly one SOURCE"));

  if (!have_dest)
    for (const std::string& source : sources)
      if (source != "-" && sorane::IsSpecialFile(source))
        return UsageError(Format(Tr("%s is not a regular file: name its destination with -o"), source));

  // Every destination is settled before anything is written, so that no
  // conversion can overwrite a source that a later one still has to read.
  std::vector<std::string> targets;
  for (const std::string& source : sources)
    targets.push_back(have_dest ? dest : source == "-" ? "-" : sorane::MakeDestFileName(source));
  std::vector<sorane::ConvertResult> checks;
  for (std::size_t i = 0; i < sources.size(); ++i)
    checks.push_back(sorane::CheckBatchEntry(sources, i, targets[i], force));

  CatchStopSignals();
  const sorane::ProgressFn stop_on_signal = [](std::uint64_t, std::optional<std::uint64_t>) {
    return g_stop_signal == 0;
  };
  int status = 0;
  for (std::size_t i = 0; i < sources.size() && !g_stop_signal; ++i) {
    int error = 0;
    const auto result =
        checks[i] != sorane::ConvertResult::Done
            ? checks[i]
            : sorane::ConvertFile(Endpoint(sources[i], 0), Endpoint(targets[i], 1),
                                  stop_on_signal, &error);
    if (result != sorane::ConvertResult::Done) {
      ReportFailure(sorane::IsDestinationFailure(result) ? targets[i] : sources[i], result, error);
      status = 1;
    }
  }
  EndByStopSignal();
  return status;
}

}  // namespace

#ifdef _WIN32
// Windows hands over wide arguments; the conversion takes UTF-8 names there.
int wmain(int argc, wchar_t** wargv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
  sorane::cli::InitMessages(nullptr);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const std::u8string utf8 = std::filesystem::path(wargv[i]).u8string();
    args.emplace_back(utf8.begin(), utf8.end());
  }
  return Run(args);
}
#else
int main(int argc, char** argv) {
  HoldClosedStandardDescriptors();
  sorane::cli::InitMessages(argv[0]);
  return Run(std::vector<std::string>(argv, argv + argc));
}
#endif
