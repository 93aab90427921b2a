// SPDX-License-Identifier: MIT
// The two ends of one conversion, over the operating system's own file calls.
// One implementation per system: posix/*_posix.cpp, win32/*_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "convert.h"
#include "file_identity.h"

namespace sorane::detail {

// What separates a path's parts: "/", and on Windows "\\" too (never there
// on Linux, where 0x5C ends many Shift_JIS characters).
extern const char* const kPathSeparators;

// Asked whenever a call had to wait; false means stop. Always given.
using KeepGoingFn = std::function<bool()>;

// How long one wait for a slow source or destination may last, so that a
// stop request is seen promptly even when nothing moves.
inline constexpr int kWaitMs = 200;

// The blocks read and written: 512 KiB, whose input and output still stay
// in the core's cache. Smaller ones cost more system calls (and in two
// threads more turns handed over); with larger ones the output leaves the
// cache before it is written out. Reading the source through mmap windows
// was slower than read, even with the pages populated at once.
// bench/README.md has the figures.
inline constexpr std::size_t kBlockSize = 512 * 1024;

// A file's last access and modification, in each system's own units
// (nanoseconds since 1970 on POSIX, FILETIME ticks on Windows).
struct FileTimes {
  std::int64_t access = 0;
  std::int64_t modify = 0;
};

class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  ConvertResult Open(const FileEndpoint& endpoint, int& error);

  static constexpr long kNoDataYet = -2;
  // Reads up to `size` bytes, waiting at most kWaitMs for a slow source.
  // Returns the bytes read, 0 at end of input, kNoDataYet when nothing came
  // in time (or a signal came), or -1 on error.
  long Read(std::uint8_t* buffer, std::size_t size, int& error);

  // Whether ReadAt may be used: a regular file opened here by its name (a
  // descriptor's position is its owner's).
  bool positional() const { return own_ && regular_; }
  // Reads up to `size` bytes at `offset`, fewer only at the end of the file.
  // Returns the bytes read or -1 on error. Safe to call from two threads.
  long ReadAt(std::uint8_t* buffer, std::size_t size, std::uint64_t offset, int& error);

  // Whether a regular file's size or modification time is no longer what it
  // was when it was opened: another program truncated or wrote it while it
  // was read, so what was read is no whole version of it. Asked before Close.
  bool Changed() const;

  // Done with reading: lets go of the file (Windows will not rename over a
  // file that is still open), keeping what is known of it.
  void Close();

  bool regular() const { return regular_; }
  std::optional<std::uint64_t> size() const { return size_; }
  const FileIdentity& identity() const { return identity_; }
  const std::string& name() const { return name_; }  // empty for a descriptor
  unsigned permissions() const { return permissions_; }
  // As they were when a regular file was opened by its name; none for a
  // descriptor or a pipe.
  const std::optional<FileTimes>& times() const { return times_; }
  // A descriptor, or a HANDLE on Windows; -1 once closed.
  std::intptr_t native_handle() const { return handle_; }

 private:
  std::intptr_t handle_ = -1;
  bool own_ = false;
  bool regular_ = false;
  std::optional<std::uint64_t> size_;
  FileIdentity identity_;
  std::string name_;
  unsigned permissions_ = 0666;
  std::optional<FileTimes> times_;
  std::int64_t modified_ = 0;  // a regular file's, when opened, as FileTimes::modify
};

// What a ConvertSession keeps of the destination's directory from one file
// to the next, where the system keeps anything: each system's own.
struct KeptDirectory;
struct KeptDirectoryDeleter {
  void operator()(KeptDirectory* kept) const;
};
using KeptDirectoryPtr = std::unique_ptr<KeptDirectory, KeptDirectoryDeleter>;

class DestFile {
 public:
  DestFile();
  ~DestFile();  // discards whatever was not committed
  DestFile(const DestFile&) = delete;
  DestFile& operator=(const DestFile&) = delete;

  // Takes the destination's directory from `kept`, and leaves it there, when
  // given (before Open).
  void KeepDirectory(KeptDirectoryPtr* kept);
  // With `in_place`, the destination is meant to be the source itself.
  ConvertResult Open(const FileEndpoint& endpoint, const SourceFile& source,
                     const KeepGoingFn& keep_going, const ConvertOptions& options, int& error);
  // Writes every byte, waiting for a slow destination as long as keep_going.
  ConvertResult Write(const std::uint8_t* data, std::size_t size,
                      const KeepGoingFn& keep_going, int& error);
  // Whether WriteAt may be used: a new file of our own, which no one else
  // writes.
  bool positional() const;
  // Writes every byte at `offset`. Safe to call from two threads.
  ConvertResult WriteAt(const std::uint8_t* data, std::size_t size, std::uint64_t offset,
                        int& error);
  // Finishes the destination: a replacement is closed, given its mode (and
  // with keep_date the source's times) and renamed over the destination
  // name, unless that name now is the source.
  ConvertResult Commit(const SourceFile& source, int& error);

 private:
  struct System;  // what each system keeps of a destination, in its own file
  std::unique_ptr<System> system_;
  // The steps of Open that are each system's own: a descriptor handed to
  // us, and a destination by its name (never empty).
  ConvertResult UseDescriptor(int given, const SourceFile& source, int& error);
  ConvertResult OpenName(const std::string& name, const SourceFile& source,
                         const KeepGoingFn& keep_going, const ConvertOptions& options, int& error);
};

// Memory for the I/O blocks, all of its pages made present at once: taken one
// fault at a time they cost more than converting a small file does. It holds
// two areas, of `size` and `second_size` bytes, side by side so that they can
// share a huge page, or apart under AddressSanitizer, which then watches the
// edges of each.
class PageBuffer {
 public:
  explicit PageBuffer(std::size_t size, std::size_t second_size = 0);
  ~PageBuffer();
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  std::uint8_t* data() const { return data_; }
  std::uint8_t* second() const { return second_; }

 private:
  std::uint8_t* data_;
  std::uint8_t* second_;
  std::size_t size_;
};

}  // namespace sorane::detail

namespace sorane {

struct ConvertSession::Kept {
  std::unique_ptr<detail::PageBuffer> buffers;
  std::size_t block = 0;     // the input area of `buffers`
  std::size_t out_size = 0;  // and its output area
  detail::KeptDirectoryPtr directory;
};

}  // namespace sorane

namespace sorane::detail {

// Names as the file system tells them apart, for comparing the names of a
// batch without opening anything.
class NameKeys {
 public:
  struct Look {
    // Equal for two names of one file, whether or not it exists yet:
    // symbolic links on the way followed (a dangling one too), the directory
    // taken by the file it is, and ASCII letters folded where that directory
    // ignores case. A name that cannot be resolved keeps its spelling.
    std::string key;
    FileIdentity file;  // as IdentityOf gives it
  };
  Look Of(const std::string& name);

 private:
  std::map<std::string, std::string> directories_;  // by spelling: its identity, and a fold mark
};


}  // namespace sorane::detail
