// SPDX-License-Identifier: MIT
// Owners and DACLs, on Windows.
#include "file_io_win32.h"

#include <aclapi.h>

namespace sorane::detail {

// Our token's user and the owner it gives new files (Administrators, when
// elevated): a file owned by either was made by this user.
bool OwnerIsUs(PSID owner) {
  struct Sids {
    std::vector<BYTE> user, owner;
  };
  static const Sids ours = [] {
    Sids sids;
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sids;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    sids.user.resize(size);
    if (!GetTokenInformation(token, TokenUser, sids.user.data(), size, &size)) sids.user.clear();
    size = 0;
    GetTokenInformation(token, TokenOwner, nullptr, 0, &size);
    sids.owner.resize(size);
    if (!GetTokenInformation(token, TokenOwner, sids.owner.data(), size, &size)) sids.owner.clear();
    CloseHandle(token);
    return sids;
  }();
  const auto* user = reinterpret_cast<const TOKEN_USER*>(ours.user.data());
  const auto* owner_of_new = reinterpret_cast<const TOKEN_OWNER*>(ours.owner.data());
  return (!ours.user.empty() && EqualSid(owner, user->User.Sid)) ||
         (!ours.owner.empty() && EqualSid(owner, owner_of_new->Owner));
}

namespace {

bool IsSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE known[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof known;
  return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

}  // namespace

// Owners no other user can be: us, the administrators, the system.
bool TrustedOwner(PSID owner) {
  return owner && (OwnerIsUs(owner) || IsSid(owner, WinBuiltinAdministratorsSid) ||
                   IsSid(owner, WinLocalSystemSid));
}

Security SecurityOf(HANDLE h, bool with_dacl) {
  Security security;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const SECURITY_INFORMATION what =
      OWNER_SECURITY_INFORMATION | (with_dacl ? DACL_SECURITY_INFORMATION : 0);
  if (GetSecurityInfo(h, SE_FILE_OBJECT, what, &owner, nullptr, with_dacl ? &dacl : nullptr,
                      nullptr, &sd) != ERROR_SUCCESS)
    return security;
  if (owner && IsValidSid(owner))
    security.owner.assign(static_cast<BYTE*>(owner),
                          static_cast<BYTE*>(owner) + GetLengthSid(owner));
  if (dacl)
    security.dacl.assign(reinterpret_cast<BYTE*>(dacl), reinterpret_cast<BYTE*>(dacl) + dacl->AclSize);
  security.null_dacl = with_dacl && !dacl;
  LocalFree(sd);
  return security;
}

}  // namespace sorane::detail
