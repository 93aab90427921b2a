// SPDX-License-Identifier: MIT
#pragma once

// The layer's API (the headers of platform/) on the plain Win32 API, and
// what its files share: text conversion, scaling, fonts, the native side of
// every control, the form's window, the message loop and the backend's
// state. Not here: names read as Shift_JIS (Windows' names are Unicode),
// a desktop file name (the taskbar groups by the program file), and Qt's
// tests' hooks (testing.h has the Windows tests' own).

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controls.h"
#include "form.h"
#include "win32/wide_text.h"

using sorane::Narrow;
using sorane::Wide;
// A native (UTF-8) path for the wide calls: backslashes, "\\?\" in front
// when it is too long for the plain ones.
std::wstring WidePath(const std::string& path);
// A name as typed into a field over `given`, the text the program put
// there: on a Japanese keyboard the separator is the yen key, and "¥"
// (U+00A5, which the Japanese code page writes as 0x5C) typed into a name
// is the separator, as it is to programs of that code page; a part of
// `given` left whole keeps its own "¥".
std::string TypedName(const std::string& typed, const std::string& given);
// A path from the system, without "\\?\\", "\\" between its parts.
std::string LayerPath(const std::wstring& path);

// Designed pixels (96 dpi) to the device's, and back (rounded up, so that
// what fits still fits).
inline int Scaled(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), 96); }
inline int Unscaled(int pixels, UINT dpi) {
  return static_cast<int>((static_cast<long long>(pixels) * 96 + dpi - 1) / dpi);
}

// The scale, through the per-monitor calls where Windows has them and the
// system's one scale where it does not (dpi_win32.cpp).
void BecomeDpiAware();
UINT WindowDpi(HWND hwnd);
int SystemMetricForDpi(int index, UINT dpi);
void AdjustFrameForDpi(RECT& rect, DWORD style, bool menu, DWORD ex_style, UINT dpi);

struct FontSpec {
  std::string name;
  int height = 0;  // character height in designed pixels; 0: none given
  unsigned style = fsNone;
};
// A font at a device's dpi; the caller owns it.
HFONT MakeFont(const FontSpec& spec, UINT dpi);

COLORREF Ref(TColor color);

// The message windows post their notifications to their parent with; the
// parent hands them back to the control they came from.
class NativeControl {
 public:
  NativeControl(TForm& form, TControl* parent);
  virtual ~NativeControl();
  NativeControl(const NativeControl&) = delete;
  NativeControl& operator=(const NativeControl&) = delete;

  virtual TControl& Control() = 0;
  HWND Handle() const { return hwnd_; }
  TForm& Form() const { return form_; }
  HWND ParentHandle() const;
  UINT Dpi() const;

  // Notifications and requests from the control to its parent.
  virtual bool Command(WORD /*code*/) { return false; }
  virtual bool Notify(NMHDR* /*header*/, LRESULT& /*result*/) { return false; }
  virtual bool DrawItem(const DRAWITEMSTRUCT& /*item*/) { return false; }
  // Text colour and background; null for the system's own.
  virtual HBRUSH CtlColor(HDC dc);
  // Messages to the control itself, before its own window procedure.
  virtual bool Filter(UINT /*msg*/, WPARAM /*w*/, LPARAM /*l*/, LRESULT& /*result*/) {
    return false;
  }
  // Placed and drawn anew at the form's dpi.
  virtual void Layout();
  // The form is being shown for the first time.
  virtual void FormShown() {}

  // The label whose access key leads here comes right before it.
  TControl* label_for = nullptr;

 protected:
  // Makes the window; the control's messages then reach Filter.
  void CreateHandle(const wchar_t* window_class, DWORD style, DWORD ex_style,
                    const wchar_t* text = L"");
  void ApplyFont();
  // The brush behind the control: its own colour, else its parent's.
  HBRUSH BackgroundBrush() const;

  TForm& form_;
  TControl* parent_;
  HWND hwnd_ = nullptr;
  int id_ = 0;
  TRect bounds_;  // designed pixels
  FontSpec font_;
  TColor text_color_;
  TColor background_;
  HBRUSH brush_ = nullptr;
  HFONT hfont_ = nullptr;
  TCursor cursor_ = TCursor::Default;
  std::string hint_;
  std::string accessible_name_;

  friend class TForm;
  template <class Base>
  friend class WinControl;
};

// What screen readers call the window (Active Accessibility's name).
void AnnounceName(HWND hwnd, const std::string& name);

NativeControl* NativeOf(HWND hwnd);
NativeControl* NativeOf(TControl* control);

// TControl's part, the same for every kind.
template <class Base>
class WinControl : public Base, public NativeControl {
 public:
  WinControl(TForm& form, TControl* parent) : NativeControl(form, parent) {}
  TControl& Control() override { return *this; }

  void SetBounds(int left, int top, int width, int height) override {
    bounds_ = {left, top, width, height};
    Layout();
  }
  TRect Bounds() const override { return bounds_; }
  void SetFont(const std::string& name, int height, unsigned style, TColor color) override {
    font_ = {name, height, style};
    text_color_ = color;
    ApplyFont();
    Layout();
  }
  void SetColor(TColor background) override;
  void SetCursor(TCursor cursor) override { cursor_ = cursor; }
  void SetFocus() override;
  bool Focused() const override;
  void SetEnabled(bool on) override { EnableWindow(hwnd_, on); }
  bool Enabled() const override { return IsWindowEnabled(hwnd_); }
  void SetHint(const std::string& text) override;
  void SetAccessibleName(const std::string& name) override {
    accessible_name_ = name;
    AnnounceName(hwnd_, name);
  }
};

// Control ids start above IDOK and IDCANCEL, which the dialog manager sends
// for Enter and Esc; menu commands have ids of their own.
int NextControlId();
int NextCommandId();

// The window classes of the layer.
extern const wchar_t kFormClass[];
extern const wchar_t kPanelClass[];
extern const wchar_t kHiddenClass[];
void RegisterClasses();

// Hands a notification from a child back to the control it came from.
bool ReflectToChild(UINT msg, WPARAM w, LPARAM l, LRESULT& result);

// The window's icon, from the program's resources, at a size in device
// pixels; shared, never destroyed.
HICON ProgramIcon(int size);

class TMainMenu;
class WinMainMenu;

// A form's window: a dialog-class window (DefDlgProcW), so that Tab, the
// access keys, Enter and Esc work as in any Windows dialog.
class TForm::Impl {
 public:
  explicit Impl(TForm& form);
  ~Impl();

  TForm& form;
  HWND hwnd = nullptr;
  UINT dpi = 96;
  std::vector<std::unique_ptr<TObject>> owned;  // controls and menus
  std::vector<NativeControl*> controls;
  WinMainMenu* menu = nullptr;
  FontSpec font{"ＭＳ Ｐゴシック", 12, fsNone};
  TColor color;
  HBRUSH brush = nullptr;
  int client_width = 200, client_height = 100;
  TBorderStyle border = TBorderStyle::Single;
  TPosition position = TPosition::Default;
  bool shown_once = false;
  bool moved = false;  // placed by MoveTo: not centred again
  bool in_modal = false;
  bool busy = false;
  bool accept_files = false;
  HACCEL accelerators = nullptr;
  HWND tooltip = nullptr;
  IDropTarget* drop_target = nullptr;
  // Cleared when the form goes, for the calls put off until later.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  static Impl* Of(HWND hwnd);
  // The form that `hwnd` is, or is in.
  static Impl* Containing(HWND hwnd);

  void ApplyBorder();
  void ApplySize();
  void ApplyFormFont();
  // Tab order and the labels' places before their controls; first focus.
  void PrepareFirstShow();
  void ShowWindowAs(int show_command);
  void Center(HWND on);
  void FocusFirst();
  void RebuildAccelerators();
  void Relayout(UINT new_dpi);
  // What the busy form lets through; true when the message was taken here.
  bool FilterBusy(const MSG& msg);
  // The message loop's share: accelerators, busy filter and dialog keys.
  bool PreTranslate(MSG& msg);
  LRESULT Proc(UINT msg, WPARAM w, LPARAM l);

  // TForm's protected hooks, for the layer's own parts.
  bool CallCloseQuery();
  bool CallKeyPress(TKey key);
  bool CallCanDropFiles(const std::vector<std::string>& paths);
  void CallDropFiles(const std::vector<std::string>& paths);
  std::map<int, TControl*>& TabOrder() { return form.tab_order_; }
  TControl* ActiveControl() const { return form.active_control_; }
  TButton* DefaultButton() const { return form.default_button_; }
  int& ModalResult() { return form.modal_result_; }
};

// Gives a new control to its form, which owns it from then on.
template <class T>
T* Own(TForm& form, std::unique_ptr<T> control) {
  T* raw = control.get();
  form.Native().owned.push_back(std::move(control));
  return raw;
}

// Makes a control of the kind T in the form (in `parent`, or the form's
// client area), owned by the form.
template <class T>
T* OwnNew(TForm& form, TControl* parent) {
  return Own(form, std::make_unique<T>(form, parent));
}

class TTimer;
struct MessageBoxCall;

// All the backend keeps between calls, in one place; one for the process.
struct Win32Data {
  // event_loop_win32.cpp. RunLater's work comes from any thread.
  HWND hidden = nullptr;
  std::mutex tasks_mutex;
  std::deque<std::function<void()>> tasks;
  struct Timer {
    TTimer* timer;
    bool repeat;
  };
  std::map<UINT_PTR, Timer> timers;
  UINT_PTR next_timer = 1;

  // form_win32.cpp: every form, for disabling them around a modal one.
  std::vector<TForm::Impl*> forms;
  bool classes_registered = false;
  std::atomic<int> next_control_id{100};
  std::atomic<int> next_command_id{1000};

  // What the tests put in the user's and the shell's place (testing.h).
  std::function<bool(const MessageBoxCall&)> box_hook;
  std::function<void(HWND, const MessageBoxCall&)> box_window_hook;
  std::function<bool(const std::string&)> url_hook;
};
Win32Data& Backend();

// The message loop of the layer: one message through accelerators, the
// busy filter and the dialog manager. False on WM_QUIT, which is posted
// again for the loops outside.
bool PumpMessage();
// The same without the user's input, which waits in the queue.
bool PumpMessageButInput();
// Wakes the thread's loop, from any thread.
void WakeLoop();
// The message-only window that runs RunLater's work and the timers, and
// wakes the loops: made with the application, and gone with it, its work
// left undone.
void OpenHiddenWindow();
void CloseHiddenWindow();

// The form whose window a box or a modal form is about.
HWND ActiveFormWindow();

// Registering the files under the cursor for a form.
IDropTarget* NewDropTarget(TForm::Impl& form);

// A menu command (or its shortcut) chosen in the form; false when the id
// is none of the menu's.
bool MenuCommand(WinMainMenu& menu, int id);
// The menu bar greyed while its form is busy.
void MenuSetBusy(WinMainMenu& menu, bool busy);

// --- WinControl's members ---

template <class Base>
void WinControl<Base>::SetColor(TColor background) {
  background_ = background;
  if (brush_) DeleteObject(brush_);
  brush_ = background.valid ? CreateSolidBrush(Ref(background)) : nullptr;
  InvalidateRect(hwnd_, nullptr, TRUE);
}

template <class Base>
void WinControl<Base>::SetFocus() {
  // Through the dialog manager: the default button follows, an edit field
  // has its text selected, as with Tab.
  HWND form = form_.Native().hwnd;
  if (IsWindowVisible(form))
    SendMessageW(form, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hwnd_), TRUE);
  else
    ::SetFocus(hwnd_);
}

template <class Base>
bool WinControl<Base>::Focused() const {
  HWND focus = GetFocus();
  return focus && (focus == hwnd_ || IsChild(hwnd_, focus));
}

template <class Base>
void WinControl<Base>::SetHint(const std::string& text) {
  hint_ = text;
  TForm::Impl& form = form_.Native();
  if (!form.tooltip)
    form.tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                   form.hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
  std::wstring wide = Wide(text);
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = form.hwnd;
  tool.uId = reinterpret_cast<UINT_PTR>(hwnd_);
  tool.lpszText = wide.data();
  SendMessageW(form.tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  if (!text.empty()) SendMessageW(form.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}
