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

constexpr const char* kUsage = "usage: sorane-convert [-f] [-o DEST] SOURCE...\n";
constexpr const char* kHelp =
    "Converts UCS-2 text files (either byte order, byte-order marks anywhere)\n"
    "to UTF-8. Each SOURCE goes to the name proposed for it (memo.txt ->\n"
    "memo.utf8.txt), or with -o to DEST. '-' is standard input or output.\n"
    "\n"
    "  -o DEST    write the single SOURCE to DEST ('-': standard output)\n"
    "  -f, --force  convert a SOURCE that looks like UTF-8 or ASCII text too\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 all converted, 1 a conversion failed, 2 bad usage.\n";

int UsageError(const char* what) {
  std::fprintf(stderr, "sorane-convert: %s\n%s", what, kUsage);
  return 2;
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

// Names are UTF-8 on Windows and bytes elsewhere; either way they pass unchanged.
std::filesystem::path PathOf(const std::string& name) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
  return std::filesystem::path(name);
#endif
}

// A pipe, a device or a socket has no name of its own to derive one from.
bool IsSpecialFile(const std::string& name) {
  std::error_code ec;
  const auto status = std::filesystem::status(PathOf(name), ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
         !std::filesystem::is_directory(status);
}

void ReportFailure(const std::string& name, sorane::ConvertResult result, int error) {
  const std::string_view message = sorane::MessageFor(result);
  std::fprintf(stderr, "sorane-convert: %s: %.*s", name.c_str(), static_cast<int>(message.size()),
               message.data());
  if (error != 0) std::fprintf(stderr, " (%s)", std::strerror(error));
  std::fputc('\n', stderr);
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
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    } else if (!options_done && arg == "--version") {
      std::puts("sorane-convert 1.0");
      return 0;
    } else if (!options_done && (arg == "-f" || arg == "--force")) {
      force = true;
    } else if (!options_done && (arg == "-o" || (arg.rfind("-o", 0) == 0 && arg.size() > 2))) {
      if (have_dest) return UsageError("-o given twice");
      if (arg.size() > 2) {
        dest = arg.substr(2);
      } else if (i + 1 < argc) {
        dest = argv[++i];
      } else {
        return UsageError("-o needs a destination");
      }
      have_dest = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return UsageError(("unknown option " + arg).c_str());
    } else {
      sources.push_back(arg);
    }
  }
  if (sources.empty()) return UsageError("no SOURCE given");
  if (have_dest && sources.size() != 1) return UsageError("-o takes exactly one SOURCE");

  if (!have_dest)
    for (const std::string& source : sources)
      if (source != "-" && IsSpecialFile(source))
        return UsageError((source + " is not a regular file: name its destination with -o").c_str());

  // Every destination is settled before anything is written, so that no
  // conversion can overwrite a source that a later one still has to read.
  std::vector<std::string> targets;
  for (const std::string& source : sources)
    targets.push_back(have_dest ? dest : source == "-" ? "-" : sorane::MakeDestFileName(source));
  std::vector<bool> collides;
  for (std::size_t i = 0; i < sources.size(); ++i)
    collides.push_back(sorane::NamesAnotherSource(sources, i, targets[i]));

  CatchStopSignals();
  const sorane::ProgressFn stop_on_signal = [](std::uint64_t, std::optional<std::uint64_t>) {
    return g_stop_signal == 0;
  };
  int status = 0;
  for (std::size_t i = 0; i < sources.size() && !g_stop_signal; ++i) {
    int error = 0;
    auto result = sorane::ConvertResult::Done;
    if (collides[i])
      result = sorane::ConvertResult::DestIsOtherSource;
    else if (!force && sources[i] != "-" && sorane::SourceLooksLike8BitText(sources[i]))
      result = sorane::ConvertResult::NotUcs2;  // most likely picked by mistake
    else
      result = sorane::ConvertFile(Endpoint(sources[i], 0), Endpoint(targets[i], 1),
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
  return Run(std::vector<std::string>(argv, argv + argc));
}
#endif
