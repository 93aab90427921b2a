// SPDX-License-Identifier: MIT
// The application object, the message loop, message boxes, timers,
// settings and the shell, on the Win32 API.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "application.h"
#include "event_loop.h"
#include "line_breaks.h"
#include "settings.h"
#include "shell.h"
#include "testing.h"
#include "win32.h"

TApplication* Application = nullptr;

namespace {

constexpr UINT kRunLater = WM_APP + 1;

HWND g_hidden = nullptr;  // message-only: RunLater, timers, waking loops
DWORD g_thread = 0;
std::mutex g_tasks_mutex;
std::deque<std::function<void()>> g_tasks;
struct TimerEntry {
  TTimer* timer;
  bool repeat;
};
std::map<UINT_PTR, TimerEntry> g_timers;
UINT_PTR g_next_timer = 1;

std::function<bool(const MessageBoxCall&)> g_box_hook;
std::function<void(HWND, const MessageBoxCall&)> g_box_window_hook;
std::function<bool(const std::string&)> g_url_hook;

void RunTasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(g_tasks_mutex);
      if (g_tasks.empty()) return;
      task = std::move(g_tasks.front());
      g_tasks.pop_front();
    }
    Fire([&](TObject*) { task(); }, nullptr);
  }
}

LRESULT CALLBACK HiddenProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == kRunLater) {
    RunTasks();
    return 0;
  }
  if (msg == WM_TIMER) {
    const auto timer = g_timers.find(w);
    if (timer != g_timers.end()) {
      TTimer* owner = timer->second.timer;
      if (!timer->second.repeat) owner->Stop();
      Fire(owner->OnTimer, owner);
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

}  // namespace

// --- TTimer ---

class TTimer::Impl {
 public:
  UINT_PTR id = 0;
};

TTimer::TTimer() : impl_(std::make_unique<Impl>()) {}
TTimer::~TTimer() { Stop(); }

void TTimer::Start(int interval_ms, bool repeat) {
  Stop();
  impl_->id = g_next_timer++;
  g_timers[impl_->id] = {this, repeat};
  SetTimer(g_hidden, impl_->id, static_cast<UINT>(interval_ms < 1 ? 1 : interval_ms), nullptr);
}

void TTimer::Stop() {
  if (!impl_->id) return;
  KillTimer(g_hidden, impl_->id);
  g_timers.erase(impl_->id);
  impl_->id = 0;
}

// --- RunLater, TEventLoop ---

void RunLater(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(g_tasks_mutex);
    g_tasks.push_back(std::move(task));
  }
  if (g_hidden) PostMessageW(g_hidden, kRunLater, 0, 0);
}

void WakeLoop() {
  if (g_hidden) PostMessageW(g_hidden, WM_NULL, 0, 0);
}

class TEventLoop::Impl {
 public:
  std::atomic<bool> quit{false};
};

TEventLoop::TEventLoop() : impl_(std::make_unique<Impl>()) {}
TEventLoop::~TEventLoop() = default;

void TEventLoop::Run(bool user_input) {
  while (!impl_->quit.exchange(false))
    if (!(user_input ? PumpMessage() : PumpMessageButInput())) break;
}

void TEventLoop::Quit() {
  impl_->quit = true;
  WakeLoop();
}

bool PumpMessage() {
  MSG msg;
  if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
    PostQuitMessage(static_cast<int>(msg.wParam));  // for the loops outside
    return false;
  }
  TForm::Impl* form = TForm::Impl::Containing(msg.hwnd);
  if (form && form->PreTranslate(msg)) return true;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

bool PumpMessageButInput() {
  // Clicks and keys stay queued for later; painting, timers, posted work
  // and messages sent by other threads are handled.
  MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE,
                              QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_SENDMESSAGE | QS_HOTKEY,
                              MWMO_INPUTAVAILABLE);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE | PM_QS_PAINT | PM_QS_SENDMESSAGE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

// --- TApplication ---

class TApplication::Impl {
 public:
  ULONG_PTR unused = 0;
};

TApplication::TApplication(int&, char**) : impl_(std::make_unique<Impl>()) {
  // Also where no manifest says so (a test program): each monitor's own dpi.
  BecomeDpiAware();
  OleInitialize(nullptr);  // drag and drop
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS | ICC_USEREX_CLASSES;
  InitCommonControlsEx(&controls);
  RegisterClasses();
  g_thread = GetCurrentThreadId();
  g_hidden = CreateWindowExW(0, kHiddenClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(g_hidden, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HiddenProc));
  Application = this;
}

TApplication::~TApplication() {
  while (!forms_.empty()) forms_.pop_back();  // later forms first
  {
    std::lock_guard<std::mutex> lock(g_tasks_mutex);
    g_tasks.clear();
  }
  if (g_hidden) DestroyWindow(g_hidden);
  g_hidden = nullptr;
  OleUninitialize();
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  // Forms take the program's icon as they are made (ProgramIcon).
}

std::vector<std::string> TApplication::Arguments() const {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8(argv[i]));
  LocalFree(argv);
  return arguments;
}

std::string TApplication::ExeName() const {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return LayerPath(path);
    }
    path.resize(path.size() * 2);
  }
}

// The taskbar groups by the program file on Windows; an id of its own
// would part the window from its Start-menu shortcut.
void TApplication::SetDesktopFileName(const std::string&) {}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
  if (!main_form_) main_form_ = form.get();
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  if (!main_form_) return;
  // As the program was started: maximised or minimised from a shortcut.
  main_form_->Native().ShowWindowAs(SW_SHOWDEFAULT);
  while (PumpMessage()) {
  }
  // Taken: a second Run would end at once otherwise.
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

// --- Message boxes ---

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
  if (g_box_window_hook) g_box_window_hook(hwnd, state->call);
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
  if (g_box_hook) return g_box_hook(state.call);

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

void TApplication::ShowException(const std::exception& e) {
  ShowBox(ExceptionText(e.what()), TMsgIcon::Error, false);
}

void ShowMessage(const std::string& text, TMsgIcon icon) { ShowBox(text, icon, false); }

bool AskYesNo(const std::string& text) { return ShowBox(text, TMsgIcon::Question, true); }

void SetMessageBoxHook(std::function<bool(const MessageBoxCall&)> hook) {
  g_box_hook = std::move(hook);
}

void SetMessageBoxWindowHook(std::function<void(HWND, const MessageBoxCall&)> hook) {
  g_box_window_hook = std::move(hook);
}

// --- Shell ---

bool OpenUrl(const std::string& url) {
  if (g_url_hook) return g_url_hook(url);
  HWND owner = Application && Application->MainForm() ? Application->MainForm()->Native().hwnd
                                                      : nullptr;
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(owner, nullptr, Wide(url).c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED));
  return result > 32;
}

bool OpenDocument(const std::string& path) {
  if (g_url_hook) return g_url_hook(path);
  HWND owner = Application && Application->MainForm() ? Application->MainForm()->Native().hwnd
                                                      : nullptr;
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(owner, nullptr, WidePath(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

void SetOpenUrlHook(std::function<bool(const std::string&)> hook) { g_url_hook = std::move(hook); }

// --- Settings: HKCU\Software\Sorane\<section>, value <name>; for the
// portable copy, sorane.ini beside sorane.exe, [<section>] <name>= ---

namespace {

constexpr wchar_t kSettingsRoot[] = L"Software\\Sorane";

// The portable zip ships a sorane.ini (UTF-16, so that the profile calls
// keep any name); the installer does not. Where it is and can be written,
// the settings are kept there, and leave with the folder; elsewhere (an
// installed copy, or a zip unpacked where it cannot write) in the registry.
const std::wstring& PortableIni() {
  static const std::wstring ini = [] {
    std::wstring exe(32768, L'\0');
    exe.resize(GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
    const std::size_t slash = exe.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::wstring();
    std::wstring path = exe.substr(0, slash + 1) + L"sorane.ini";
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::wstring();
    CloseHandle(file);
    return path;
  }();
  return ini;
}

// A value of the ini, or false where it has none.
bool ReadIni(const std::string& key, std::wstring& out) {
  const std::size_t slash = key.rfind('/');
  const std::wstring section = Wide(slash == std::string::npos ? "" : key.substr(0, slash));
  const std::wstring name = Wide(key.substr(slash == std::string::npos ? 0 : slash + 1));
  constexpr wchar_t kMissing[] = L"\x01";  // no value of the program's is this
  std::wstring text(1024, L'\0');
  for (;;) {
    const DWORD n = GetPrivateProfileStringW(section.c_str(), name.c_str(), kMissing, text.data(),
                                             static_cast<DWORD>(text.size()),
                                             PortableIni().c_str());
    if (n + 2 < text.size()) {
      text.resize(n);
      break;
    }
    text.resize(text.size() * 2);
  }
  if (text == kMissing) return false;
  out = text;
  return true;
}

void WriteIni(const std::string& key, const std::wstring& value) {
  const std::size_t slash = key.rfind('/');
  const std::wstring section = Wide(slash == std::string::npos ? "" : key.substr(0, slash));
  const std::wstring name = Wide(key.substr(slash == std::string::npos ? 0 : slash + 1));
  WritePrivateProfileStringW(section.c_str(), name.c_str(), value.c_str(), PortableIni().c_str());
}

bool ReadIniDword(const std::string& key, DWORD& out) {
  std::wstring text;
  if (!ReadIni(key, text) || text.empty()) return false;
  wchar_t* end = nullptr;
  const long value = wcstol(text.c_str(), &end, 10);
  if (*end != L'\0') return false;
  out = static_cast<DWORD>(value);
  return true;
}

void SplitKey(const std::string& key, std::wstring& subkey, std::wstring& value) {
  const std::size_t slash = key.rfind('/');
  subkey = kSettingsRoot;
  if (slash != std::string::npos) {
    std::string section = key.substr(0, slash);
    for (char& c : section)
      if (c == '/') c = '\\';
    subkey += L"\\" + Wide(section);
    value = Wide(key.substr(slash + 1));
  } else {
    value = Wide(key);
  }
}

bool ReadDword(const std::string& key, DWORD& out) {
  if (!PortableIni().empty()) return ReadIniDword(key, out);
  std::wstring subkey, value;
  SplitKey(key, subkey, value);
  DWORD size = sizeof out;
  return RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), value.c_str(), RRF_RT_REG_DWORD, nullptr,
                      &out, &size) == ERROR_SUCCESS;
}

void WriteValue(const std::string& key, DWORD type, const void* data, DWORD size) {
  std::wstring subkey, value;
  SplitKey(key, subkey, value);
  HKEY hkey;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &hkey, nullptr) != ERROR_SUCCESS)
    return;  // nothing remembered, as with a read-only settings file
  RegSetValueExW(hkey, value.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(hkey);
}

}  // namespace

bool TSettings::ReadBool(const std::string& key, bool fallback) {
  DWORD value;
  return ReadDword(key, value) ? value != 0 : fallback;
}

int TSettings::ReadInteger(const std::string& key, int fallback) {
  DWORD value;
  return ReadDword(key, value) ? static_cast<int>(value) : fallback;
}

std::string TSettings::ReadString(const std::string& key, const std::string& fallback) {
  if (!PortableIni().empty()) {
    std::wstring text;
    return ReadIni(key, text) ? Utf8(text) : fallback;
  }
  std::wstring subkey, value;
  SplitKey(key, subkey, value);
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr,
                   nullptr, &size) != ERROR_SUCCESS)
    return fallback;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr,
                   text.data(), &size) != ERROR_SUCCESS)
    return fallback;
  text.resize(wcsnlen(text.c_str(), text.size()));
  return Utf8(text);
}

void TSettings::WriteBool(const std::string& key, bool value) { WriteInteger(key, value ? 1 : 0); }

void TSettings::WriteInteger(const std::string& key, int value) {
  if (!PortableIni().empty()) return WriteIni(key, std::to_wstring(value));
  const DWORD data = static_cast<DWORD>(value);
  WriteValue(key, REG_DWORD, &data, sizeof data);
}

void TSettings::WriteString(const std::string& key, const std::string& value) {
  if (!PortableIni().empty()) return WriteIni(key, Wide(value));
  const std::wstring data = Wide(value);
  WriteValue(key, REG_SZ, data.c_str(), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}
