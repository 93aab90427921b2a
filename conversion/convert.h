#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace sorane {

// How one conversion ended. Each outcome has exactly one message.
enum class ConvertResult {
  Done,
  SourceOpenFailed,   // missing, no access, empty name, a directory
  DestCreateFailed,   // bad path, missing directory, no access
  SameFile,           // the destination is the source itself
  ReadFailed,         // the source failed part way
  WriteFailed,        // disk full, I/O error, failed close
};

// The user's message for an outcome (UTF-8).
std::string_view MessageFor(ConvertResult result);

// One end of a conversion: a file by name, or an already open stream (such as
// standard input or output) that is used but never opened, closed or removed.
struct FileEndpoint {
  std::string name;
  std::FILE* stream = nullptr;
};

// Converts the UCS-2 source to UTF-8 in the destination, replacing an
// existing destination file. Nothing is opened for writing unless the source
// opened and differs from the destination. After a failure part way the
// incomplete destination is removed when it is a regular file of ours.
ConvertResult ConvertFile(const FileEndpoint& source, const FileEndpoint& destination);

// Converts the named files and shows the outcome's message through `show`,
// exactly once.
using ShowMessageFn = std::function<void(std::string_view message)>;
void ConvertToUtf8(const std::string& source, const std::string& destination,
                   const ShowMessageFn& show);

}  // namespace sorane
