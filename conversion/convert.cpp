#include "convert.h"

#include <cstdint>
#include <memory>

#include "ucs2_utf8.h"

#ifdef _WIN32
#include <filesystem>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sorane {

namespace {

// Large blocks keep system calls rare; the buffers do not grow with the file.
constexpr std::size_t kBlockSize = 256 * 1024;

// What a file is, enough to tell two names of one file apart from two files.
struct FileIdentity {
  bool known = false;
  bool regular = false;
  bool directory = false;
#ifndef _WIN32
  dev_t device = 0;
  ino_t inode = 0;
#endif
};

#ifdef _WIN32

std::filesystem::path NativePath(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::FILE* OpenFile(const std::string& name, const wchar_t* mode) {
  return _wfopen(NativePath(name).c_str(), mode);
}

FileIdentity IdentityOf(std::FILE*) { return {}; }

bool SameRegularFile(const FileEndpoint& a, std::FILE*, const FileEndpoint& b) {
  if (a.stream || b.stream) return false;
  std::error_code ec;
  const auto pa = NativePath(a.name), pb = NativePath(b.name);
  return std::filesystem::is_regular_file(pa, ec) && std::filesystem::equivalent(pa, pb, ec);
}

void RemoveIfOurRegularFile(const std::string& name, const FileIdentity&) {
  std::error_code ec;
  const auto path = NativePath(name);
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
    std::filesystem::remove(path, ec);
}

#define SORANE_READ_MODE L"rb"
#define SORANE_WRITE_MODE L"wb"

#else

std::FILE* OpenFile(const std::string& name, const char* mode) {
  return std::fopen(name.c_str(), mode);
}

FileIdentity IdentityFromStat(const struct stat& st) {
  FileIdentity id;
  id.known = true;
  id.regular = S_ISREG(st.st_mode);
  id.directory = S_ISDIR(st.st_mode);
  id.device = st.st_dev;
  id.inode = st.st_ino;
  return id;
}

FileIdentity IdentityOf(std::FILE* file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return {};
  return IdentityFromStat(st);
}

bool SameRegularFile(const FileEndpoint&, std::FILE* opened_source,
                     const FileEndpoint& destination) {
  const FileIdentity src = IdentityOf(opened_source);
  FileIdentity dst;
  if (destination.stream) {
    dst = IdentityOf(destination.stream);
  } else {
    struct stat st;
    if (stat(destination.name.c_str(), &st) == 0) dst = IdentityFromStat(st);
  }
  // Only regular files lose data this way; a terminal or a pipe may well be
  // both standard input and standard output.
  return src.known && dst.known && src.regular && dst.regular &&
         src.device == dst.device && src.inode == dst.inode;
}

// Removes the file only when the name still is the very regular file that we
// wrote: never a link, a device or a pipe.
void RemoveIfOurRegularFile(const std::string& name, const FileIdentity& written) {
  if (!written.known || !written.regular) return;
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return;
  const FileIdentity now = IdentityFromStat(st);
  if (now.regular && now.device == written.device && now.inode == written.inode)
    unlink(name.c_str());
}

#define SORANE_READ_MODE "rb"
#define SORANE_WRITE_MODE "wb"

#endif

// Copies src to dst through the converter; reports the first failure.
ConvertResult Pump(std::FILE* src, std::FILE* dst) {
  const auto in = std::make_unique<std::uint8_t[]>(kBlockSize);
  const auto out = std::make_unique<std::uint8_t[]>(Ucs2ToUtf8Stream::OutputBound(kBlockSize));
  Ucs2ToUtf8Stream stream;
  for (;;) {
    const std::size_t got = std::fread(in.get(), 1, kBlockSize, src);
    if (got != 0) {
      const std::size_t n = stream.Feed(in.get(), got, out.get());
      if (n != 0 && std::fwrite(out.get(), 1, n, dst) != n) return ConvertResult::WriteFailed;
    }
    if (got < kBlockSize) {
      if (std::ferror(src)) return ConvertResult::ReadFailed;
      if (std::feof(src)) return ConvertResult::Done;
    }
  }
}

}  // namespace

std::string_view MessageFor(ConvertResult result) {
  switch (result) {
    case ConvertResult::Done: return "できました。";
    case ConvertResult::SourceOpenFailed: return "変換元ファイルを開けません。";
    case ConvertResult::DestCreateFailed: return "変換後ファイルをつくれません。";
    case ConvertResult::SameFile: return "変換元と変換後が同じファイルです。";
    case ConvertResult::ReadFailed: return "変換元ファイルを読み込めません。";
    case ConvertResult::WriteFailed: return "変換後ファイルに書き込めません。";
  }
  return "変換後ファイルに書き込めません。";
}

ConvertResult ConvertFile(const FileEndpoint& source, const FileEndpoint& destination) {
  std::FILE* src = source.stream;
  if (!src) {
    if (source.name.empty()) return ConvertResult::SourceOpenFailed;
    src = OpenFile(source.name, SORANE_READ_MODE);
    if (!src) return ConvertResult::SourceOpenFailed;
    std::setvbuf(src, nullptr, _IONBF, 0);  // we read in large blocks ourselves
  }
  const auto close_source = [&] {
    if (!source.stream) std::fclose(src);
  };
  if (IdentityOf(src).directory) {
    close_source();
    return ConvertResult::SourceOpenFailed;
  }
  // Opening the destination for writing would empty the source before it is read.
  if (SameRegularFile(source, src, destination)) {
    close_source();
    return ConvertResult::SameFile;
  }

  std::FILE* dst = destination.stream;
  FileIdentity written;
  if (!dst) {
    dst = destination.name.empty() ? nullptr : OpenFile(destination.name, SORANE_WRITE_MODE);
    if (!dst) {
      close_source();
      return ConvertResult::DestCreateFailed;
    }
    std::setvbuf(dst, nullptr, _IONBF, 0);
    written = IdentityOf(dst);
  }

  ConvertResult result = Pump(src, dst);
  if (destination.stream) {
    if (std::fflush(dst) != 0 && result == ConvertResult::Done)
      result = ConvertResult::WriteFailed;
  } else if (std::fclose(dst) != 0 && result == ConvertResult::Done) {
    result = ConvertResult::WriteFailed;
  }
  close_source();
  if (result != ConvertResult::Done && !destination.stream)
    RemoveIfOurRegularFile(destination.name, written);
  return result;
}

void ConvertToUtf8(const std::string& source, const std::string& destination,
                   const ShowMessageFn& show) {
  show(MessageFor(ConvertFile({source}, {destination})));
}

}  // namespace sorane
