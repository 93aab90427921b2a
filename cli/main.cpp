// sorane-convert: converts UCS-2 text files to UTF-8 from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert.h"
#include "dest_name.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#endif

namespace {

constexpr const char* kUsage = "usage: sorane-convert [-o DEST] SOURCE...\n";
constexpr const char* kHelp =
    "Converts UCS-2 text files (either byte order, byte-order marks anywhere)\n"
    "to UTF-8. Each SOURCE goes to the name proposed for it (memo.txt ->\n"
    "memo.utf8.txt), or with -o to DEST. '-' is standard input or output.\n"
    "\n"
    "  -o DEST    write the single SOURCE to DEST ('-': standard output)\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 all converted, 1 a conversion failed, 2 bad usage.\n";

int UsageError(const char* what) {
  std::fprintf(stderr, "sorane-convert: %s\n%s", what, kUsage);
  return 2;
}

sorane::FileEndpoint Endpoint(const std::string& name, std::FILE* standard) {
  if (name == "-") return {name, standard};
  return {name};
}

int Run(const std::vector<std::string>& argv) {
  const std::size_t argc = argv.size();
  std::vector<std::string> sources;
  std::string dest;
  bool have_dest = false;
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

  int status = 0;
  for (const std::string& source : sources) {
    std::string target = dest;
    if (!have_dest) target = source == "-" ? "-" : sorane::MakeDestFileName(source);
    const auto result =
        sorane::ConvertFile(Endpoint(source, stdin), Endpoint(target, stdout));
    if (result != sorane::ConvertResult::Done) {
      const std::string_view message = sorane::MessageFor(result);
      std::fprintf(stderr, "sorane-convert: %s: %.*s\n", source.c_str(),
                   static_cast<int>(message.size()), message.data());
      status = 1;
    }
  }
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
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv, argv + argc)); }
#endif
