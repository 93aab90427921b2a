// SPDX-License-Identifier: MIT
#pragma once

// What the Windows tests of the windows share: pumping the layer's loop,
// keys posted as the user would type them, scratch directories, drops.

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "event_loop.h"
#include "form.h"
#include "win32/com_object.h"
#include "win32/testing.h"

// Handles the windows' events until `done` holds or `limit_ms` has passed;
// the limit is only there so that a fault cannot hang the suite.
inline bool PumpUntil(const std::function<bool()>& done, int limit_ms = 10000) {
  if (done()) return true;
  TEventLoop loop;
  TTimer poll;
  const ULONGLONG start = GetTickCount64();
  poll.OnTimer = [&](TObject*) {
    if (done() || GetTickCount64() - start > static_cast<ULONGLONG>(limit_ms)) loop.Quit();
  };
  poll.Start(5);
  loop.Run();
  return done();
}

// Lets everything posted so far be handled.
inline void Settle() {
  bool ran = false;
  RunLater([&] { ran = true; });
  PumpUntil([&] { return ran; });
  ran = false;
  RunLater([&] { ran = true; });
  PumpUntil([&] { return ran; });
}

inline void SetKeyDown(int key, bool down) {
  BYTE state[256];
  GetKeyboardState(state);
  state[key] = down ? 0x80 : 0;
  SetKeyboardState(state);
}

// A key pressed and let go where the focus is, through the loop (and so the
// dialog manager and the accelerators).
inline void PressKey(WPARAM key, bool control = false) {
  HWND focus = GetFocus();
  if (control) SetKeyDown(VK_CONTROL, true);
  PostMessageW(focus, WM_KEYDOWN, key, 1);
  PostMessageW(focus, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
  Settle();
  if (control) SetKeyDown(VK_CONTROL, false);
}

// Alt with a letter: a label's or a button's access key, or a menu's.
inline void PressAlt(wchar_t letter) {
  PostMessageW(GetFocus(), WM_SYSCHAR, letter, 1 | (1u << 29));
  Settle();
}

// A key sent to one window, through the loop.
inline void PostKeyNow(HWND window, WPARAM key, bool alt) {
  if (alt) {
    PostMessageW(window, WM_SYSCHAR, key, 1 | (1u << 29));
  } else {
    PostMessageW(window, WM_KEYDOWN, key, 1);
    PostMessageW(window, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
  }
}

// To a box that has just come up: once it has the focus, as the user's
// keys would reach it.
inline void PostKeyTo(HWND box, WPARAM key, bool alt) {
  RunLater([box, key, alt] { PostKeyNow(GetFocus() ? GetFocus() : box, key, alt); });
}

inline void TypeText(const std::string& utf8) {
  HWND focus = GetFocus();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  for (wchar_t c : wide) PostMessageW(focus, WM_CHAR, c, 1);
  Settle();
}

// How large a window's text is drawn in its own font.
inline SIZE DrawnTextSize(HWND window) {
  const std::string text = WindowText(window);
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
  RECT rect{0, 0, 0, 0};
  DrawTextW(dc, wide.c_str(), -1, &rect, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return {rect.right, rect.bottom};
}

inline int Scaled96(int pixels, HWND window) {
  return MulDiv(pixels, static_cast<int>(GetDpiForWindow(window)), 96);
}

inline std::wstring WidePathOf(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

inline std::string Utf8Of(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr,
                      nullptr);
  return utf8;
}

// A scratch directory of the test's own, named as the layer names paths:
// UTF-8, "\\" between the parts.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> serial{0};
    wchar_t temp[MAX_PATH], full[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    GetLongPathNameW(temp, full, MAX_PATH);
    path_ = std::wstring(full) + L"sorane-テスト-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(serial++);
    std::filesystem::remove_all(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string Path() const { return Utf8Of(path_); }
  std::string Write(const std::string& name, std::string_view bytes) {
    const std::string path = Path() + "\\" + name;
    std::ofstream(std::filesystem::path(WidePathOf(path)), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string Mkdir(const std::string& name) {
    const std::string path = Path() + "\\" + name;
    CreateDirectoryW(WidePathOf(path).c_str(), nullptr);
    return path;
  }

 private:
  std::wstring path_;
};

// What Explorer hands a drop target: the files as CF_HDROP.
class FileDrop final : public ComObject<IDataObject> {
 public:
  explicit FileDrop(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  virtual ~FileDrop() = default;
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    std::wstring list;
    for (const std::string& path : paths_) list += WidePathOf(path) + L'\0';
    list += L'\0';
    const SIZE_T size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::vector<std::string> paths_;
};

inline IDataObject* NewFileDrop(std::vector<std::string> paths) { return new FileDrop(std::move(paths)); }
