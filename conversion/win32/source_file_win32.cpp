// SPDX-License-Identifier: MIT
// The file read, on Windows.
#include "file_io_win32.h"

#include <io.h>

#include <cerrno>

namespace sorane::detail {

namespace {

std::int64_t Ticks(const FILETIME& t) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(t.dwHighDateTime) << 32 |
                                   t.dwLowDateTime);
}

}  // namespace

SourceFile::~SourceFile() { Close(); }

void SourceFile::Close() {
  if (own_ && handle_ != -1) CloseHandle(H(handle_));
  handle_ = -1;
}

ConvertResult SourceFile::Open(const FileEndpoint& endpoint, int& error) {
  if (endpoint.fd >= 0) {
    const std::intptr_t h = _get_osfhandle(endpoint.fd);
    if (h == -1 || h == -2) {
      error = EBADF;
      return ConvertResult::ReadFailed;
    }
    handle_ = h;
  } else {
    if (endpoint.name.empty()) {
      error = ENOENT;
      return ConvertResult::SourceOpenFailed;
    }
    // Walked to, its folders held while it is opened, links judged on the way.
    HeldWay way;
    std::wstring path;
    bool missing = false;
    if ((error = WalkWay(LongPath(Wide(endpoint.name)), way, path, missing)) != 0)
      return ConvertResult::SourceOpenFailed;
    // The file itself first, held so that its name cannot change hands
    // before it is opened: no link since the walk, and the same file opened.
    const HANDLE itself = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (itself != INVALID_HANDLE_VALUE) way.held.push_back(itself);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (itself != INVALID_HANDLE_VALUE &&
        GetFileInformationByHandleEx(itself, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        IsReparseTagNameSurrogate(tag.ReparseTag)) {
      error = ELOOP;
      return ConvertResult::SourceOpenFailed;
    }
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h != INVALID_HANDLE_VALUE && itself != INVALID_HANDLE_VALUE &&
        IdentityOfHandle(itself).exists && IdentityOfHandle(h) != IdentityOfHandle(itself)) {
      CloseHandle(h);
      error = ELOOP;
      return ConvertResult::SourceOpenFailed;
    }
    if (h == INVALID_HANDLE_VALUE) {
      // A directory cannot be opened this way, and Windows says "access
      // denied"; say what it is, as Linux does.
      const DWORD e = GetLastError();
      const DWORD attributes =
          e == ERROR_ACCESS_DENIED ? GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
      error = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                  ? EISDIR
                  : ErrnoOf(e);
      return ConvertResult::SourceOpenFailed;
    }
    handle_ = Stored(h);
    own_ = true;
  }
  identity_ = IdentityOfHandle(H(handle_));
  if (identity_.exists && !identity_.regular) {
    error = EISDIR;
    return ConvertResult::SourceOpenFailed;
  }
  regular_ = identity_.regular;
  BY_HANDLE_FILE_INFORMATION info;
  if (regular_ && GetFileInformationByHandle(H(handle_), &info)) {
    modified_ = Ticks(info.ftLastWriteTime);
    if (own_) times_ = FileTimes{Ticks(info.ftLastAccessTime), modified_};
  }
  LARGE_INTEGER size;
  if (regular_ && GetFileSizeEx(H(handle_), &size)) size_ = static_cast<std::uint64_t>(size.QuadPart);
  return ConvertResult::Done;
}

bool SourceFile::Changed() const {
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER size;
  if (!regular_ || handle_ == -1 || !GetFileInformationByHandle(H(handle_), &info) ||
      !GetFileSizeEx(H(handle_), &size))
    return false;
  return static_cast<std::uint64_t>(size.QuadPart) != size_.value_or(0) ||
         Ticks(info.ftLastWriteTime) != modified_;
}

long SourceFile::Read(std::uint8_t* buffer, std::size_t size, int& error) {
  const HANDLE h = H(handle_);
  if (GetFileType(h) == FILE_TYPE_PIPE) {
    // Wait for data in short steps, so that a stop request is seen.
    DWORD available = 0;
    for (int waited = 0; PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) &&
                         available == 0;
         waited += 20) {
      if (waited >= kWaitMs) return kNoDataYet;
      Sleep(20);
    }
  }
  DWORD got = 0;
  if (ReadFile(h, buffer, static_cast<DWORD>(size), &got, nullptr)) return static_cast<long>(got);
  const DWORD e = GetLastError();
  if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;  // the writer has gone
  error = ErrnoOf(e);
  return -1;
}

long SourceFile::ReadAt(std::uint8_t* buffer, std::size_t size, std::uint64_t offset,
                        int& error) {
  std::size_t got = 0;
  while (got < size) {
    OVERLAPPED at = At(offset + got);
    DWORD n = 0;
    if (!ReadFile(H(handle_), buffer + got, Chunk(size - got), &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      error = LastErrno();
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  return static_cast<long>(got);
}

}  // namespace sorane::detail
