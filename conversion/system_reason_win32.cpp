// SPDX-License-Identifier: MIT
// An error number said as Windows says the error it stands for.
#include "system_reason.h"

#include <windows.h>

#include <cerrno>

#include "win32/wide_text.h"

namespace sorane {

namespace {

// The Windows error a conversion's error number stands for.
DWORD WindowsErrorOf(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case ENOSPC: return ERROR_DISK_FULL;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_NAME;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINTR: return ERROR_OPERATION_ABORTED;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EIO: return ERROR_IO_DEVICE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOTDIR: return ERROR_DIRECTORY;
    case EMFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EISDIR: return 336;  // ERROR_DIRECTORY_NOT_SUPPORTED, which mingw-w64 does not name
    // Zero is ERROR_SUCCESS, so no failure maps to it and SystemReason can take it to mean that no
    // Windows error matches.
    default: return 0;
  }
}

std::string Message(DWORD code, DWORD language) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the third
  // argument, hence the cast of a pointer's address. IGNORE_INSERTS leaves marks such as %1 as
  // they are, since no arguments are passed for them.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || !buffer) return {};
  // Copied first, because the system's buffer must go back through LocalFree.
  std::wstring text(buffer, n);
  LocalFree(buffer);
  // System messages end in a line break: "Access is denied.\r\n" becomes "Access is denied."
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return Narrow(text);
}

}  // namespace

std::string WindowsReason(unsigned long code, unsigned short language) {
  std::string text = language ? Message(code, language) : std::string();
  // Language 0 lets FormatMessageW go through its own order of languages.
  if (text.empty()) text = Message(code, 0);
  return text;
}

std::string SystemReason(int error, unsigned short language) {
  const DWORD code = WindowsErrorOf(error);
  // Without the test, an unmapped number would be reported as the message for success.
  return code ? WindowsReason(code, language) : std::string();
}

}  // namespace sorane
