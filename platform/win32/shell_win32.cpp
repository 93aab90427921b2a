// SPDX-License-Identifier: MIT
// Addresses and documents handed to the shell (ShellExecuteW); a test may
// take them instead (testing.h).
#include <windows.h>
#include <shellapi.h>

#include "application.h"
#include "shell.h"
#include "testing.h"
#include "win32.h"

namespace {

// The main form's window owns what the shell shows about it.
bool ShellOpen(const std::wstring& target, int show) {
  HWND owner = Application && Application->MainForm() ? Application->MainForm()->Native().hwnd
                                                      : nullptr;
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(owner, nullptr, target.c_str(), nullptr, nullptr, show));
  return result > 32;
}

}  // namespace

bool OpenUrl(const std::string& url) {
  if (const auto& hook = Backend().url_hook) return hook(url);
  return ShellOpen(Wide(url), SW_SHOWMAXIMIZED);
}

bool OpenDocument(const std::string& path) {
  if (const auto& hook = Backend().url_hook) return hook(path);
  return ShellOpen(WidePath(path), SW_SHOWNORMAL);
}

void SetOpenUrlHook(std::function<bool(const std::string&)> hook) { Backend().url_hook = std::move(hook); }
