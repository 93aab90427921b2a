// SPDX-License-Identifier: MIT
// The file read, on POSIX systems.
#include "file_io_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorane::detail {

SourceFile::~SourceFile() { Close(); }

void SourceFile::Close() {
  if (own_ && handle_ >= 0) close(Fd(handle_));
  handle_ = -1;
}

ConvertResult SourceFile::Open(const FileEndpoint& endpoint, int& error) {
  if (endpoint.fd >= 0) {
    const int mode = AccessMode(endpoint.fd);
    if (mode != O_RDONLY && mode != O_RDWR) {  // closed, or open for writing only
      error = EBADF;
      return ConvertResult::ReadFailed;
    }
    handle_ = endpoint.fd;
  } else {
    if (endpoint.name.empty()) {
      error = ENOENT;
      return ConvertResult::SourceOpenFailed;
    }
    // Walked by descriptors to its directory, and opened there, not
    // following a link: the very file the walk found. Not blocking: a pipe
    // with no writer yet must not hang the open. A link swapped in meanwhile
    // is walked again.
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
      // First the last part as it is named; walked on only when it is a link.
      Walked walked;
      error = WalkPath(endpoint.name, walked, AT_FDCWD, attempt > 0, true);
      if (error == 0 && walked.base.empty()) error = EISDIR;
      if (error != 0) return ConvertResult::SourceOpenFailed;
      fd = openat(walked.dir, walked.base.c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (walked.magic ? 0 : O_NOFOLLOW));
      if (fd < 0) {
        error = errno;
        if (error != ELOOP) return ConvertResult::SourceOpenFailed;
        continue;
      }
    }
    if (fd < 0) return ConvertResult::SourceOpenFailed;
    handle_ = fd;
    own_ = true;
    name_ = endpoint.name;
  }
  struct stat st;
  if (fstat(Fd(handle_), &st) != 0) {
    error = errno;
    return ConvertResult::SourceOpenFailed;
  }
  if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
    return ConvertResult::SourceOpenFailed;
  }
  identity_ = IdentityFromStat(st);
  regular_ = S_ISREG(st.st_mode);
  constexpr std::int64_t kNs = 1000000000;
  if (regular_) {
    size_ = static_cast<std::uint64_t>(st.st_size);
    permissions_ = st.st_mode & 0777;
    modified_ = std::int64_t{st.st_mtim.tv_sec} * kNs + st.st_mtim.tv_nsec;
  }
  if (own_ && regular_)
    times_ = FileTimes{std::int64_t{st.st_atim.tv_sec} * kNs + st.st_atim.tv_nsec, modified_};
  return ConvertResult::Done;
}

bool SourceFile::Changed() const {
  struct stat st;
  if (!regular_ || handle_ < 0 || fstat(Fd(handle_), &st) != 0) return false;
  constexpr std::int64_t kNs = 1000000000;
  return static_cast<std::uint64_t>(st.st_size) != size_.value_or(0) ||
         std::int64_t{st.st_mtim.tv_sec} * kNs + st.st_mtim.tv_nsec != modified_;
}

long SourceFile::Read(std::uint8_t* buffer, std::size_t size, int& error) {
  const int fd = Fd(handle_);
  if (!regular_) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kWaitMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return kNoDataYet;
    if (ready < 0) {
      error = errno;
      return -1;
    }
  }
  const ssize_t n = read(fd, buffer, size);
  if (n >= 0) return static_cast<long>(n);
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return kNoDataYet;
  error = errno;
  return -1;
}

long SourceFile::ReadAt(std::uint8_t* buffer, std::size_t size, std::uint64_t offset,
                        int& error) {
  const int fd = Fd(handle_);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
    if (n == 0) break;
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
  return static_cast<long>(got);
}

}  // namespace sorane::detail
