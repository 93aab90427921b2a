// SPDX-License-Identifier: MIT
// Message boxes on the Win32 API: task dialogs, their text broken between
// phrases to fit the screen (cut with a mark where it is taller: a task
// dialog cannot scroll), the plain MessageBoxW without common controls 6.
// A test may stand in for the user (testing.h).
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>

#include "application.h"
#include "line_breaks.h"
#include "message_box.h"
#include "testing.h"
#include "win32.h"

namespace {

struct BoxState {
  MessageBoxCall call;
};

// Esc and the close box answer as the last button does (いいえ, or OK),
// also where the task dialog would take no IDCANCEL without a Cancel button.
LRESULT CALLBACK BoxSubclass(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) {
  const bool cancel = (msg == WM_COMMAND && LOWORD(w) == IDCANCEL) ||
                      (msg == WM_SYSCOMMAND && (w & 0xFFF0) == SC_CLOSE) || msg == WM_CLOSE;
  if (cancel) {
    SendMessageW(hwnd, TDM_CLICK_BUTTON, static_cast<WPARAM>(data), 0);
    return 0;
  }
  if (msg == WM_NCDESTROY) RemoveWindowSubclass(hwnd, BoxSubclass, 1);
  return DefSubclassProc(hwnd, msg, w, l);
}

HRESULT CALLBACK BoxCallback(HWND hwnd, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  if (notification != TDN_CREATED) return S_OK;
  auto* state = reinterpret_cast<BoxState*>(data);
  SetWindowSubclass(hwnd, BoxSubclass, 1, state->call.question ? IDNO : IDOK);
  // Centred on the window it is about (not every system's task dialog
  // heeds TDF_POSITION_RELATIVE_TO_WINDOW), kept on that window's monitor.
  if (state->call.owner) {
    RECT box, owner;
    GetWindowRect(hwnd, &box);
    GetWindowRect(state->call.owner, &owner);
    const int width = box.right - box.left, height = box.bottom - box.top;
    int left = (owner.left + owner.right - width) / 2, top = (owner.top + owner.bottom - height) / 2;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(state->call.owner, MONITOR_DEFAULTTONEAREST), &monitor);
    left = std::max<int>(monitor.rcWork.left, std::min<int>(left, monitor.rcWork.right - width));
    top = std::max<int>(monitor.rcWork.top, std::min<int>(top, monitor.rcWork.bottom - height));
    SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (const auto& hook = Backend().box_window_hook) hook(hwnd, state->call);
  return S_OK;
}

// A sentence of the usual length on one line: this many full-width
// characters, where the screen has room.
constexpr int kLineCharacters = 46;

// The text as the task dialog is to show it, broken between phrases, and
// the width (in dialog units) that holds its widest line; in the message
// font, which task dialogs draw their text in.
std::wstring FitText(const std::string& text, HWND owner, UINT& width_units) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  const auto measure = [dc](const std::wstring& piece) {
    SIZE size{};
    GetTextExtentPoint32W(dc, piece.c_str(), static_cast<int>(piece.size()), &size);
    return static_cast<int>(size.cx);
  };
  // Dialog units: a quarter of the font's average character width.
  const int base = (measure(L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
  const int spacing = MulDiv(5, base, 4);
  const int chrome = GetSystemMetrics(SM_CXICON) + 4 * spacing + 2 * GetSystemMetrics(SM_CXDLGFRAME);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const int screen = static_cast<int>(monitor.rcWork.right - monitor.rcWork.left);
  const int limit = std::max(1, std::min(kLineCharacters * measure(L"\u3042"), screen - chrome));
  std::wstring broken = Wide(BreakBetweenPhrases(
      text, limit, [&](std::string_view piece) { return measure(Wide(std::string(piece))); }));
  // Taller than the screen holds: the lines that fit, and a mark that
  // there is more (a task dialog cannot scroll).
  TEXTMETRICW text_metrics{};
  GetTextMetricsW(dc, &text_metrics);
  const int line = std::max<int>(1, text_metrics.tmHeight + text_metrics.tmExternalLeading);
  const int chrome_height = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME) +
                            8 * spacing + 2 * text_metrics.tmHeight + line;  // margins, buttons
  const int room = std::max(3, static_cast<int>(monitor.rcWork.bottom - monitor.rcWork.top - chrome_height) / line);
  std::size_t cut = 0;
  for (int lines = 0; cut != std::wstring::npos && lines < room - 1; ++lines) {
    cut = broken.find(L'\n', cut);
    if (cut != std::wstring::npos) ++cut;
  }
  if (cut != std::wstring::npos && broken.find(L'\n', cut) != std::wstring::npos)
    broken = broken.substr(0, cut) + L"…";
  int widest = 0;
  for (std::size_t start = 0; start <= broken.size();) {
    const std::size_t end = std::min(broken.find(L'\n', start), broken.size());
    widest = std::max(widest, measure(broken.substr(start, end - start)));
    start = end + 1;
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  // A little over the widest line: rounding to dialog units and back.
  const int pixels = std::min(widest + chrome + 2 * base, screen);
  width_units = static_cast<UINT>(MulDiv(pixels, 4, std::max(1, base)) + 1);
  return broken;
}

// True for はい or OK.
bool ShowBox(const std::string& text, TMsgIcon icon, bool question) {
  BoxState state;
  state.call.caption = Application ? Application->Title : std::string();
  state.call.text = text;
  state.call.icon = icon;
  state.call.question = question;
  state.call.owner = ActiveFormWindow();
  if (const auto& hook = Backend().box_hook) return hook(state.call);

  const std::wstring caption = Wide(state.call.caption);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  const std::wstring content = FitText(text, state.call.owner, config.cxWidth);
  config.hwndParent = state.call.owner;
  config.hInstance = GetModuleHandleW(nullptr);
  // Centred on the window it is about; Esc and the close box answer.
  config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW | TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = caption.c_str();
  config.pszContent = content.c_str();
  switch (icon) {
    case TMsgIcon::Information: config.pszMainIcon = TD_INFORMATION_ICON; break;
    case TMsgIcon::Warning: config.pszMainIcon = TD_WARNING_ICON; break;
    case TMsgIcon::Error: config.pszMainIcon = TD_ERROR_ICON; break;
    case TMsgIcon::Question:
      config.dwFlags |= TDF_USE_HICON_MAIN;
      config.hMainIcon = LoadIconW(nullptr, IDI_QUESTION);
      break;
    case TMsgIcon::None: break;
  }
  // Our own captions, so that Alt+Y and Alt+N answer as in Windows' boxes.
  const TASKDIALOG_BUTTON buttons[] = {{IDYES, L"はい(&Y)"}, {IDNO, L"いいえ(&N)"}};
  if (question) {
    config.pButtons = buttons;
    config.cButtons = 2;
    config.nDefaultButton = IDNO;
  } else {
    config.dwCommonButtons = TDCBF_OK_BUTTON;
  }
  config.pfCallback = BoxCallback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&state);
  int button = 0;
  if (FAILED(TaskDialogIndirect(&config, &button, nullptr, nullptr))) {
    // Without comctl32 6 (no manifest): the plain box.
    UINT type = question ? MB_YESNO | MB_DEFBUTTON2 : MB_OK;
    if (icon == TMsgIcon::Information) type |= MB_ICONINFORMATION;
    if (icon == TMsgIcon::Warning) type |= MB_ICONWARNING;
    if (icon == TMsgIcon::Error) type |= MB_ICONERROR;
    if (icon == TMsgIcon::Question) type |= MB_ICONQUESTION;
    button = MessageBoxW(state.call.owner, content.c_str(), caption.c_str(), type);
  }
  return question ? button == IDYES : true;
}

}  // namespace

void ShowMessage(const std::string& text, TMsgIcon icon) { ShowBox(text, icon, false); }

bool AskYesNo(const std::string& text) { return ShowBox(text, TMsgIcon::Question, true); }

void SetMessageBoxHook(std::function<bool(const MessageBoxCall&)> hook) {
  Backend().box_hook = std::move(hook);
}

void SetMessageBoxWindowHook(std::function<void(HWND, const MessageBoxCall&)> hook) {
  Backend().box_window_hook = std::move(hook);
}
