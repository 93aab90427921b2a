// SPDX-License-Identifier: MIT
// sorane-convert: converts UCS-2 text files to UTF-8 from the command line.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <getopt.h>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch.h"
#include "convert_options.h"
#include "dest_name.h"
#include "file_identity.h"
#include "source_check.h"
#include "info.h"
#include "cli/messages.h"
#include "system.h"
#include "version.h"

// Defined here, set by the system's stop handlers.
std::atomic<int> sorane::cli::g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

namespace {

using sorane::cli::CatchStopSignals;
using sorane::cli::EndByStopSignal;
using sorane::cli::g_stop_signal;
using sorane::cli::Put;
using sorane::cli::QuoteArgument;
using sorane::cli::QuoteName;
using sorane::cli::Tr;

constexpr const char* kProgram = "sorane-convert";

// A bad_alloc is thrown in memory of its own: libstdc++ takes an
// emergency pool for exceptions at start-up, but where even that was not
// to be had (ulimit -v just above what loading the program takes), throwing
// one ends the program in std::terminate ("terminate called without an
// active exception"). So a reserve of ours is let go of just before each
// bad_alloc is thrown: the exception, and the message that says it, are
// made in it. Taken again after a source that ran out, for the next.
void* g_reserve = nullptr;

bool KeepReserve() {
  constexpr std::size_t kReserve = 16 * 1024;
  if (!g_reserve) g_reserve = std::malloc(kReserve);
  return g_reserve != nullptr;
}

void LetGoOfReserve() {
  std::free(g_reserve);
  g_reserve = nullptr;
  throw std::bad_alloc();
}

std::string Printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(text.size() - 1);
  return text;
}

// The exit status, raised by what is said.
int g_status = 0;

void Raise(int status) { g_status = std::max(g_status, status); }

// Says one thing on standard error as coreutils' error() does, "sorane-convert:
// TEXT", and raises the exit status to `status` (0 for what is only said).
void Say(int status, const std::string& text) {
  Put(stderr, std::string(kProgram) + ": " + text + "\n");
  Raise(status);
}

// The same about a file: "sorane-convert: NAME: TEXT", the name quoted.
void Say(int status, const std::string& name, const std::string& text) {
  Say(status, QuoteName(name) + ": " + text);
}

// "Usage:" first, so that help2man and readers find the synopsis.
void PrintUsage(std::FILE* to) {
  Put(to, Printf(Tr("Usage: %s [OPTION]... [SOURCE]...\n"), kProgram));
}

void PrintHelp() {
  PrintUsage(stdout);
  Put(stdout, Tr("Convert UCS-2 text files (either byte order, byte-order marks anywhere)\n"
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
                 "      --from=ENCODING\n"
                 "                     read each SOURCE as ENCODING: ucs-2 (the default),\n"
                 "                     utf-16 (as -u), utf-16le, utf-16be, cp932 (also\n"
                 "                     shift_jis, sjis, ms932), euc-jp (also eucjp-ms),\n"
                 "                     iso-2022-jp (also jis), or auto: what looks like\n"
                 "                     Shift_JIS, EUC-JP or ISO-2022-JP as that, anything\n"
                 "                     else as UCS-2\n"
                 "  -f, --force        convert a SOURCE that does not look like UCS-2 too\n"
                 "                     (UTF-8, ASCII, Shift_JIS, EUC-JP, UTF-32, binary)\n"
                 "  -k, --keep-date    give the output the SOURCE's modification and access\n"
                 "                     times\n"
                 "      --info         say what each SOURCE holds (encoding, line ends) and\n"
                 "                     what these options would do with it; write nothing\n"
                 "  -h, --help         show this help and exit\n"
                 "  -V, --version      show the version and exit\n"
                 "\n"
                 "Without -u, each 16-bit unit is written on its own, so a character beyond\n"
                 "U+FFFF becomes two 3-byte halves; sorane-convert says so when it happens.\n"
                 "Bytes that are no CP932, EUC-JP or ISO-2022-JP character are written as\n"
                 "U+FFFD and counted in a note; they do not change the exit status.\n"
                 "An existing destination is replaced only once its new text is complete.\n"
                 "\n"
                 "Exit status: 0 when every SOURCE was converted, 1 when one failed or was\n"
                 "skipped, 2 on bad usage. With -i, a SOURCE that already is UTF-8 or ASCII\n"
                 "text is left as it is and counts as done.\n"));
  Put(stdout, Printf(Tr("\nReport bugs to: <%s>\nSorane home page: <%s>\n"),
                     "https://sorane.example/bugs/", "https://sorane.example/"));
}

void PrintVersion() {
  Put(stdout, Printf("sorane-convert (Sorane) %s\n", SORANE_FILE_VERSION_STR));
  Put(stdout, "Copyright (C) 2026 Sorane Project\n");
  Put(stdout, Tr("License MIT: <https://opensource.org/licenses/MIT>.\n"
                 "This is free software: you are free to change and redistribute it.\n"
                 "There is NO WARRANTY, to the extent permitted by law.\n"));
}

void PrintTryHelp() {
  Put(stderr, Printf(Tr("Try '%s --help' for more information.\n"), kProgram));
}

int UsageError(const std::string& what) {
  Say(2, what);
  PrintTryHelp();
  return 2;
}

std::string Format(const char* format, const std::string& argument) {
  return Printf(format, argument.c_str());
}

// "--utf=1": a long option that takes no argument, given one. getopt_long
// has matched it (its value is in optopt); glibc then returns '?', mingw-w64
// ':'. The message names the option in full, as glibc's does; empty when
// `arg` is something else.
std::string ArgumentNotAllowed(const char* arg, const option* options) {
  if (std::strncmp(arg, "--", 2) != 0 || !std::strchr(arg, '=')) return {};
  for (const option* o = options; o->name; ++o)
    if (o->val == optopt && o->has_arg == no_argument)
      return Format(Tr("option %s doesn't allow an argument"),
                    QuoteArgument(std::string("--") + o->name));
  return {};
}

// "--from" for the value of a long option's `val`, as glibc names an option
// that lacks its argument however it was shortened.
std::string LongOptionName(int val, const option* options) {
  for (const option* o = options; o->name; ++o)
    if (o->val == val) return std::string("--") + o->name;
  return "-" + std::string(1, static_cast<char>(val));
}

// "--in": a prefix of more than one long option (--in-place, --info), which
// getopt_long refuses without saying why. Named as glibc names them; empty
// when `arg` is something else.
std::string AmbiguousOption(const char* arg, const option* options) {
  if (std::strncmp(arg, "--", 2) != 0) return {};
  const std::string_view name = std::string_view(arg + 2).substr(0, std::strcspn(arg + 2, "="));
  std::string possibilities;
  int matches = 0;
  for (const option* o = options; o->name; ++o) {
    if (o->name == name) return {};
    if (std::string_view(o->name).substr(0, name.size()) == name) {
      possibilities += std::string(" '--") + o->name + "'";
      ++matches;
    }
  }
  if (matches < 2) return {};
  return Format(Tr("option %s is ambiguous; possibilities:"),
                QuoteArgument("--" + std::string(name))) +
         possibilities;
}

sorane::FileEndpoint Endpoint(const std::string& name, int standard_fd) {
  if (name == "-") return {name, standard_fd};
  return {name};
}

// A failure, with the system's reason and, for a binary file, the format
// its start showed (`look`, what the conversion found).
void ReportFailure(const std::string& name, sorane::ConvertResult result, int error,
                   const sorane::SourceLook& look = {}) {
  std::string text = sorane::cli::MessageText(result);
  if (error != 0) text += " (" + sorane::cli::ReasonText(error) + ")";
  if (result == sorane::ConvertResult::NotText && name != "-" && !look.format.empty())
    text += " (" + look.format + ")";
  // A skip is a judgement, which the user may overrule.
  Say(1, name, text + sorane::cli::OverruleHint(result));
}

// In place, a file that already is what the conversion makes is done, not
// failed: a script that runs -i over its files again must not stop there.
// Anywhere else the user named a destination that is not made.
bool AlreadyConverted(const sorane::ConvertOptions& options, const sorane::BatchJob& job) {
  if (!options.in_place) return false;
  // Asked to read CP932 or EUC-JP, UTF-8 text is "not that encoding": after
  // a first run over the files it is what that run made of them.
  return (job.result == sorane::ConvertResult::NotUcs2 ||
          (job.result == sorane::ConvertResult::NotChosenEncoding &&
           job.look.guess == sorane::TextGuess::Utf8)) &&
         sorane::WholeFileIsUtf8(job.source);  // its start was judged; the claim takes all of it
}

// In place, UTF-8 at the start that AlreadyConverted found not UTF-8 all
// through: 8-bit text further on (ASCII, then Shift_JIS).
sorane::ConvertResult NotAlreadyConverted(const sorane::ConvertOptions& options,
                                          sorane::ConvertResult result) {
  return options.in_place && result == sorane::ConvertResult::NotUcs2
             ? sorane::ConvertResult::NotUcs2OtherText
             : result;
}

// A note's words, `%llu` the count `n`.
const char* NoteFormat(sorane::Note note, std::uint64_t n) {
  using sorane::Note;
  using sorane::cli::TrCount;
  switch (note) {
    case Note::SplitPairs:  // read unit by unit
      return TrCount(
          "%llu character beyond U+FFFF written as two 3-byte halves; --utf16 joins them",
          "%llu characters beyond U+FFFF written as two 3-byte halves; --utf16 joins them", n);
    case Note::ReplacedHalves:  // read as UTF-16
      return TrCount("%llu lone surrogate half written as U+FFFD",
                     "%llu lone surrogate halves written as U+FFFD", n);
    // Bytes that are no character of the encoding read.
    case Note::InvalidCp932:
      return TrCount("%llu invalid CP932 sequence written as U+FFFD",
                     "%llu invalid CP932 sequences written as U+FFFD", n);
    case Note::InvalidEucJp:
      return TrCount("%llu invalid EUC-JP sequence written as U+FFFD",
                     "%llu invalid EUC-JP sequences written as U+FFFD", n);
    case Note::InvalidIso2022Jp:
      return TrCount("%llu invalid ISO-2022-JP sequence written as U+FFFD",
                     "%llu invalid ISO-2022-JP sequences written as U+FFFD", n);
    case Note::OddByteDropped: return Tr("odd last byte dropped");
  }
  return "";
}

// A stop that ends a batch says, in one line however long the batch, what a
// rerun needs: how many were converted, and the first source not converted
// for the stop (none after it was begun). The sources before it are done,
// but for the failures already reported.
void ReportStop(const std::vector<std::string>& sources, std::size_t converted, std::size_t next) {
  using sorane::cli::TrCount;
  const auto total = static_cast<unsigned long long>(sources.size());
  const auto done = static_cast<unsigned long long>(converted);
  if (next < sources.size())
    Say(0, Printf(TrCount("stopped: %llu of %llu source converted, none from %s on",
                          "stopped: %llu of %llu sources converted, none from %s on", total),
                  done, total, QuoteName(sources[next]).c_str()));
  else
    Say(0, Printf(TrCount("stopped: %llu of %llu source converted",
                          "stopped: %llu of %llu sources converted", total),
                  done, total));
}

// Started without a SOURCE from Explorer, or at a prompt, standard input is
// the console, where no one types UCS-2: say what to do instead of waiting.
int NoSourceFromTheConsole() {
  PrintUsage(stderr);
  Put(stderr, Tr("Name the files to convert, as in: sorane-convert memo.txt\n"
                 "or send the text to standard input, as in: type memo.txt | sorane-convert\n"));
  PrintTryHelp();
  sorane::cli::LetTheUserRead(Tr("\nPress any key to close this window.\n"));
  return 2;
}

enum LongOnly { kLf = 256, kBom, kBigEndian, kLittleEndian, kInfo, kFrom };

// --from's names, as iconv and nkf users write them, in any case.
struct EncodingName {
  const char* name;
  sorane::SourceEncoding encoding;
};
constexpr EncodingName kEncodingNames[] = {
    {"ucs-2", sorane::SourceEncoding::Ucs2},      {"ucs2", sorane::SourceEncoding::Ucs2},
    {"utf-16", sorane::SourceEncoding::Utf16},    {"utf-16le", sorane::SourceEncoding::Utf16Le},
    {"utf-16be", sorane::SourceEncoding::Utf16Be}, {"cp932", sorane::SourceEncoding::Cp932},
    {"shift_jis", sorane::SourceEncoding::Cp932}, {"sjis", sorane::SourceEncoding::Cp932},
    {"ms932", sorane::SourceEncoding::Cp932},     {"euc-jp", sorane::SourceEncoding::EucJp},
    {"eucjp-ms", sorane::SourceEncoding::EucJp},  {"auto", sorane::SourceEncoding::Auto},
    {"iso-2022-jp", sorane::SourceEncoding::Iso2022Jp}, {"jis", sorane::SourceEncoding::Iso2022Jp},
};

std::optional<sorane::SourceEncoding> EncodingNamed(std::string_view name) {
  for (const EncodingName& known : kEncodingNames) {
    const std::string_view candidate = known.name;
    if (candidate.size() == name.size() &&
        std::equal(name.begin(), name.end(), candidate.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
        }))
      return known.encoding;
  }
  return std::nullopt;
}

// What --from, -u, --be and --le say together, into `options`; an error's
// text when they contradict each other.
std::string SettleEncoding(std::optional<sorane::SourceEncoding> from, bool utf16,
                           std::optional<sorane::ByteOrder> order,
                           sorane::ConvertOptions& options) {
  using sorane::SourceEncoding;
  const SourceEncoding chosen = from.value_or(utf16 ? SourceEncoding::Utf16 : SourceEncoding::Ucs2);
  const bool japanese = chosen == SourceEncoding::Cp932 || chosen == SourceEncoding::EucJp;
  if (japanese && (utf16 || order))
    return Tr("--from=cp932 and --from=euc-jp cannot be used with -u, --be or --le");
  if (chosen == SourceEncoding::Iso2022Jp && (utf16 || order))
    return Tr("--from=iso-2022-jp cannot be used with -u, --be or --le");
  if (chosen == SourceEncoding::Ucs2 && from && utf16)
    return Tr("--from=ucs-2 and -u cannot be used together");
  if (chosen == SourceEncoding::Utf16Le || chosen == SourceEncoding::Utf16Be) {
    const auto named =
        chosen == SourceEncoding::Utf16Be ? sorane::ByteOrder::Big : sorane::ByteOrder::Little;
    if (order && *order != named) return Tr("--from names the other byte order than --be or --le");
  }
  options.text.utf16 = utf16;  // Auto's UCS-2 too
  options.ReadAs(chosen, order);
  return {};
}

// What the command line asks for.
struct Request {
  std::vector<std::string> sources;
  std::vector<std::string> unmatched;  // wildcards that matched nothing
  std::string dest;                    // -o's, when have_dest
  bool have_dest = false;
  bool info = false;  // --info: describe the sources, convert nothing
  sorane::ConvertOptions options;
};

// Reads the options and the sources into `request`. An exit status when
// that is all there is to do: the help, the version, or bad usage.
std::optional<int> ReadCommandLine(std::vector<std::string>& args, Request& request) {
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
      {"keep-date", no_argument, nullptr, 'k'},    {"info", no_argument, nullptr, kInfo},
      {"from", required_argument, nullptr, kFrom}, {nullptr, 0, nullptr, 0}};
  sorane::ConvertOptions& options = request.options;
  bool force = false;
  std::optional<sorane::ByteOrder> order;
  std::optional<sorane::SourceEncoding> from;
  bool utf16 = false;
  opterr = 0;  // our own messages, in the user's language
  optind = 1;
  for (int c; (c = getopt_long(argc, argv.data(), ":o:iufkhV", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'o':
        if (request.have_dest) return UsageError(Tr("-o given twice"));
        request.dest = optarg;
        if (request.dest.empty()) return UsageError(Tr("-o needs a destination"));
        request.have_dest = true;
        break;
      case 'i': options.in_place = true; break;
      case 'u': utf16 = true; break;
      case kLf: options.text.lf = true; break;
      case kBom: options.text.bom = true; break;
      case 'f': force = true; break;
      case 'k': options.keep_date = true; break;
      case kInfo: request.info = true; break;
      case kBigEndian:
      case kLittleEndian: {
        const auto chosen = c == kBigEndian ? sorane::ByteOrder::Big : sorane::ByteOrder::Little;
        if (order && *order != chosen) return UsageError(Tr("--be and --le cannot be used together"));
        order = chosen;
        break;
      }
      case kFrom: {
        const std::optional<sorane::SourceEncoding> named = EncodingNamed(optarg);
        if (!named)
          return UsageError(
              Format(Tr("unknown encoding %s (known: ucs-2, utf-16, utf-16le, utf-16be, "
                        "cp932, shift_jis, sjis, ms932, euc-jp, eucjp-ms, iso-2022-jp, jis, "
                        "auto)"),
                     QuoteArgument(optarg)));
        if (from && *from != *named) return UsageError(Tr("--from given twice"));
        from = named;
        break;
      }
      case 'h': PrintHelp(); return 0;
      case 'V': PrintVersion(); return 0;
      case ':':
        if (std::string what = ArgumentNotAllowed(argv[optind - 1], kOptions); !what.empty())
          return UsageError(what);
        if (optopt == 'o') return UsageError(Tr("-o needs a destination"));
        return UsageError(Format(Tr("option %s requires an argument"),
                                 QuoteArgument(LongOptionName(optopt, kOptions))));
      default:
        if (std::string what = ArgumentNotAllowed(argv[optind - 1], kOptions); !what.empty())
          return UsageError(what);
        if (std::string what = AmbiguousOption(argv[optind - 1], kOptions); !what.empty())
          return UsageError(what);
        if (optopt != 0 && optopt < 256)
          return UsageError(Format(Tr("invalid option -- %s"),
                                   QuoteArgument(std::string(1, static_cast<char>(optopt)))));
        return UsageError(Format(Tr("unrecognized option %s"), QuoteArgument(argv[optind - 1])));
    }
  }
  if (std::string what = SettleEncoding(from, utf16, order, options); !what.empty())
    return UsageError(what);
  // What is most likely picked by mistake is skipped, standard input too.
  options.check.enabled = !force;

  // getopt_long has put the operands last, in their order.
  std::vector<std::string>& sources = request.sources;
  sources.assign(argv.begin() + optind, argv.begin() + argc);
  sources = sorane::cli::ExpandSources(sources, request.unmatched);
  if (sources.empty() && request.unmatched.empty() && !options.in_place &&
      sorane::cli::RefusesConsoleInput())
    return NoSourceFromTheConsole();
  const std::size_t named = sources.size() + request.unmatched.size();
  // As iconv, nkf and dos2unix do: no file named, a filter.
  if (named == 0 && (!options.in_place || request.info)) sources.push_back("-");
  if (options.in_place) {
    if (request.have_dest) return UsageError(Tr("-i and -o cannot be used together"));
    if (named == 0 && !request.info) return UsageError(Tr("-i needs at least one SOURCE"));
  }
  if (request.have_dest && sources.size() + request.unmatched.size() != 1)
    return UsageError(Tr("-o takes exactly one SOURCE"));
  // Refused before anything is opened.
  for (const std::string& name : sources)
    if (name != "-" && sorane::cli::NamesADevice(name))
      return UsageError(Format(Tr("%s names a Windows device, not a file"), QuoteName(name)));
  if (request.have_dest && request.dest != "-" && sorane::cli::NamesADevice(request.dest))
    return UsageError(
        Format(Tr("%s names a Windows device, not a file"), QuoteName(request.dest)));
  return std::nullopt;
}

// Sources that fail before converting are reported and dropped (`status`
// then 1): a wildcard that matched nothing is a missing file, as cmd users
// know it; a name with a lone surrogate (Windows) is not opened by the
// wrong name. Then a source that is not a regular file, where it needs to
// be one, is bad usage. An exit status when nothing more is to be done.
std::optional<int> SettleSources(Request& request) {
  for (const std::string& pattern : request.unmatched)
    ReportFailure(pattern, sorane::ConvertResult::SourceOpenFailed, ENOENT);
  const auto unusable = [&](const std::string& name) {
    if (!sorane::cli::NameIsUnusable(name)) return false;
    Say(1, name, Tr("the name holds a lone UTF-16 surrogate, which sorane-convert cannot take"));
    return true;
  };
  if (request.have_dest && unusable(request.dest)) return g_status;
  std::erase_if(request.sources, unusable);
  if (request.info) return std::nullopt;  // said of each source instead
  for (const std::string& source : request.sources) {
    if (request.options.in_place && (source == "-" || sorane::IsSpecialFile(source)))
      return UsageError(
          Format(Tr("%s is not a regular file: -i cannot replace it"), QuoteName(source)));
    if (!request.have_dest && source != "-" && sorane::IsSpecialFile(source))
      return UsageError(
          Format(Tr("%s is not a regular file: name its destination with -o"), QuoteName(source)));
  }
  return std::nullopt;
}

// Where each source goes: -o's destination, the source itself in place,
// standard output for standard input, or the name proposed for it. Every
// destination is settled before anything is written, so that no
// conversion can overwrite a source that a later one still has to read.
std::vector<std::string> Destinations(const Request& request) {
  std::vector<std::string> targets;
  for (const std::string& source : request.sources)
    targets.push_back(request.have_dest          ? request.dest
                      : request.options.in_place ? source
                      : source == "-"            ? "-"
                                                 : sorane::MakeDestFileName(source));
  return targets;
}

// Checks the batch, converts each source to its target, and reports each
// failure as it comes, the notes, and a stop.
void ConvertBatch(const Request& request, const std::vector<std::string>& targets) {
  const std::vector<std::string>& sources = request.sources;
  CatchStopSignals();
  std::vector<sorane::BatchJob> jobs;
  for (std::size_t i = 0; i < sources.size(); ++i) jobs.push_back({sources[i], targets[i]});
  sorane::Batch batch(std::move(jobs), request.options, /*standard_streams=*/true);
  const auto keep_going = [] { return g_stop_signal == 0; };
  batch.Check(keep_going);

  std::size_t converted = 0, next = 0;  // `next`: the first source a stop leaves unconverted
  sorane::BatchEvents events;
  events.keep_going = keep_going;
  events.progress = [](std::uint64_t, std::optional<std::uint64_t>) { return g_stop_signal == 0; };
  events.finished = [&](std::size_t i) {
    const sorane::BatchJob& job = batch.jobs()[i];
    const sorane::ConvertResult result = *job.result;
    if (result == sorane::ConvertResult::OutOfMemory) KeepReserve();
    if (AlreadyConverted(request.options, job)) {
      Say(0, job.source, Tr("already UTF-8 (or ASCII) text; left as it is"));
    } else if (result != sorane::ConvertResult::Done) {
      ReportFailure(sorane::IsDestinationFailure(result) ? job.destination : job.source,
                    NotAlreadyConverted(request.options, result), job.error, job.look);
    } else {
      ++converted;
      // What a conversion did that the user may not expect: said, not failed.
      for (const auto [note, n] : sorane::NotesOf(job.stats))
        Say(0, job.source, Printf(NoteFormat(note, n), static_cast<unsigned long long>(n)));
    }
    if (result != sorane::ConvertResult::Cancelled) next = i + 1;
  };
  batch.Convert(events);
  // One source stopped part way has said so; a file finished before the
  // stop, or a batch, is worth a word more.
  if (g_stop_signal && (sources.size() > 1 || converted > 0))
    ReportStop(sources, converted, next);
  EndByStopSignal();
}

// --info: one line on standard output for each source read, a failure on
// standard error for each that could not be; nothing is written anywhere
// else. A source that could not be read makes the exit status 1.
void DescribeSources(const Request& request) {
  CatchStopSignals();
  const sorane::ProgressFn stop_on_signal = [](std::uint64_t, std::optional<std::uint64_t>) {
    return g_stop_signal == 0;
  };
  const sorane::cli::InfoPlan plan{request.options, request.have_dest, request.dest};
  // The order chosen with --be or --le, which a source without a mark is read in.
  std::optional<sorane::ByteOrder> order;
  if (request.options.check.order_chosen) order = request.options.text.order;
  for (const std::string& source : request.sources) {
    if (g_stop_signal) break;
    sorane::SourceInfo info;
    int error = 0;
    const auto result = sorane::DescribeSource(Endpoint(source, 0), order, info, error,
                                               stop_on_signal);
    if (result == sorane::ConvertResult::OutOfMemory) KeepReserve();
    if (result != sorane::ConvertResult::Done) {
      if (result != sorane::ConvertResult::Cancelled) ReportFailure(source, result, error);
      Raise(1);
      continue;
    }
    Put(stdout, sorane::cli::InfoLine(source, info, plan) + "\n");
  }
  EndByStopSignal();
}

int Run(std::vector<std::string> args) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (sorane::cli::IsHelpSwitch(args[i])) {
      PrintHelp();
      return 0;
    }
  Request request;
  if (const std::optional<int> done = ReadCommandLine(args, request)) return *done;
  if (const std::optional<int> done = SettleSources(request)) return *done;
  if (request.info)
    DescribeSources(request);
  else
    ConvertBatch(request, Destinations(request));
  return g_status;
}

// As coreutils' close_stdout: what standard output did not take (help to a
// full disk, say) is an error, found at the latest when it is flushed here.
int CloseStdout(int status) {
  const bool failed_before = std::ferror(stdout) != 0;
  const bool close_failed = std::fclose(stdout) != 0;
  const int error = errno;
  if (!failed_before && !close_failed) return status;
  if (close_failed)
    Say(1, std::string(Tr("write error")) + ": " + sorane::cli::ReasonText(error));
  else  // the reason went with the write that failed
    Say(1, Tr("write error"));
  return std::max(status, 1);
}

}  // namespace

// Every way in ends here, with the arguments `make_args` gives. Memory
// that runs out within a conversion fails that source alone; anywhere else,
// there is nothing left to go on with. Nothing else thrown ends the program
// unsaid either.
int sorane::cli::RunAndClose(const char* argv0,
                             const std::function<std::vector<std::string>()>& make_args) {
  std::set_new_handler(LetGoOfReserve);
  if (!KeepReserve()) {
    // Not even the reserve: nothing can be said but in the program's own
    // words, without a byte more.
    std::fputs("sorane-convert: memory exhausted\n", stderr);
    return 2;
  }
  int status = 1;
  try {
    InitMessages(argv0);
    status = Run(make_args());
  } catch (const std::bad_alloc&) {
    Say(1, sorane::cli::MessageText(sorane::ConvertResult::OutOfMemory));
  } catch (const std::exception& e) {
    Say(1, e.what());
  } catch (...) {
    Say(1, Tr("unexpected error"));
  }
  EndByStopSignal();  // a stop that came first still ends us
  return CloseStdout(status);
}
