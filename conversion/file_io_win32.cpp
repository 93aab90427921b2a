// SPDX-License-Identifier: MIT
// The ends of a conversion on Windows. Names are UTF-8 and go to the wide
// calls; a replaced destination is written beside it and moved into place.
#include <algorithm>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <random>
#include <thread>

#include "file_io.h"

namespace sorane::detail {

bool g_use_anonymous_temp = false;  // Windows has no anonymous files
const bool kTwoThreadsMeasured = false;  // not measured here: one thread, as before

// One thread converts here (kTwoThreadsMeasured), so nothing is asked.
int CurrentCpu() { return -1; }
void MoveToAnotherCpu() {}

namespace {

HANDLE H(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t Stored(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// One ReadFile or WriteFile moves at most a DWORD of bytes: 1 GiB at a time.
DWORD Chunk(std::size_t left) { return static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30)); }

// Where a positional ReadFile or WriteFile starts.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// Names are kept as UTF-8 like every other name here.
std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}

// The C library's error numbers, so that every system reports alike.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_OPERATION_ABORTED: return EINTR;
    default: return EIO;
  }
}

int LastErrno() { return ErrnoOf(GetLastError()); }

FileIdentity IdentityOfHandle(HANDLE handle) {
  FileIdentity id;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info))
    return id;
  id.exists = true;
  id.regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  id.device = info.dwVolumeSerialNumber;
  id.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return id;
}

// Opens a name only to look at what it is, following links.
HANDLE OpenToInspect(const std::wstring& name) {
  return CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileIdentity IdentityOfWideName(const std::wstring& name) {
  const HANDLE h = OpenToInspect(name);
  if (h == INVALID_HANDLE_VALUE) return {};
  const FileIdentity id = IdentityOfHandle(h);
  CloseHandle(h);
  return id;
}

std::wstring HiddenTempName(const std::wstring& dir, const std::wstring& base) {
  static thread_local std::mt19937_64 random{std::random_device{}() ^
                                             static_cast<std::uint64_t>(GetCurrentProcessId())};
  // ".NAME.sorane-PID-XXXXXXXX": whose it is; NAME never cut inside a
  // surrogate pair.
  wchar_t suffix[40];
  swprintf(suffix, 40, L"%lu-%08llx", static_cast<unsigned long>(GetCurrentProcessId()),
           static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
  std::size_t n = std::min<std::size_t>(base.size(), 200);
  if (n < base.size() && n > 0 && base[n - 1] >= 0xD800 && base[n - 1] <= 0xDBFF) --n;
  return dir + L"." + base.substr(0, n) + L".sorane-" + suffix;
}

}  // namespace

// --- source ---------------------------------------------------------------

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
    const HANDLE h = CreateFileW(Wide(endpoint.name).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // A directory cannot be opened this way: the same outcome as on Linux.
      error = LastErrno();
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
  LARGE_INTEGER size;
  if (regular_ && GetFileSizeEx(H(handle_), &size)) size_ = static_cast<std::uint64_t>(size.QuadPart);
  return ConvertResult::Done;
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

// --- memory -----------------------------------------------------------------

PageBuffer::PageBuffer(std::size_t size, std::size_t second_size)
    : data_(static_cast<std::uint8_t*>(VirtualAlloc(nullptr, size + second_size,
                                                     MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))),
      size_(size + second_size) {
  if (!data_) throw std::bad_alloc();
  second_ = data_ + size;
}

PageBuffer::~PageBuffer() { VirtualFree(data_, 0, MEM_RELEASE); }

// --- destination ----------------------------------------------------------

DestFile::~DestFile() {
  if (!committed_) Discard();
}

void DestFile::Discard() {
  if (own_ && handle_ != -1) CloseHandle(H(handle_));
  handle_ = -1;
  if (!temp_name_.empty()) {
    DeleteFileW(Wide(temp_name_).c_str());
    temp_name_.clear();
  }
}

ConvertResult DestFile::Open(const FileEndpoint& endpoint, const SourceFile& source,
                             const KeepGoingFn&, bool in_place, int& error) {
  in_place_ = in_place;
  if (endpoint.fd >= 0) {
    const std::intptr_t h = _get_osfhandle(endpoint.fd);
    if (h == -1 || h == -2) {
      error = EBADF;
      return ConvertResult::WriteFailed;
    }
    const FileIdentity id = IdentityOfHandle(H(h));
    if (id.exists && id.regular && id == source.identity()) return ConvertResult::SameFile;
    handle_ = h;
    return ConvertResult::Done;
  }
  if (endpoint.name.empty()) {
    error = ENOENT;
    return ConvertResult::DestCreateFailed;
  }
  std::wstring path = Wide(endpoint.name);
  const HANDLE existing = OpenToInspect(path);
  if (existing != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(existing);
    const FileIdentity id = IdentityOfHandle(existing);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read_only = type == FILE_TYPE_DISK && GetFileInformationByHandle(existing, &info) &&
                           (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    // Through links to the file itself, which is what gets replaced.
    wchar_t final_path[MAX_PATH * 4];
    const DWORD n = GetFinalPathNameByHandleW(existing, final_path, MAX_PATH * 4, 0);
    CloseHandle(existing);
    if (type != FILE_TYPE_DISK) {  // a device such as NUL, or a pipe
      const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        error = LastErrno();
        return ConvertResult::DestCreateFailed;
      }
      handle_ = Stored(h);
      own_ = true;
      return ConvertResult::Done;
    }
    if (!id.regular) {
      error = EISDIR;
      return ConvertResult::DestCreateFailed;
    }
    if ((id == source.identity()) != in_place)
      return in_place ? ConvertResult::DestCreateFailed : ConvertResult::SameFile;
    // Windows refuses to replace a read-only file; say so before converting.
    if (read_only) {
      error = EACCES;
      return ConvertResult::DestCreateFailed;
    }
    if (n > 0 && n < MAX_PATH * 4) path.assign(final_path, n);
    existed_ = true;
  }

  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring dir = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
  const std::wstring base = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (base.empty() || base == L"." || base == L"..") {
    error = EISDIR;
    return ConvertResult::DestCreateFailed;
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring temp;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = HiddenTempName(dir, base);
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    error = LastErrno();
    return ConvertResult::DestCreateFailed;
  }
  handle_ = Stored(h);
  own_ = true;
  replace_ = true;
  temp_name_ = Narrow(temp);
  base_ = Narrow(path);  // the whole final path
  return ConvertResult::Done;
}

ConvertResult DestFile::Write(const std::uint8_t* data, std::size_t size,
                              const KeepGoingFn& keep_going, int& error) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(H(handle_), data, Chunk(size), &written, nullptr)) {
      error = LastErrno();
      return ConvertResult::WriteFailed;
    }
    data += written;
    size -= written;
    if (written == 0 && !keep_going()) return ConvertResult::Cancelled;
  }
  return ConvertResult::Done;
}

ConvertResult DestFile::WriteAt(const std::uint8_t* data, std::size_t size, std::uint64_t offset,
                                int& error) {
  while (size > 0) {
    OVERLAPPED at = At(offset);
    DWORD written = 0;
    if (!WriteFile(H(handle_), data, Chunk(size), &written, &at)) {
      error = LastErrno();
      return ConvertResult::WriteFailed;
    }
    if (written == 0) {
      error = EIO;  // nothing written and no reason given
      return ConvertResult::WriteFailed;
    }
    data += written;
    offset += written;
    size -= written;
  }
  return ConvertResult::Done;
}

ConvertResult DestFile::Commit(const SourceFile& source, int& error) {
  const HANDLE h = H(handle_);
  handle_ = -1;
  if (!replace_) {
    committed_ = true;
    if (own_ && !CloseHandle(h)) {
      error = LastErrno();
      return ConvertResult::WriteFailed;
    }
    return ConvertResult::Done;
  }
  const std::wstring final_path = Wide(base_);
  // What is replaced must be on the disk before the name moves (the move
  // itself is written through), or a power cut could leave neither text.
  if (existed_ && !FlushFileBuffers(h)) {
    error = LastErrno();
    CloseHandle(h);
    return ConvertResult::WriteFailed;
  }
  if (!CloseHandle(h)) {
    error = LastErrno();
    return ConvertResult::WriteFailed;
  }
  const FileIdentity now = IdentityOfWideName(final_path);
  if ((now.exists && now.regular && now == source.identity()) != in_place_)
    return in_place_ ? ConvertResult::DestCreateFailed : ConvertResult::SameFile;
  const std::wstring temp = Wide(temp_name_);
  // One rename over the old name: the old text stays whole until it is gone.
  // (ReplaceFileW would keep the old file's attributes, but leaves backup
  // files of its own behind when it fails.)
  const BOOL moved = MoveFileExW(temp.c_str(), final_path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!moved) {
    error = LastErrno();
    return ConvertResult::DestCreateFailed;
  }
  temp_name_.clear();
  committed_ = true;
  return ConvertResult::Done;
}

// Windows' own file systems ignore case: the full path with its ASCII
// letters folded, as GetFullPathNameW spells it (separators, "." and "..",
// the current directory of a drive).
NameKeys::Look NameKeys::Of(const std::string& name) {
  const std::wstring wide = Wide(name);
  const DWORD n = wide.empty() ? 0 : GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {"?" + name, IdentityOf(name)};
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return {"?" + name, IdentityOf(name)};
  full.resize(got);
  for (wchar_t& c : full)
    if (c >= L'A' && c <= L'Z') c += 32;
  return {Narrow(full), IdentityOfWideName(wide)};
}

}  // namespace sorane::detail

namespace sorane {

FileIdentity IdentityOf(const std::string& name) {
  if (name.empty()) return {};
  return detail::IdentityOfWideName(detail::Wide(name));
}

}  // namespace sorane
