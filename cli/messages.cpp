// SPDX-License-Identifier: MIT
#include "messages.h"

#include <cstring>
#include <filesystem>
#include <string_view>

#ifdef SORANE_NLS
#include <libintl.h>
#include <unistd.h>

#include <clocale>
#endif

namespace sorane::cli {

namespace {

constexpr const char* kDomain = "sorane-convert";

#define N_(text) text  // marks a text for the catalogue; translated later

#ifdef SORANE_NLS
// The English text of each outcome; the catalogue maps them to the user's
// language.
const char* EnglishMessage(ConvertResult result) {
  switch (result) {
    case ConvertResult::Done: return N_("converted");
    case ConvertResult::SourceOpenFailed: return N_("cannot open the source file");
    case ConvertResult::DestCreateFailed: return N_("cannot create the destination file");
    case ConvertResult::SameFile: return N_("the source and the destination are the same file");
    case ConvertResult::ReadFailed: return N_("cannot read the source file");
    case ConvertResult::WriteFailed: return N_("cannot write the destination file");
    case ConvertResult::Cancelled: return N_("conversion stopped");
    case ConvertResult::DestIsOtherSource:
      return N_("the destination is another of the source files");
    case ConvertResult::NotUcs2:
      return N_("the source file looks like UTF-8 (or ASCII) text, not UCS-2");
    case ConvertResult::NotUcs2ShiftJis:
      return N_("the source file looks like Shift_JIS text, not UCS-2");
    case ConvertResult::NotUcs2EucJp:
      return N_("the source file looks like EUC-JP text, not UCS-2");
    case ConvertResult::NotUcs2Iso2022Jp:
      return N_("the source file looks like ISO-2022-JP text, not UCS-2");
    case ConvertResult::NotUcs2OtherText:
      return N_("the source file does not look like UCS-2 text");
    case ConvertResult::NotUcs2Utf32:
      return N_("the source file looks like UTF-32 text, not UCS-2");
    case ConvertResult::NotUcs2BigEndian:
      return N_("the source file looks like big-endian UCS-2 without a byte-order mark");
    case ConvertResult::NotText:
      return N_("the source file looks like binary data, not text");
    case ConvertResult::DestOfOtherSource:
      return N_("another source goes to the same destination file");
  }
  return N_("cannot write the destination file");
}
#endif

}  // namespace

void InitMessages([[maybe_unused]] const char* argv0,
                  [[maybe_unused]] const char* catalogue_dir) {
#ifdef SORANE_NLS
  std::setlocale(LC_ALL, "");
  // The catalogue beside the program (a build tree), then where an
  // installation under the same prefix puts it, then the configured place.
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path dir = ec ? fs::path(argv0).parent_path() : self.parent_path();
  std::string chosen = catalogue_dir ? catalogue_dir : SORANE_LOCALEDIR;
  for (const fs::path& candidate : {dir / "locale", dir / ".." / "share" / "locale"}) {
    if (catalogue_dir) break;
    if (fs::exists(candidate / "ja" / "LC_MESSAGES" / "sorane-convert.mo", ec)) {
      chosen = candidate.string();
      break;
    }
  }
  bindtextdomain(kDomain, chosen.c_str());
#endif
}

const char* Tr(const char* english) {
#ifdef SORANE_NLS
  return dgettext(kDomain, english);
#else
  return english;
#endif
}

const char* TrCount(const char* singular, const char* plural, std::uint64_t n) {
  // ngettext takes an unsigned long; past its range, the plural rule of the
  // largest value it can hold.
  const unsigned long count = n > 0xFFFFFFFFu ? 0xFFFFFFFFul : static_cast<unsigned long>(n);
#ifdef SORANE_NLS
  return dngettext(kDomain, singular, plural, count);
#else
  return count == 1 ? singular : plural;
#endif
}

std::string MessageText(ConvertResult result) {
#ifdef SORANE_NLS
  return Tr(EnglishMessage(result));
#else
  // Without a message catalogue (Windows), the window's own Japanese texts.
  return std::string(MessageFor(result));
#endif
}

std::string ReasonText(int error) { return std::strerror(error); }

}  // namespace sorane::cli
