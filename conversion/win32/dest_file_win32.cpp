// SPDX-License-Identifier: MIT
// The file written, and how it replaces the old one, on Windows.
#include "file_io_win32.h"

#include <io.h>

#include <cerrno>
#include <optional>

namespace sorane::detail {

namespace {

// The attributes a replaced destination keeps even where ReplaceFileW cannot
// be used (its time of creation too).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// ReplaceFileW's failures where the file system or the share cannot do what
// it asks, and a plain rename still can.
bool ReplaceUnsupported(DWORD error) {
  switch (error) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_FILE_NOT_FOUND:  // the old file went meanwhile: nothing to keep
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: return true;
    default: return false;
  }
}

// The reason a file could not be replaced. Windows says "access denied" for
// a file another program holds open without sharing its deletion: say that
// it is open, as a sharing violation does.
int ReplaceErrno(const std::wstring& path, DWORD error) {
  if (error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED) {
    const HANDLE h = CreateFileW(path.c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    else if (GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_LOCK_VIOLATION)
      return EBUSY;
  }
  return ErrnoOf(error);
}

}  // namespace

// A session keeps nothing of the directory here.
struct KeptDirectory {};

void KeptDirectoryDeleter::operator()(KeptDirectory* kept) const { delete kept; }

struct DestFile::System {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool own = false;        // opened here, so closed here
  bool replace = false;    // a new file, put in place of the destination when complete
  bool committed = false;
  bool in_place = false;   // the destination is meant to be the source itself
  bool keep_date = false;  // the new file gets the source's times
  bool existed = false;    // replacing a file: keep its attributes, flush before the move
  std::wstring final_path; // the destination's whole path, links resolved
  std::wstring temp_path;  // the new file's, while it is ours to remove
  DWORD old_attributes = 0;
  std::uint64_t old_created = 0;  // the replaced file's time of creation
  HeldWay way;             // the folders on the way to final_path, held until done

  ~System() {
    if (!committed) Discard();
  }
  void Discard() {
    if (own && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    if (!temp_path.empty()) {
      DeleteFileW(temp_path.c_str());
      temp_path.clear();
    }
  }
  // The steps of DestFile::OpenName, in their order.
  std::optional<ConvertResult> LookAtOldFile(std::wstring& path, const SourceFile& source,
                                             int& error);
  ConvertResult CreateNewFile(const std::wstring& path, int& error);
};

DestFile::DestFile() : system_(std::make_unique<System>()) {}

DestFile::~DestFile() = default;

void DestFile::KeepDirectory(KeptDirectoryPtr*) {}

bool DestFile::positional() const { return system_->replace; }

namespace {

// A source that could be the destination: a file on a disk, not a pipe.
bool OnDisk(const SourceFile& source) {
  return source.native_handle() != -1 &&
         GetFileType(H(source.native_handle())) == FILE_TYPE_DISK;
}

}  // namespace

ConvertResult DestFile::OpenName(const std::string& name, const SourceFile& source,
                                 const KeepGoingFn&, const ConvertOptions& options, int& error) {
  System& s = *system_;
  s.in_place = options.in_place;
  s.keep_date = options.keep_date;
  // Resolved once, here: a drive-relative name ("F:new.txt") names that
  // drive's current directory, where the temporary file must be made too.
  // Walked once, its folders held: the path cannot be bent meanwhile.
  std::wstring path;
  bool missing = false;
  if ((error = WalkWay(LongPath(Wide(name)), s.way, path, missing)) != 0)
    return ConvertResult::DestCreateFailed;
  if (const std::optional<ConvertResult> settled = s.LookAtOldFile(path, source, error))
    return *settled;
  return s.CreateNewFile(path, error);
}

// A descriptor handed to us (standard output) is written as it is, unless
// it may be the source's own file.
ConvertResult DestFile::UseDescriptor(int given, const SourceFile& source, int& error) {
  const std::intptr_t h = _get_osfhandle(given);
  if (h == -1 || h == -2) {
    error = EBADF;
    return ConvertResult::WriteFailed;
  }
  // Written while the source is read: the same file would read back what
  // is written until the disk is full. Where that cannot be told (a
  // handle without identity or path), refuse rather than risk it.
  if (GetFileType(H(h)) == FILE_TYPE_DISK && OnDisk(source) &&
      SameOpenFile(H(h), H(source.native_handle())).value_or(true))
    return ConvertResult::SameFile;
  system_->handle = H(h);
  return ConvertResult::Done;
}

// What stands at the destination's name: nothing (a new file); a device or
// a pipe, opened and written as it is; a directory, refused; or a file,
// which is replaced unless it is the source or read-only, `path` then
// becoming its own through links. A result when that settles it.
std::optional<ConvertResult> DestFile::System::LookAtOldFile(std::wstring& path,
                                                             const SourceFile& source,
                                                             int& error) {
  // Made a link since the walk: refused, not followed.
  const HANDLE itself = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr);
  if (itself != INVALID_HANDLE_VALUE) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool link = GetFileInformationByHandleEx(itself, FileAttributeTagInfo, &tag, sizeof tag) &&
                      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      IsReparseTagNameSurrogate(tag.ReparseTag);
    CloseHandle(itself);
    if (link) {
      error = ELOOP;
      return ConvertResult::DestCreateFailed;
    }
  }
  const HANDLE existing = OpenToInspect(path);
  if (existing == INVALID_HANDLE_VALUE) return std::nullopt;
  const DWORD type = GetFileType(existing);
  BY_HANDLE_FILE_INFORMATION info{};
  if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(existing, &info))
    info.dwFileAttributes = GetFileAttributesW(path.c_str());
  const bool directory = info.dwFileAttributes != INVALID_FILE_ATTRIBUTES &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // Where it cannot be told, it counts as the source: refused, or in
  // place taken as it.
  const bool is_source = type == FILE_TYPE_DISK && !directory && OnDisk(source) &&
                         SameOpenFile(existing, H(source.native_handle())).value_or(true);
  // Through links to the file itself, which is what gets replaced.
  const std::optional<std::wstring> file_path = FinalPath(existing);
  CloseHandle(existing);
  if (type != FILE_TYPE_DISK) {  // a device such as NUL, or a pipe
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error = LastErrno();
      return ConvertResult::DestCreateFailed;
    }
    handle = h;
    own = true;
    return ConvertResult::Done;
  }
  if (directory) {
    error = EISDIR;
    return ConvertResult::DestCreateFailed;
  }
  if (is_source != in_place)
    return in_place ? ConvertResult::DestReplaced : ConvertResult::SameFile;
  // Windows refuses to replace a read-only file; say so before converting.
  if (info.dwFileAttributes != INVALID_FILE_ATTRIBUTES &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    error = EACCES;
    return ConvertResult::DestCreateFailed;
  }
  if (file_path) path = *file_path;
  existed = true;
  old_attributes = info.dwFileAttributes;
  old_created = (static_cast<std::uint64_t>(info.ftCreationTime.dwHighDateTime) << 32) |
                info.ftCreationTime.dwLowDateTime;
  return std::nullopt;
}

// Makes the new file beside the destination, hidden, after clearing the
// hidden files that killed runs left for it.
ConvertResult DestFile::System::CreateNewFile(const std::wstring& path, int& error) {
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring dir = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
  const std::wstring base = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (base.empty() || base == L"." || base == L"..") {
    error = EISDIR;
    return ConvertResult::DestCreateFailed;
  }
  RemoveLeftTempFiles(dir, base);
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring temp;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = HiddenTempName(dir, base);
    // Hidden, and shared with no one while it is written.
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    error = LastErrno();
    return ConvertResult::DestCreateFailed;
  }
  handle = h;
  own = true;
  replace = true;
  temp_path = temp;
  final_path = path;
  return ConvertResult::Done;
}

ConvertResult DestFile::Write(const std::uint8_t* data, std::size_t size,
                              const KeepGoingFn& keep_going, int& error) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(system_->handle, data, Chunk(size), &written, nullptr)) {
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
    if (!WriteFile(system_->handle, data, Chunk(size), &written, &at)) {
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
  System& s = *system_;
  const HANDLE h = s.handle;
  s.handle = INVALID_HANDLE_VALUE;
  if (!s.replace) {
    s.committed = true;
    if (s.own && !CloseHandle(h)) {
      error = LastErrno();
      return ConvertResult::WriteFailed;
    }
    return ConvertResult::Done;
  }
  // Visible now, or marked as the old file was, with its time of creation:
  // what ReplaceFileW keeps too, and the plain move otherwise would not.
  FILE_BASIC_INFO basic{};
  BY_HANDLE_FILE_INFORMATION info;
  DWORD attributes = GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : 0;
  attributes &= ~FILE_ATTRIBUTE_HIDDEN;
  if (s.existed) {
    attributes |= s.old_attributes & kKeptAttributes;
    basic.CreationTime.QuadPart = static_cast<LONGLONG>(s.old_created);
  }
  // Every byte is written: the times set now stay, and come with the file
  // when it takes the destination's name.
  if (s.keep_date && source.times()) {
    basic.LastAccessTime.QuadPart = source.times()->access;
    basic.LastWriteTime.QuadPart = source.times()->modify;
  }
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
  // What is replaced must be on the disk before the name moves, or a power
  // cut could leave neither text.
  if (s.existed && !FlushFileBuffers(h)) {
    error = LastErrno();
    CloseHandle(h);
    return ConvertResult::WriteFailed;
  }
  if (!CloseHandle(h)) {
    error = LastErrno();
    return ConvertResult::WriteFailed;
  }
  const std::wstring& final_path = s.final_path;
  const FileIdentity now = IdentityOfWideName(final_path);
  if ((now.exists && now.regular && now == source.identity()) != s.in_place)
    return s.in_place ? ConvertResult::DestReplaced : ConvertResult::SameFile;
  const std::wstring& temp = s.temp_path;
  // ReplaceFileW keeps what Windows keeps on the old file (attributes,
  // creation time, ACL, named streams, compression, encryption). Where the
  // file system or the share cannot do it, one rename over the old name.
  bool moved = false;
  DWORD failure = ERROR_SUCCESS;
  if (s.existed) {
    // Opened first as ReplaceFileW opens it: a file another program holds
    // fails here, before anything is moved (wine's ReplaceFileW would leave
    // a file of its own behind).
    const HANDLE old = CreateFileW(final_path.c_str(), GENERIC_READ | DELETE | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    if (old == INVALID_HANDLE_VALUE) {
      failure = GetLastError();
    } else {
      CloseHandle(old);
      moved = ReplaceFileW(final_path.c_str(), temp.c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                           nullptr, nullptr);
      if (!moved) failure = GetLastError();
    }
  }
  if (!moved && (!s.existed || ReplaceUnsupported(failure))) {
    moved = MoveFileExW(temp.c_str(), final_path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!moved) failure = GetLastError();
  }
  if (!moved) {
    error = ReplaceErrno(final_path, failure);
    // ReplaceFileW may have taken the old name away before it failed; the
    // temporary file then holds the only text, and stays.
    if (GetFileAttributesW(final_path.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND && s.existed)
      s.temp_path.clear();
    return ConvertResult::DestCreateFailed;
  }
  s.temp_path.clear();
  s.committed = true;
  return ConvertResult::Done;
}

}  // namespace sorane::detail
