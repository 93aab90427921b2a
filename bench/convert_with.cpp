// SPDX-License-Identifier: MIT
// Converts one file as sorane-convert does, with the number of threads
// chosen, so that the two ways can be timed side by side:
//   sorane-convert-with one|two|auto SOURCE DEST
// (auto: as sorane-convert chooses).
#include <cstdio>
#include <cstring>
#include <string>

#include "convert.h"
#include "cli/messages.h"

int main(int argc, char** argv) {
  const struct {
    const char* name;
    sorane::TwoThreads policy;
  } kPolicies[] = {{"one", sorane::TwoThreads::Never},
                   {"two", sorane::TwoThreads::Always},
                   {"auto", sorane::TwoThreads::WhenItPays}};
  sorane::ConvertOptions options;
  bool known = false;
  for (const auto& p : kPolicies)
    if (argc == 4 && std::strcmp(argv[1], p.name) == 0) options.two_threads = p.policy, known = true;
  if (!known) {
    std::fprintf(stderr, "usage: sorane-convert-with one|two|auto SOURCE DEST\n");
    return 2;
  }
  options.check.enabled = true;  // as sorane-convert looks at the start first
  int error = 0;
  const sorane::ConvertResult result =
      sorane::ConvertFile({argv[2]}, {argv[3]}, {}, &error, options);
  if (result != sorane::ConvertResult::Done) {
    std::fprintf(stderr, "sorane-convert-with: %s%s%s\n",
                 sorane::cli::MessageText(result).c_str(), error ? ": " : "",
                 error ? std::strerror(error) : "");
    return 1;
  }
  return 0;
}
