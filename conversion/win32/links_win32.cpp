// SPDX-License-Identifier: MIT
// Junctions and symbolic links, and the walk of a path with its folders held, on Windows.
#include "file_io_win32.h"

#include <cerrno>

namespace sorane::detail {

const char* const kPathSeparators = "/\\";

namespace {

// The length of a long path's root, "\\?\C:\" or "\\?\UNC\server\share\";
// 0 for names walked as they are (devices, pipes).
std::size_t RootLength(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    const std::size_t server = path.find(L'\\', 8);
    if (server == std::wstring::npos) return 0;
    const std::size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? 0 : share + 1;
  }
  if (path.size() >= 7 && path.starts_with(L"\\\\?\\") && path[5] == L':' && path[6] == L'\\')
    return 7;
  return 0;
}

// Windows' protected_symlinks, as the POSIX side has it: in a folder where
// others than its owner, us, the administrators and the system may add
// entries (C:\Users\Public, a share's root), a junction or a symbolic link
// that belongs to none of them is not followed. What cannot be read counts
// as a stranger's.
bool UnsafeLink(HANDLE folder, HANDLE link) {
  Security in = SecurityOf(folder, true), of = SecurityOf(link, false);
  const PSID by = of.Owner(), owner = in.Owner();
  if (TrustedOwner(by) || (by && owner && EqualSid(by, owner))) return false;
  if (!owner || in.null_dacl) return true;  // not told, or open to everyone
  const PACL dacl = in.Dacl();
  if (!dacl) return true;
  constexpr ACCESS_MASK kAdds = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | GENERIC_WRITE |
                                GENERIC_ALL | WRITE_DAC | WRITE_OWNER;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) return true;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
      continue;
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    const PSID who = &ace->SidStart;
    if ((ace->Mask & kAdds) && !TrustedOwner(who) && !EqualSid(who, owner)) return true;
  }
  return false;
}

}  // namespace

// Walks a long path one part at a time, each part opened as itself
// (FILE_FLAG_OPEN_REPARSE_POINT) and its folders held in `way`; a junction
// or a directory symbolic link on the way, or at the end, must pass
// UnsafeLink, and is followed to where the system resolves it, walked in
// turn. `resolved` is the path walked to; `missing` says it is not there.
int WalkWay(std::wstring path, HeldWay& way, std::wstring& resolved, bool& missing) {
  missing = false;
  for (int links = 0;;) {
    const std::size_t root = RootLength(path);
    if (root == 0) {
      resolved = path;
      return 0;
    }
    HANDLE folder = CreateFileW(path.substr(0, root).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {  // a share's root may not open: walked from below it
      folder = nullptr;
    } else {
      way.held.push_back(folder);
    }
    bool restarted = false;
    for (std::size_t at = root; at < path.size() && !restarted;) {
      std::size_t end = path.find(L'\\', at);
      if (end == std::wstring::npos) end = path.size();
      if (end == at) {  // "\\" twice
        at = end + 1;
        continue;
      }
      const bool last = path.find_first_not_of(L'\\', end) == std::wstring::npos;
      const std::wstring prefix = path.substr(0, end);
      // The last part is not held: it is the file replaced. A folder that
      // another program has open for its deletion is walked, not held.
      const auto open_part = [&prefix](DWORD share) {
        return CreateFileW(prefix.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, share, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
      };
      constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
      HANDLE h = open_part(last ? kAll : FILE_SHARE_READ | FILE_SHARE_WRITE);
      if (h == INVALID_HANDLE_VALUE && !last && GetLastError() == ERROR_SHARING_VIOLATION)
        h = open_part(kAll);
      if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (last && e == ERROR_FILE_NOT_FOUND) {
          missing = true;
          resolved = path;
          return 0;
        }
        return ErrnoOf(e);
      }
      FILE_ATTRIBUTE_TAG_INFO tag{};
      if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
        const int error = LastErrno();
        CloseHandle(h);
        return error;
      }
      const bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                        IsReparseTagNameSurrogate(tag.ReparseTag);
      if (link) {
        if (++links > 40 || !folder || UnsafeLink(folder, h)) {
          CloseHandle(h);
          return links > 40 ? ELOOP : EACCES;
        }
        const HANDLE through = CreateFileW(prefix.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                           nullptr);
        if (through == INVALID_HANDLE_VALUE) {
          const DWORD e = GetLastError();
          CloseHandle(h);
          return ErrnoOf(e);  // a link to nothing: where it leads is not told here
        }
        const std::optional<std::wstring> target = FinalPath(through);
        CloseHandle(through);
        if (!target) {
          CloseHandle(h);
          return EACCES;
        }
        // The link stays held too; a volume's mount point leads to itself.
        way.held.push_back(h);
        if (CompareStringOrdinal(target->data(), static_cast<int>(target->size()), prefix.data(),
                                 static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL) {
          path = *target + path.substr(end);
          restarted = true;
          continue;
        }
      } else if (last) {
        CloseHandle(h);
        resolved = path;
        return 0;
      } else if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return ENOTDIR;
      } else {
        way.held.push_back(h);
      }
      if (last) {
        resolved = path;
        return 0;
      }
      folder = way.held.back();
      at = end + 1;
    }
    if (!restarted) {
      resolved = path;
      return 0;
    }
  }
}

}  // namespace sorane::detail
