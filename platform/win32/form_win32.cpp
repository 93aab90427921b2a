// SPDX-License-Identifier: MIT
// Forms on the Win32 API: dialog-class windows, their window procedure and
// what the message loop lets through to them, modal forms, the layer's
// window classes. Their layout is in form_layout_win32.cpp, the drops in
// drops_win32.cpp, the native side of their controls in
// native_control_win32.cpp.
#include <windows.h>
#include <ole2.h>

#include <algorithm>

#include "application.h"
#include "event_loop.h"
#include "testing.h"
#include "win32.h"

// Creates the form windows, routes their messages and runs forms modally. FormProc ties a window
// to its TForm::Impl on WM_NCCREATE, and from then on Impl::Proc handles its messages, passing
// control notifications to the child concerned. Queued messages reach PreTranslate first, where a
// busy form drops input and where accelerators and dialog keys are handled. Calls into the form's
// own virtual-style hooks, such as CloseQuery and KeyPress, go through Fire. ShowModal runs a
// nested loop that ends when a result is set, the form is hidden or the program quits.
const wchar_t kFormClass[] = L"SoraneForm";
const wchar_t kPanelClass[] = L"SoranePanel";
const wchar_t kHiddenClass[] = L"SoraneHidden";

namespace {

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  TForm::Impl* impl = TForm::Impl::Of(hwnd);
  if (msg == WM_NCCREATE) {
    impl = static_cast<TForm::Impl*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
    impl->hwnd = hwnd;
  }
  // Messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, find no Impl yet and take the
  // default path, as do those sent after the destructor has cleared the user data.
  if (impl && msg != WM_NCCREATE) return impl->Proc(msg, w, l);
  return DefDlgProcW(hwnd, msg, w, l);
}

// Panels hand their children's notifications on as forms do, and draw
// their bevels.
LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  LRESULT result = 0;
  // Notifications of child controls are tried first; what is left goes to the panel's own Filter.
  if (ReflectToChild(msg, w, l, result)) return result;
  if (NativeControl* native = NativeOf(hwnd)) {
    if (native->Filter(msg, w, l, result)) return result;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

}  // namespace

void RegisterClasses() {
  bool& registered = Backend().classes_registered;
  if (registered) return;
  registered = true;
  const auto register_class = [](const wchar_t* name, WNDPROC proc, int extra, HCURSOR cursor) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = proc;
    window_class.cbWndExtra = extra;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = cursor;
    window_class.lpszClassName = name;
    RegisterClassExW(&window_class);
  };
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  register_class(kFormClass, FormProc, DLGWINDOWEXTRA, arrow);  // DefDlgProcW keeps its state there
  register_class(kPanelClass, PanelProc, 0, arrow);
  register_class(kHiddenClass, DefWindowProcW, 0, nullptr);
}

// --- TForm::Impl ---

TForm::Impl::Impl(TForm& owner) : form(owner) {
  RegisterClasses();
  Backend().forms.push_back(this);
  // The return value is not needed: `this` travels as the creation parameter, and FormProc sets
  // `hwnd` from it while this call is still running.
  CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, L"", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                  CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, nullptr, nullptr,
                  GetModuleHandleW(nullptr), this);
  if (!hwnd) throw Exception("ウィンドウを作れません");
  // The dpi can be asked only once the window exists, and must be known before ApplyBorder, which
  // scales the client size by it and replaces the 200 by 100 used at creation.
  dpi = WindowDpi(hwnd);
  if (dpi == 0) dpi = 96;
  SendMessageW(hwnd, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(ProgramIcon(SystemMetricForDpi(SM_CXICON, dpi))));
  ApplyBorder();
}

TForm::Impl::~Impl() {
  *alive = false;
  // Done while the window still exists, as RevokeDragDrop needs its handle.
  if (drop_target) {
    RevokeDragDrop(hwnd);
    drop_target->Release();
  }
  controls.clear();
  while (!owned.empty()) owned.pop_back();  // later ones first: a panel's children before it
  if (accelerators) DestroyAcceleratorTable(accelerators);
  // Cleared before DestroyWindow, so that the messages sent during destruction no longer reach
  // Proc on an object being taken apart.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  DestroyWindow(hwnd);
  if (brush) DeleteObject(brush);
  auto& forms = Backend().forms;
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

TForm::Impl* TForm::Impl::Of(HWND hwnd) {
  if (!hwnd) return nullptr;
  wchar_t name[32];
  // The class is checked before the cast, because the user data of a window of another class need
  // not be an Impl.
  if (!GetClassNameW(hwnd, name, 32) || wcscmp(name, kFormClass) != 0) return nullptr;
  return reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

TForm::Impl* TForm::Impl::Containing(HWND hwnd) {
  // GA_ROOT follows parents but not owners, so a control inside a panel leads to its own form and
  // not to the form that owns it.
  return hwnd ? Of(GetAncestor(hwnd, GA_ROOT)) : nullptr;
}


bool TForm::Impl::FilterBusy(const MSG& msg) {
  const UINT m = msg.message;
  // Tested ahead of the key range below, which would swallow Escape with the other keys. Returning
  // true means the message is dropped; painting, timers and posted work return false and go on.
  if (m == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
    CallKeyPress(TKey::Escape);  // stops the work under way
    return true;
  }
  // Alt+F4 and the system menu still close the form (CloseQuery decides).
  if (m >= WM_KEYFIRST && m <= WM_KEYLAST && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return true;
  if (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) return true;
  return false;
}

bool TForm::Impl::PreTranslate(MSG& msg) {
  // The busy check has to come first, or accelerators and dialog keys would still act during the
  // work. True tells PumpMessage not to dispatch the message.
  if (busy && FilterBusy(msg)) return true;
  if (accelerators && !busy && IsWindowEnabled(hwnd) &&
      TranslateAcceleratorW(hwnd, accelerators, &msg))
    return true;
  // Turns Tab and the arrow keys into focus moves, and Enter and Escape into the IDOK and IDCANCEL
  // commands that Proc handles. It dispatches what it accepts, so the caller must not do so again.
  return IsDialogMessageW(hwnd, &msg);
}

bool TForm::Impl::CallCloseQuery() {
  // The starting value is the answer if Fire returns without the assignment having been made:
  // closing is then allowed, while CallCanDropFiles starts from false and refuses.
  bool may_close = true;
  Fire([&](TObject*) { may_close = form.CloseQuery(); }, &form);
  return may_close;
}

bool TForm::Impl::CallKeyPress(TKey key) {
  bool handled = false;
  Fire([&](TObject*) { handled = form.KeyPress(key); }, &form);
  return handled;
}

bool TForm::Impl::CallCanDropFiles(const std::vector<std::string>& paths) {
  bool take = false;
  Fire([&](TObject*) { take = form.CanDropFiles(paths); }, &form);
  return take;
}

void TForm::Impl::CallDropFiles(const std::vector<std::string>& paths) {
  Fire([&](TObject*) { form.DropFiles(paths); }, &form);
}

LRESULT TForm::Impl::Proc(UINT msg, WPARAM w, LPARAM l) {
  LRESULT result = 0;
  switch (msg) {
    case WM_COMMAND:
      // A nonzero `l` is the handle of the control that notifies; menu items, accelerators and the
      // dialog keys come with zero.
      if (l) {
        if (ReflectToChild(msg, w, l, result)) return result;
        break;
      }
      // IDOK and IDCANCEL are tested before the menu, so a menu item with either id would never
      // reach MenuCommand.
      if (LOWORD(w) == IDOK) {
        CallKeyPress(TKey::Return);  // Enter, where the focus is on no button
        return 0;
      }
      if (LOWORD(w) == IDCANCEL) {
        CallKeyPress(TKey::Escape);
        return 0;
      }
      if (menu && MenuCommand(*menu, LOWORD(w))) return 0;
      break;
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
      if (ReflectToChild(msg, w, l, result)) return result;
      break;
    case DM_GETDEFID:
      return 0;  // Enter elsewhere comes as IDOK, to KeyPress
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(reinterpret_cast<HDC>(w), &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_SETCURSOR:
      // Only over the client area, so the frame keeps its usual cursors.
      if (busy && LOWORD(l) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        return TRUE;
      }
      break;
    case WM_CLOSE:
      if (in_modal) {
        ModalResult() = mrCancel;  // closing a modal form only ends its loop
        return 0;
      }
      if (!CallCloseQuery()) return 0;
      // Closing only hides the window; it is destroyed with its Impl, so the form can be shown
      // again. Passing WM_CLOSE on to DefDlgProcW is avoided by returning here.
      ShowWindow(hwnd, SW_HIDE);
      if (Application && Application->MainForm() == &form) PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      // Only the suggested position is used. Relayout works out the size from the designed client
      // size, so rounding does not add up over several changes of dpi.
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      Relayout(HIWORD(w));
      return 0;
    }
    default: break;
  }
  return DefDlgProcW(hwnd, msg, w, l);
}

HWND ActiveFormWindow() {
  // Null when another program's window is active; the search then falls back to a visible modal
  // form, and after that to the main form.
  HWND active = GetActiveWindow();
  if (TForm::Impl::Of(active) && IsWindowVisible(active)) return active;
  if (Application && Application->MainForm()) {
    HWND main = Application->MainForm()->Native().hwnd;
    // A modal form in front of the main one.
    for (TForm::Impl* form : Backend().forms)
      if (form->in_modal && IsWindowVisible(form->hwnd)) return form->hwnd;
    if (IsWindowVisible(main)) return main;
  }
  return nullptr;
}

// --- TForm ---

TForm::TForm() : impl_(std::make_unique<Impl>(*this)) {}
TForm::~TForm() = default;

void TForm::SetCaption(const std::string& caption) { SetWindowTextW(impl_->hwnd, Wide(caption).c_str()); }

std::string TForm::Caption() const { return WindowText(impl_->hwnd); }

void TForm::SetClientSize(int width, int height) {
  // Kept in designed pixels, unscaled, so that Relayout can scale them afresh for another dpi.
  impl_->client_width = width;
  impl_->client_height = height;
  impl_->ApplySize();
}

void TForm::SetBorderStyle(TBorderStyle style) {
  impl_->border = style;
  impl_->ApplyBorder();
}

void TForm::SetPosition(TPosition position) { impl_->position = position; }

void TForm::SetFormFont(const std::string& name, int height) {
  impl_->font = {name, height, fsNone};
  impl_->ApplyFormFont();
}

void TForm::SetFormColor(TColor color) {
  impl_->color = color;
  if (impl_->brush) DeleteObject(impl_->brush);
  // With no valid color the brush is null, and WM_ERASEBKGND paints the system's face color
  // instead.
  impl_->brush = color.valid ? CreateSolidBrush(Ref(color)) : nullptr;
  InvalidateRect(impl_->hwnd, nullptr, TRUE);
}

TControl* TForm::FocusedControl() const {
  // Climbs from the focused window, since the focus may be on an inner window of a control, such
  // as the edit field of a combo box.
  for (HWND h = GetFocus(); h && h != impl_->hwnd; h = GetParent(h)) {
    NativeControl* native = NativeOf(h);
    if (native && &native->Form() == this) return &native->Control();
  }
  return nullptr;
}

void TForm::Show() { impl_->ShowWindowAs(SW_SHOW); }

void TForm::Hide() { ShowWindow(impl_->hwnd, SW_HIDE); }

bool TForm::Visible() const { return IsWindowVisible(impl_->hwnd); }

void TForm::Activate() {
  if (IsIconic(impl_->hwnd)) ShowWindow(impl_->hwnd, SW_RESTORE);
  SetForegroundWindow(impl_->hwnd);
  SetActiveWindow(impl_->hwnd);
}

void TForm::ShowOver(TForm& owner) {
  // Owned: kept above its owner, and off the taskbar.
  SetWindowLongPtrW(impl_->hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner.impl_->hwnd));
  // Does the first-show work of ShowWindowAs but skips `position`: the form is centered on `owner`
  // at each call.
  if (!impl_->shown_once) {
    impl_->shown_once = true;
    impl_->PrepareFirstShow();
  }
  impl_->Center(owner.impl_->hwnd);
  ShowWindow(impl_->hwnd, SW_SHOW);
  Activate();
  impl_->FocusFirst();
}

int TForm::ShowModal() {
  // A result left from an earlier run would end the loop below before it began.
  modal_result_ = mrNone;
  // Chosen before the other forms are disabled and this one is shown, while the active window is
  // still the one the user came from.
  HWND owner = ActiveFormWindow();
  if (owner == impl_->hwnd) owner = nullptr;
  SetWindowLongPtrW(impl_->hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  // The other forms take no input meanwhile.
  std::vector<HWND> disabled;
  for (Impl* other : Backend().forms)
    if (other != impl_.get() && IsWindowEnabled(other->hwnd) && IsWindowVisible(other->hwnd)) {
      // Only forms enabled until now are recorded. If A opens B and B opens C, C disables and
      // later enables B alone, and A stays disabled until B ends.
      EnableWindow(other->hwnd, FALSE);
      disabled.push_back(other->hwnd);
    }
  impl_->in_modal = true;
  const bool first = !impl_->shown_once;
  impl_->ShowWindowAs(SW_SHOW);
  if (!first) impl_->FocusFirst();
  SetForegroundWindow(impl_->hwnd);
  // If the form is hidden or WM_QUIT arrives with no result set, mrNone is returned.
  while (modal_result_ == mrNone && IsWindowVisible(impl_->hwnd))
    if (!PumpMessage()) break;
  impl_->in_modal = false;
  // Enabled before this one hides, so that the owner is activated again.
  for (HWND hwnd : disabled) EnableWindow(hwnd, TRUE);
  ShowWindow(impl_->hwnd, SW_HIDE);
  if (owner) SetActiveWindow(owner);
  return modal_result_;
}

void TForm::SetModalResult(int result) {
  modal_result_ = result;
  // The loop in ShowModal tests the result only between messages; without this it could sit in
  // GetMessageW until the next one came.
  if (impl_->in_modal) WakeLoop();
}

void TForm::SetBusy(bool busy) {
  impl_->busy = busy;
  if (impl_->menu) MenuSetBusy(*impl_->menu, busy);
  // The cursor shows it at once, without waiting for the mouse to move.
  POINT at;
  GetCursorPos(&at);
  SetCursorPos(at.x, at.y);
}

void TForm::Defer(std::function<void()> task) {
  // The task carries its own copy of `alive`, which the destructor of Impl sets to false, so work
  // still queued when the form goes is skipped.
  RunLater([alive = impl_->alive, task = std::move(task)] {
    if (*alive) task();
  });
}

void TForm::Close() { SendMessageW(impl_->hwnd, WM_CLOSE, 0, 0); }

TRect TForm::FrameBounds() const {
  RECT frame;
  GetWindowRect(impl_->hwnd, &frame);
  return {frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
}

bool TForm::MoveTo(int left, int top) {
  RECT frame;
  GetWindowRect(impl_->hwnd, &frame);
  const RECT target{left, top, left + frame.right - frame.left, top + frame.bottom - frame.top};
  // Only where a monitor that is there now shows the whole frame.
  const HMONITOR monitor = MonitorFromRect(&target, MONITOR_DEFAULTTONULL);
  if (!monitor) return false;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  RECT inside;
  IntersectRect(&inside, &target, &info.rcWork);
  // In a work area 1920 wide, a frame 400 wide fits at left 1500 (right edge 1900) but not at
  // 1600, where the part inside ends at 1920 and not 2000. The form then stays put and false is
  // returned.
  if (!EqualRect(&inside, &target)) return false;
  SetWindowPos(impl_->hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Keeps ShowWindowAs from centering the form on the screen at its first showing.
  impl_->moved = true;
  return true;
}

// --- testing.h ---

HWND HandleOf(TControl* control) {
  NativeControl* native = NativeOf(control);
  return native ? native->Handle() : nullptr;
}

HWND HandleOf(TForm& form) { return form.Native().hwnd; }

std::string WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  // The length asked for beforehand may be larger than the text, so the string is cut to the count
  // really copied, which also drops the terminating null.
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
  return Narrow(text);
}
