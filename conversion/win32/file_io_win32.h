// SPDX-License-Identifier: MIT
// The ends of a conversion on Windows. Names are UTF-8 and go to the wide
// calls as full "\\?\" paths; a replaced destination is written beside it
// and put in place with ReplaceFileW.
//
// What the files of win32/ share among themselves; not for anyone else.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_io.h"
#include "wide_text.h"

namespace sorane::detail {

inline HANDLE H(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
inline std::intptr_t Stored(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// One ReadFile or WriteFile moves at most a DWORD of bytes: 1 GiB at a time.
inline DWORD Chunk(std::size_t left) {
  return static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
}

// Where a positional ReadFile or WriteFile starts.
inline OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

using sorane::Narrow;
using sorane::Wide;

// paths_win32.cpp
std::wstring LongPath(const std::wstring& name);
std::optional<std::wstring> FinalPath(HANDLE handle);

// error_numbers_win32.cpp
int ErrnoOf(DWORD error);
int LastErrno();

// name_keys_win32.cpp
FileIdentity IdentityOfHandle(HANDLE handle);
std::optional<bool> SameOpenFile(HANDLE a, HANDLE b);
HANDLE OpenToInspect(const std::wstring& name);
FileIdentity IdentityOfWideName(const std::wstring& name);

// temp_files_win32.cpp
std::wstring HiddenTempName(const std::wstring& dir, const std::wstring& base);
void RemoveLeftTempFiles(const std::wstring& dir, const std::wstring& base);

// protections_win32.cpp
bool OwnerIsUs(PSID owner);
bool TrustedOwner(PSID owner);

// The owner of what is open at `h`, and its DACL; empty where they cannot
// be read.
struct Security {
  std::vector<BYTE> owner, dacl;
  bool null_dacl = false;  // no DACL at all: open to everyone
  PSID Owner() { return owner.empty() ? nullptr : owner.data(); }
  PACL Dacl() { return dacl.empty() ? nullptr : reinterpret_cast<PACL>(dacl.data()); }
};

Security SecurityOf(HANDLE h, bool with_dacl);

// links_win32.cpp

// The folders on the way to a name, each opened without following a
// reparse point and held, without sharing its deletion, while the name is
// used: none of them can be renamed, removed or swapped for a junction
// meanwhile, so that the path keeps leading where it was checked.
// (CreateFileW and ReplaceFileW take whole paths, not a folder's handle.)
struct HeldWay {
  std::vector<HANDLE> held;
  HeldWay() = default;
  HeldWay(const HeldWay&) = delete;
  HeldWay& operator=(const HeldWay&) = delete;
  ~HeldWay() { Release(); }
  void Release() {
    for (HANDLE h : held) CloseHandle(h);
    held.clear();
  }
};

int WalkWay(std::wstring path, HeldWay& way, std::wstring& resolved, bool& missing);

}  // namespace sorane::detail
