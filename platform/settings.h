// SPDX-License-Identifier: MIT
#pragma once

// What the program remembers between runs: a settings file on Linux
// (~/.config/sorane/sorane.conf), the registry on Windows
// (HKCU\Software\Sorane), or there the portable copy's sorane.ini beside
// it. Keys are "section/name".

#include <string>

class TSettings {
 public:
  static bool ReadBool(const std::string& key, bool fallback);
  static int ReadInteger(const std::string& key, int fallback);
  static std::string ReadString(const std::string& key, const std::string& fallback);
  static void WriteBool(const std::string& key, bool value);
  static void WriteInteger(const std::string& key, int value);
  static void WriteString(const std::string& key, const std::string& value);
};
