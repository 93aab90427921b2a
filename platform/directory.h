// SPDX-License-Identifier: MIT
#pragma once

// What the file-system controls list.

#include <string>
#include <vector>

// The names of a directory's regular files, or of its subdirectories,
// hidden ones left out, sorted without regard to case. Names keep every
// byte.
std::vector<std::string> EntryNames(const std::string& directory, bool directories);

// Whether a name matches one of the semicolon-separated patterns ("*.txt"),
// without regard to case; "*.*" matches every name.
bool MatchesMask(const std::string& name, const std::string& mask);

// Whether the directory can be entered and listed, looked at beside the
// window, which keeps painting; false too when it has not answered within
// three seconds (a share whose server went away, a FUSE file system that
// stopped answering, a drive without its disk). When it is false, `reason`
// (when given) receives why: the system's reason, or kNoAnswer.
bool DirectoryAnswers(const std::string& path, std::string* reason = nullptr);

// The reason given for a directory that did not answer in time.
inline constexpr char kNoAnswer[] = "応答がありません";

// One mounted file system (or drive) a user would browse.
struct TDrive {
  std::string root;
  std::string label;
};

// The label of the home directory among the places.
inline constexpr char kHomePlaceName[] = "ホーム";

// The drives in the order the drive box lists them: "/" first, the home
// directory, then the user's removable and own mounts; A: to Z: on Windows. Read
// without asking any of them anything, so a mount that hangs cannot.
std::vector<TDrive> BrowsableDrives();

// The drive that holds `path`: the longest root that contains it.
std::string DriveOf(const std::string& path, const std::vector<TDrive>& drives);
