// SPDX-License-Identifier: MIT
// Opening a destination, the same on every system; the steps it takes are
// each system's own (posix/dest_file_posix.cpp, win32/dest_file_win32.cpp).
#include "file_io.h"

#include <cerrno>

namespace sorane::detail {

ConvertResult DestFile::Open(const FileEndpoint& endpoint, const SourceFile& source,
                             const KeepGoingFn& keep_going, const ConvertOptions& options,
                             int& error) {
  if (endpoint.fd >= 0) return UseDescriptor(endpoint.fd, source, error);
  if (endpoint.name.empty()) {
    error = ENOENT;
    return ConvertResult::DestCreateFailed;
  }
  return OpenName(endpoint.name, source, keep_going, options, error);
}

}  // namespace sorane::detail
