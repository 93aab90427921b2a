// SPDX-License-Identifier: MIT
// The application object on the Win32 API: the screen's scale, OLE for
// drops, the common controls, the command line as UTF-8. The boxes, loops,
// settings and the shell are in files of their own, named for their
// headers; SetDesktopFileName does nothing here.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include "application.h"
#include "win32.h"

// Runs the message loop and, beside it, the message boxes, registry settings and shell calls.
// Posted tasks and timers arrive as messages at one hidden window, whose HiddenProc looks up the
// work in g_tasks or g_timers, so they run while some loop pumps messages. Loops nest by calling
// the same two pump functions, which post a WM_QUIT they meet again so that the outer loops end
// too. The TApplication has to exist before a timer starts, since it creates the hidden window.
// Boxes and shell calls first ask for a hook that answers in their place.
TApplication* Application = nullptr;

Win32Data& Backend() {
  static Win32Data data;
  return data;
}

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
  OpenHiddenWindow();
  Application = this;
}

TApplication::~TApplication() {
  while (!forms_.empty()) forms_.pop_back();  // later forms first
  CloseHiddenWindow();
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
  for (int i = 1; i < count; ++i) arguments.push_back(Narrow(argv[i]));
  LocalFree(argv);
  return arguments;
}

// A result as long as the buffer means the path was cut off, so the buffer doubles, from 260 to
// 520 and on, until the path fits. Empty on failure.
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
  // This is the WM_QUIT that PumpMessage posted again before it returned false.
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}
