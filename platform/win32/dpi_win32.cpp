// SPDX-License-Identifier: MIT
// The screen's scale on every Windows the program runs on: the per-monitor
// calls where the system has them (Windows 10 1607 and 1703), else the
// system's one scale, as Windows 7 and 8 give it.
#include <windows.h>

#include "win32.h"

namespace {

// A function of user32 or shcore that older Windows lack; null there.
template <typename Function>
Function Newer(const wchar_t* dll, const char* name) {
  HMODULE module = GetModuleHandleW(dll);
  if (!module) module = LoadLibraryW(dll);
  if (!module) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

UINT SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

void BecomeDpiAware() {
  using PerMonitor = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  static const auto per_monitor = Newer<PerMonitor>(L"user32.dll", "SetProcessDpiAwarenessContext");
  if (per_monitor && per_monitor(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
  SetProcessDPIAware();  // Vista's: the system's scale, drawn sharp
}

UINT WindowDpi(HWND hwnd) {
  using ForWindow = UINT(WINAPI*)(HWND);
  static const auto for_window = Newer<ForWindow>(L"user32.dll", "GetDpiForWindow");
  if (for_window)
    if (const UINT dpi = for_window(hwnd)) return dpi;
  // Windows 8.1: the monitor's own scale.
  using ForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto for_monitor = Newer<ForMonitor>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0, y = 0;
  if (for_monitor &&
      SUCCEEDED(for_monitor(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), 0, &x, &y)) && x)
    return x;
  return SystemDpi();
}

int SystemMetricForDpi(int index, UINT dpi) {
  using ForDpi = int(WINAPI*)(int, UINT);
  static const auto for_dpi = Newer<ForDpi>(L"user32.dll", "GetSystemMetricsForDpi");
  if (for_dpi) return for_dpi(index, dpi);
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

void AdjustFrameForDpi(RECT& rect, DWORD style, bool menu, DWORD ex_style, UINT dpi) {
  using ForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto for_dpi = Newer<ForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (for_dpi && for_dpi(&rect, style, menu, ex_style, dpi)) return;
  // Before Windows 10 the frame is drawn at the system's scale whatever
  // the window's.
  AdjustWindowRectEx(&rect, style, menu, ex_style);
}
