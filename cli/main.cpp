// SPDX-License-Identifier: MIT
// sorane-convert: converts UCS-2 text files to UTF-8 from the command line.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <getopt.h>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "batch_check.h"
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

using sorane::cli::QuoteName;
using sorane::cli::Tr;

constexpr const char* kProgram = "sorane-convert";

// "Usage:" first, so that help2man and readers find the synopsis.
void PrintUsage(std::FILE* to) {
  std::fprintf(to, Tr("Usage: %s [OPTION]... [SOURCE]...\n"), kProgram);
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
                "  -i, --in-place     replace each SOURCE with its conversion\n"
                "  -u, --utf16        read UTF-16: join surrogate pairs into one character,\n"
                "                     write lone halves as U+FFFD\n"
                "      --lf           turn CR LF line ends into LF\n"
                "      --bom          begin the output with a UTF-8 byte-order mark\n"
                "      --be, --le     read input without a byte-order mark as big-endian\n"
                "                     or little-endian (the default); marks still switch\n"
                "  -f, --force        convert a SOURCE that does not look like UCS-2 too\n"
                "                     (UTF-8, ASCII, Shift_JIS, EUC-JP, UTF-32, binary)\n"
                "  -h, --help         show this help and exit\n"
                "  -V, --version      show the version and exit\n"
                "\n"
                "Without -u, each 16-bit unit is written on its own, so a character beyond\n"
                "U+FFFF becomes two 3-byte halves; sorane-convert says so when it happens.\n"
                "An existing destination is replaced only once its new text is complete.\n"
                "\n"
                "Exit status: 0 when every SOURCE was converted, 1 when one failed or was\n"
                "skipped, 2 on bad usage.\n"),
             stdout);
  std::printf(Tr("\nReport bugs to: <%s>\nSorane home page: <%s>\n"),
              "https://sorane.example/bugs/", "https://sorane.example/");
}

void PrintVersion() {
  std::printf("sorane-convert (Sorane) %s\n", SORANE_FILE_VERSION_STR);
  std::puts("Copyright (C) 2026 Sorane Project");
  std::fputs(Tr("License MIT: <https://opensource.org/licenses/MIT>.\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n"),
             stdout);
}

int UsageError(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
  std::fprintf(stderr, Tr("Try '%s --help' for more information.\n"), kProgram);
  return 2;
}

std::string Format(const char* format, const std::string& argument) {
  const int n = std::snprintf(nullptr, 0, format, argument.c_str());
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, argument.c_str());
  text.resize(text.size() - 1);
  return text;
}

// "--utf=1": a long option that takes no argument, given one. getopt_long
// has matched it (its value is in optopt); glibc then returns '?', mingw-w64
// ':'. The message names the option in full, as glibc's does; empty when
// `arg` is something else.
std::string ArgumentNotAllowed(const char* arg, const option* options) {
  if (std::strncmp(arg, "--", 2) != 0 || !std::strchr(arg, '=')) return {};
  for (const option* o = options; o->name; ++o)
    if (o->val == optopt && o->has_arg == no_argument)
      return Format(Tr("option '%s' doesn't allow an argument"), std::string("--") + o->name);
  return {};
}

sorane::FileEndpoint Endpoint(const std::string& name, int standard_fd) {
  if (name == "-") return {name, standard_fd};
  return {name};
}

// A stop signal ends the conversion under way cleanly (its partial output is
// discarded, the old destination kept) and then ends the program by it.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void OnStopSignal(int signal_number) { g_stop_signal = signal_number; }

#ifndef _WIN32
// A file-size limit (ulimit -f) would end us by default with a new file half
// written: caught, the write fails with EFBIG instead, and the conversion
// cleans up and says so.
extern "C" void OnSizeLimit(int) {}
#endif

// A signal that was ignored when we started stays ignored: nohup and
// `trap '' HUP` mean it.
void CatchStopSignals() {
#ifdef _WIN32
  for (int s : {SIGINT, SIGTERM})
    if (std::signal(s, OnStopSignal) == SIG_IGN) std::signal(s, SIG_IGN);
#else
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
  std::string line =
      std::string(kProgram) + ": " + QuoteName(name) + ": " + sorane::cli::MessageText(result);
  if (error != 0) line += " (" + sorane::cli::ReasonText(error) + ")";
  if (result == sorane::ConvertResult::NotText && name != "-") {
    std::string format;
    sorane::GuessSourceText(name, &format);
    if (!format.empty()) line += " (" + format + ")";
  }
  // A skip is a judgement, which the user may overrule.
  if (result == sorane::ConvertResult::NotUcs2BigEndian)
    line += Tr("; --be converts it as big-endian, --le as little-endian");
  else if (sorane::IsNotUcs2(result))
    line += Tr("; -f converts it anyway");
  std::fprintf(stderr, "%s\n", line.c_str());
}

// What a conversion did that the user may not expect: said, not failed.
void ReportNotes(const std::string& name, const sorane::TextStats& stats) {
  using sorane::cli::TrCount;
  const auto note = [&](const char* format, std::uint64_t n) {
    std::fprintf(stderr, "%s: %s: ", kProgram, QuoteName(name).c_str());
    std::fprintf(stderr, format, static_cast<unsigned long long>(n));
    std::fputc('\n', stderr);
  };
  if (stats.split_pairs)
    note(TrCount("%llu character beyond U+FFFF written as two 3-byte halves; --utf16 joins them",
                 "%llu characters beyond U+FFFF written as two 3-byte halves; --utf16 joins them",
                 stats.split_pairs),
         stats.split_pairs);
  if (stats.replaced_halves)
    note(TrCount("%llu lone surrogate half written as U+FFFD",
                 "%llu lone surrogate halves written as U+FFFD", stats.replaced_halves),
         stats.replaced_halves);
  if (stats.odd_byte_dropped)
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, QuoteName(name).c_str(),
                 Tr("odd last byte dropped"));
}

// A stop that ends a batch says, in one line however long the batch, what a
// rerun needs: how many were converted, and the first source not converted
// for the stop (none after it was begun). The sources before it are done,
// but for the failures already reported.
void ReportStop(const std::vector<std::string>& sources, std::size_t converted, std::size_t next) {
  using sorane::cli::TrCount;
  const auto total = static_cast<unsigned long long>(sources.size());
  const auto done = static_cast<unsigned long long>(converted);
  std::fprintf(stderr, "%s: ", kProgram);
  if (next < sources.size())
    std::fprintf(stderr,
                 TrCount("stopped: %llu of %llu source converted, none from %s on",
                         "stopped: %llu of %llu sources converted, none from %s on", total),
                 done, total, QuoteName(sources[next]).c_str());
  else
    std::fprintf(stderr,
                 TrCount("stopped: %llu of %llu source converted",
                         "stopped: %llu of %llu sources converted", total),
                 done, total);
  std::fputc('\n', stderr);
}

enum LongOnly { kLf = 256, kBom, kBigEndian, kLittleEndian };

int Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  argv[0] = const_cast<char*>(kProgram);
  const int argc = static_cast<int>(args.size());

  static const option kOptions[] = {
      {"output", required_argument, nullptr, 'o'}, {"in-place", no_argument, nullptr, 'i'},
      {"utf16", no_argument, nullptr, 'u'},        {"lf", no_argument, nullptr, kLf},
      {"bom", no_argument, nullptr, kBom},         {"force", no_argument, nullptr, 'f'},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
      {"be", no_argument, nullptr, kBigEndian},    {"le", no_argument, nullptr, kLittleEndian},
      {nullptr, 0, nullptr, 0}};
  std::string dest;
  bool have_dest = false;
  bool force = false;
  std::optional<sorane::ByteOrder> order;
  sorane::ConvertOptions options;
  opterr = 0;  // our own messages, in the user's language
  optind = 1;
  for (int c; (c = getopt_long(argc, argv.data(), ":o:iufhV", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'o':
        if (have_dest) return UsageError(Tr("-o given twice"));
        dest = optarg;
        if (dest.empty()) return UsageError(Tr("-o needs a destination"));
        have_dest = true;
        break;
      case 'i': options.in_place = true; break;
      case 'u': options.text.utf16 = true; break;
      case kLf: options.text.lf = true; break;
      case kBom: options.text.bom = true; break;
      case 'f': force = true; break;
      case kBigEndian:
      case kLittleEndian: {
        const auto chosen = c == kBigEndian ? sorane::ByteOrder::Big : sorane::ByteOrder::Little;
        if (order && *order != chosen) return UsageError(Tr("--be and --le cannot be used together"));
        order = chosen;
        break;
      }
      case 'h': PrintHelp(); return 0;
      case 'V': PrintVersion(); return 0;
      case ':':
        if (std::string what = ArgumentNotAllowed(argv[optind - 1], kOptions); !what.empty())
          return UsageError(what);
        if (optopt == 'o') return UsageError(Tr("-o needs a destination"));
        return UsageError(Format(Tr("option '%s' requires an argument"), argv[optind - 1]));
      default:
        if (std::string what = ArgumentNotAllowed(argv[optind - 1], kOptions); !what.empty())
          return UsageError(what);
        if (optopt != 0 && optopt < 256)
          return UsageError(
              Format(Tr("invalid option -- '%s'"), std::string(1, static_cast<char>(optopt))));
        return UsageError(Format(Tr("unrecognized option '%s'"), argv[optind - 1]));
    }
  }
  // getopt_long has put the operands last, in their order.
  std::vector<std::string> sources(argv.begin() + optind, argv.begin() + argc);
  // As iconv, nkf and dos2unix do: no file named, a filter.
  if (sources.empty() && !options.in_place) sources.push_back("-");
  if (options.in_place) {
    if (have_dest) return UsageError(Tr("-i and -o cannot be used together"));
    if (sources.empty()) return UsageError(Tr("-i needs at least one SOURCE"));
  }
  if (have_dest && sources.size() != 1) return UsageError(Tr("-o takes exactly one SOURCE"));
  options.text.order = order.value_or(sorane::ByteOrder::Little);
  // What is most likely picked by mistake is skipped, standard input too.
  options.check = {!force, order.has_value()};

  for (const std::string& source : sources) {
    if (options.in_place && (source == "-" || sorane::IsSpecialFile(source)))
      return UsageError(
          Format(Tr("%s is not a regular file: -i cannot replace it"), QuoteName(source)));
    if (!have_dest && source != "-" && sorane::IsSpecialFile(source))
      return UsageError(
          Format(Tr("%s is not a regular file: name its destination with -o"), QuoteName(source)));
  }

  // Every destination is settled before anything is written, so that no
  // conversion can overwrite a source that a later one still has to read.
  std::vector<std::string> targets;
  for (const std::string& source : sources)
    targets.push_back(have_dest            ? dest
                      : options.in_place   ? source
                      : source == "-"      ? "-"
                                           : sorane::MakeDestFileName(source));
  CatchStopSignals();
  const std::vector<sorane::ConvertResult> checks =
      sorane::CheckBatch(sources, targets, options.check, [] { return g_stop_signal == 0; },
                         /*guess_where_needed=*/true);  // each conversion looks at its source

  const sorane::ProgressFn stop_on_signal = [](std::uint64_t, std::optional<std::uint64_t>) {
    return g_stop_signal == 0;
  };
  // Buffers and the destination's directory, kept from one source to the next.
  sorane::ConvertSession session;
  options.session = &session;
  int status = 0;
  std::size_t converted = 0, next = 0;  // `next`: the first source a stop leaves unconverted
  for (std::size_t i = 0; i < sources.size() && !g_stop_signal; ++i) {
    int error = 0;
    sorane::TextStats stats;
    const auto result =
        checks[i] != sorane::ConvertResult::Done
            ? checks[i]
            : sorane::ConvertFile(Endpoint(sources[i], 0), Endpoint(targets[i], 1),
                                  stop_on_signal, &error, options, &stats);
    if (result != sorane::ConvertResult::Done) {
      ReportFailure(sorane::IsDestinationFailure(result) ? targets[i] : sources[i], result, error);
      status = 1;
    } else {
      ++converted;
      ReportNotes(sources[i], stats);
    }
    if (result != sorane::ConvertResult::Cancelled) next = i + 1;
  }
  // One source stopped part way has said so; a file finished before the
  // stop, or a batch, is worth a word more.
  if (g_stop_signal && (sources.size() > 1 || converted > 0))
    ReportStop(sources, converted, next);
  EndByStopSignal();
  return status;
}

// As coreutils' close_stdout: what standard output did not take (help to a
// full disk, say) is an error, found at the latest when it is flushed here.
int CloseStdout(int status) {
  const bool failed_before = std::ferror(stdout) != 0;
  const bool close_failed = std::fclose(stdout) != 0;
  const int error = errno;
  if (!failed_before && !close_failed) return status;
  if (close_failed)
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, Tr("write error"),
                 sorane::cli::ReasonText(error).c_str());
  else  // the reason went with the write that failed
    std::fprintf(stderr, "%s: %s\n", kProgram, Tr("write error"));
  return status == 0 ? 1 : status;
}

// Every way in ends here. Memory that runs out within a conversion fails
// that source alone; anywhere else, there is nothing left to go on with.
int RunAndClose(std::vector<std::string> args) {
  int status;
  try {
    status = Run(std::move(args));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: %s\n", kProgram,
                 sorane::cli::MessageText(sorane::ConvertResult::OutOfMemory).c_str());
    EndByStopSignal();  // a stop that came first still ends us
    status = 1;
  }
  return CloseStdout(status);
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
  return RunAndClose(std::move(args));
}
#else
int main(int argc, char** argv) {
  HoldClosedStandardDescriptors();
  sorane::cli::InitMessages(argv[0]);
  return RunAndClose(std::vector<std::string>(argv, argv + argc));
}
#endif
