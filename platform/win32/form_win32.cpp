// SPDX-License-Identifier: MIT
// Forms on the Win32 API: dialog-class windows laid out in designed pixels
// scaled to each monitor's dpi, and the native side shared by all controls.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>
#include <initguid.h>
#include <oleacc.h>

#include <algorithm>
#include <atomic>

#include "application.h"
#include "event_loop.h"
#include "testing.h"
#include "win32.h"

const wchar_t kFormClass[] = L"SoraneForm";
const wchar_t kPanelClass[] = L"SoranePanel";
const wchar_t kHiddenClass[] = L"SoraneHidden";

namespace {

constexpr wchar_t kControlProp[] = L"Sorane.Control";

std::atomic<int> g_next_control_id{100};
std::atomic<int> g_next_command_id{1000};

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  TForm::Impl* impl = TForm::Impl::Of(hwnd);
  if (msg == WM_NCCREATE) {
    impl = static_cast<TForm::Impl*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
    impl->hwnd = hwnd;
  }
  if (impl && msg != WM_NCCREATE) return impl->Proc(msg, w, l);
  return DefDlgProcW(hwnd, msg, w, l);
}

// Panels hand their children's notifications on as forms do, and draw
// their bevels.
LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  LRESULT result = 0;
  if (ReflectToChild(msg, w, l, result)) return result;
  if (NativeControl* native = NativeOf(hwnd)) {
    if (native->Filter(msg, w, l, result)) return result;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

LRESULT CALLBACK ControlSubclass(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) {
  auto* native = reinterpret_cast<NativeControl*>(data);
  LRESULT result = 0;
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, ControlSubclass, 1);
  } else if (native->Filter(msg, w, l, result)) {
    return result;
  }
  return DefSubclassProc(hwnd, msg, w, l);
}

}  // namespace

int NextControlId() { return g_next_control_id++; }
int NextCommandId() { return g_next_command_id++; }

std::vector<TForm::Impl*>& AllForms() {
  static std::vector<TForm::Impl*> forms;
  return forms;
}

void RegisterClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = FormProc;
  form.cbWndExtra = DLGWINDOWEXTRA;  // DefDlgProcW keeps its state there
  form.hInstance = instance;
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form.lpszClassName = kFormClass;
  RegisterClassExW(&form);
  WNDCLASSEXW panel{};
  panel.cbSize = sizeof panel;
  panel.lpfnWndProc = PanelProc;
  panel.hInstance = instance;
  panel.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  panel.lpszClassName = kPanelClass;
  RegisterClassExW(&panel);
  WNDCLASSEXW hidden{};
  hidden.cbSize = sizeof hidden;
  hidden.lpfnWndProc = DefWindowProcW;
  hidden.hInstance = instance;
  hidden.lpszClassName = kHiddenClass;
  RegisterClassExW(&hidden);
}

HICON ProgramIcon(int size) {
  static std::vector<std::pair<int, HICON>> icons;
  for (const auto& [s, icon] : icons)
    if (s == size) return icon;
  auto icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
  icons.emplace_back(size, icon);
  return icon;
}

HFONT MakeFont(const FontSpec& spec, UINT dpi) {
  // Negative: the character height, as the forms give it.
  return CreateFontW(-Scaled(spec.height, dpi), 0, 0, 0, (spec.style & fsBold) ? FW_BOLD : FW_NORMAL,
                     FALSE, (spec.style & fsUnderline) ? TRUE : FALSE, FALSE, SHIFTJIS_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, Wide(spec.name).c_str());
}

COLORREF Ref(TColor color) { return RGB(color.r, color.g, color.b); }

// --- NativeControl ---

NativeControl::NativeControl(TForm& form, TControl* parent) : form_(form), parent_(parent) {}

NativeControl::~NativeControl() {
  if (hwnd_) {
    RemovePropW(hwnd_, kControlProp);
    DestroyWindow(hwnd_);
  }
  if (hfont_) DeleteObject(hfont_);
  if (brush_) DeleteObject(brush_);
}

void AnnounceName(HWND hwnd, const std::string& name) {
  // Through Windows' annotation service, where it is there (not under wine).
  static IAccPropServices* const services = [] {
    IAccPropServices* found = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IAccPropServices, reinterpret_cast<void**>(&found))))
      return static_cast<IAccPropServices*>(nullptr);
    return found;
  }();
  if (services && hwnd)
    services->SetHwndPropStr(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                             Wide(name).c_str());
}

NativeControl* NativeOf(HWND hwnd) {
  return hwnd ? static_cast<NativeControl*>(GetPropW(hwnd, kControlProp)) : nullptr;
}

NativeControl* NativeOf(TControl* control) { return dynamic_cast<NativeControl*>(control); }

HWND NativeControl::ParentHandle() const {
  if (parent_)
    if (NativeControl* parent = NativeOf(parent_)) return parent->Handle();
  return form_.Native().hwnd;
}

UINT NativeControl::Dpi() const { return form_.Native().dpi; }

void NativeControl::CreateHandle(const wchar_t* window_class, DWORD style, DWORD ex_style,
                                 const wchar_t* text) {
  id_ = NextControlId();
  hwnd_ = CreateWindowExW(ex_style, window_class, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                          ParentHandle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)),
                          GetModuleHandleW(nullptr), nullptr);
  SetPropW(hwnd_, kControlProp, this);
  if (wcscmp(window_class, kPanelClass) != 0) SetWindowSubclass(hwnd_, ControlSubclass, 1, reinterpret_cast<DWORD_PTR>(this));
  form_.Native().controls.push_back(this);
  ApplyFont();
}

void NativeControl::ApplyFont() {
  if (!hwnd_) return;
  const FontSpec& spec = font_.height ? font_ : form_.Native().font;
  HFONT font = MakeFont(spec, Dpi());
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (hfont_) DeleteObject(hfont_);
  hfont_ = font;
}

void NativeControl::Layout() {
  if (!hwnd_) return;
  const UINT dpi = Dpi();
  SetWindowPos(hwnd_, nullptr, Scaled(bounds_.left, dpi), Scaled(bounds_.top, dpi),
               Scaled(bounds_.width, dpi), Scaled(bounds_.height, dpi),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

HBRUSH NativeControl::BackgroundBrush() const {
  if (background_.valid && brush_) return brush_;
  if (parent_)
    if (NativeControl* parent = NativeOf(parent_)) return parent->BackgroundBrush();
  TForm::Impl& form = form_.Native();
  return form.brush ? form.brush : GetSysColorBrush(COLOR_BTNFACE);
}

HBRUSH NativeControl::CtlColor(HDC dc) {
  if (text_color_.valid) SetTextColor(dc, Ref(text_color_));
  if (background_.valid) {
    SetBkColor(dc, Ref(background_));
    return brush_;
  }
  SetBkMode(dc, TRANSPARENT);
  return BackgroundBrush();
}

bool ReflectToChild(UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
  switch (msg) {
    case WM_COMMAND:
      if (l) {
        if (NativeControl* native = NativeOf(reinterpret_cast<HWND>(l))) {
          result = 0;
          return native->Command(HIWORD(w));
        }
      }
      return false;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(l);
      if (NativeControl* native = NativeOf(header->hwndFrom)) return native->Notify(header, result);
      return false;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      if (NativeControl* native = NativeOf(item->hwndItem)) {
        result = TRUE;
        return native->DrawItem(*item);
      }
      return false;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
      if (NativeControl* native = NativeOf(reinterpret_cast<HWND>(l))) {
        if (HBRUSH brush = native->CtlColor(reinterpret_cast<HDC>(w))) {
          result = reinterpret_cast<LRESULT>(brush);
          return true;
        }
      }
      return false;
    default: return false;
  }
}

// --- Drops ---

namespace {

std::vector<std::string> DroppedFiles(IDataObject* data) {
  std::vector<std::string> paths;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (!data || FAILED(data->GetData(&format, &medium))) return paths;
  if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      std::wstring path(length + 1, L'\0');
      DragQueryFileW(drop, i, path.data(), length + 1);
      path.resize(length);
      paths.push_back(LayerPath(path));
    }
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return paths;
}

class DropTarget final : public IDropTarget {
 public:
  explicit DropTarget(TForm::Impl& form) : form_(form) {}
  virtual ~DropTarget() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDropTarget) {
      *out = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    paths_ = DroppedFiles(data);
    take_ = !form_.busy && !paths_.empty() && form_.CallCanDropFiles(paths_);
    *effect = take_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = take_ && !form_.busy ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    paths_.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    const std::vector<std::string> paths = DroppedFiles(data);
    const bool take = !form_.busy && !paths.empty() && form_.CallCanDropFiles(paths);
    *effect = take ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (take) {
      // Handling it may run a conversion with loops of its own: once the
      // drag has ended in the other program.
      TForm* form = &form_.form;
      form->Defer([form, paths] { form->Native().CallDropFiles(paths); });
    }
    return S_OK;
  }

 private:
  TForm::Impl& form_;
  std::atomic<ULONG> references_{1};
  std::vector<std::string> paths_;
  bool take_ = false;
};

}  // namespace

IDropTarget* NewDropTarget(TForm::Impl& form) { return new DropTarget(form); }

// --- TForm::Impl ---

TForm::Impl::Impl(TForm& owner) : form(owner) {
  RegisterClasses();
  AllForms().push_back(this);
  CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, L"", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                  CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, nullptr, nullptr,
                  GetModuleHandleW(nullptr), this);
  if (!hwnd) throw Exception("ウィンドウを作れません");
  dpi = WindowDpi(hwnd);
  if (dpi == 0) dpi = 96;
  SendMessageW(hwnd, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(ProgramIcon(SystemMetricForDpi(SM_CXICON, dpi))));
  ApplyBorder();
}

TForm::Impl::~Impl() {
  *alive = false;
  if (drop_target) {
    RevokeDragDrop(hwnd);
    drop_target->Release();
  }
  controls.clear();
  while (!owned.empty()) owned.pop_back();  // later ones first: a panel's children before it
  if (accelerators) DestroyAcceleratorTable(accelerators);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  DestroyWindow(hwnd);
  if (brush) DeleteObject(brush);
  auto& forms = AllForms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

TForm::Impl* TForm::Impl::Of(HWND hwnd) {
  if (!hwnd) return nullptr;
  wchar_t name[32];
  if (!GetClassNameW(hwnd, name, 32) || wcscmp(name, kFormClass) != 0) return nullptr;
  return reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

TForm::Impl* TForm::Impl::Containing(HWND hwnd) {
  return hwnd ? Of(GetAncestor(hwnd, GA_ROOT)) : nullptr;
}

void TForm::Impl::ApplyBorder() {
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  DWORD ex_style = WS_EX_CONTROLPARENT;
  if (border == TBorderStyle::Single)
    style |= WS_MINIMIZEBOX;
  else
    ex_style |= WS_EX_DLGMODALFRAME;  // no icon in the caption, as dialogs have
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL,
               border == TBorderStyle::Single
                   ? reinterpret_cast<LPARAM>(ProgramIcon(SystemMetricForDpi(SM_CXSMICON, dpi)))
                   : 0);
  const bool visible = IsWindowVisible(hwnd);
  SetWindowLongPtrW(hwnd, GWL_STYLE, style | (visible ? WS_VISIBLE : 0));
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, ex_style);
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  ApplySize();
}

void TForm::Impl::ApplySize() {
  const int width = Scaled(client_width, dpi), height = Scaled(client_height, dpi);
  RECT frame{0, 0, width, height};
  AdjustFrameForDpi(frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)),
                    GetMenu(hwnd) != nullptr,
                    static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
  SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A menu bar that wraps onto a second line takes from the client area.
  RECT client;
  GetClientRect(hwnd, &client);
  const int short_by = height - (client.bottom - client.top);
  if (short_by != 0)
    SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + short_by,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Impl::ApplyFormFont() {
  for (NativeControl* control : controls) {
    control->ApplyFont();
    control->Layout();
  }
}

void TForm::Impl::PrepareFirstShow() {
  // The dialog manager goes through the controls in their z-order: the tab
  // order, each label right before the control its access key leads to.
  HWND after = HWND_TOP;
  const auto place = [&](HWND child) {
    SetWindowPos(child, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = child;
  };
  for (const auto& [order, control] : TabOrder()) {
    NativeControl* native = NativeOf(control);
    if (!native || !native->Handle()) continue;
    if (native->label_for) {
      NativeControl* label = NativeOf(native->label_for);
      if (label && GetParent(label->Handle()) == GetParent(native->Handle())) place(label->Handle());
    }
    SetWindowLongPtrW(native->Handle(), GWL_STYLE,
                      GetWindowLongPtrW(native->Handle(), GWL_STYLE) | WS_TABSTOP);
    if (GetParent(native->Handle()) == hwnd) place(native->Handle());
  }
  for (NativeControl* control : controls) control->FormShown();
}

void TForm::Impl::Center(HWND on) {
  RECT frame, area;
  GetWindowRect(hwnd, &frame);
  if (on && IsWindowVisible(on) && !IsIconic(on)) {
    GetWindowRect(on, &area);
  } else {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(on ? on : hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    area = monitor.rcWork;
  }
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  int left = area.left + (area.right - area.left - width) / 2;
  int top = area.top + (area.bottom - area.top - height) / 2;
  // Kept on its monitor's work area.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST), &monitor);
  left = std::max<int>(monitor.rcWork.left, std::min<int>(left, monitor.rcWork.right - width));
  top = std::max<int>(monitor.rcWork.top, std::min<int>(top, monitor.rcWork.bottom - height));
  SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Impl::FocusFirst() {
  TControl* first = ActiveControl();
  if (!first && !TabOrder().empty()) first = TabOrder().begin()->second;
  if (NativeControl* native = NativeOf(first))
    SendMessageW(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(native->Handle()), TRUE);
}

void TForm::Impl::ShowWindowAs(int show_command) {
  const bool first = !shown_once;
  if (first) {
    shown_once = true;
    PrepareFirstShow();
    if (position == TPosition::ScreenCenter && !moved) Center(nullptr);
    if (position == TPosition::MainFormCenter && Application && Application->MainForm() &&
        &Application->MainForm()->Native() != this)
      Center(Application->MainForm()->Native().hwnd);
  }
  ShowWindow(hwnd, show_command);
  UpdateWindow(hwnd);
  if (first) FocusFirst();
}

void TForm::Impl::Relayout(UINT new_dpi) {
  dpi = new_dpi;
  ApplySize();
  ApplyFormFont();
  if (menu) DrawMenuBar(hwnd);
}

bool TForm::Impl::FilterBusy(const MSG& msg) {
  const UINT m = msg.message;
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
  if (busy && FilterBusy(msg)) return true;
  if (accelerators && !busy && IsWindowEnabled(hwnd) &&
      TranslateAcceleratorW(hwnd, accelerators, &msg))
    return true;
  return IsDialogMessageW(hwnd, &msg);
}

bool TForm::Impl::CallCloseQuery() {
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
      if (l) {
        if (ReflectToChild(msg, w, l, result)) return result;
        break;
      }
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
      ShowWindow(hwnd, SW_HIDE);
      if (Application && Application->MainForm() == &form) PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(l);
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
  HWND active = GetActiveWindow();
  if (TForm::Impl::Of(active) && IsWindowVisible(active)) return active;
  if (Application && Application->MainForm()) {
    HWND main = Application->MainForm()->Native().hwnd;
    // A modal form in front of the main one.
    for (TForm::Impl* form : AllForms())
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
  impl_->brush = color.valid ? CreateSolidBrush(Ref(color)) : nullptr;
  InvalidateRect(impl_->hwnd, nullptr, TRUE);
}

TControl* TForm::FocusedControl() const {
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
  modal_result_ = mrNone;
  HWND owner = ActiveFormWindow();
  if (owner == impl_->hwnd) owner = nullptr;
  SetWindowLongPtrW(impl_->hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  // The other forms take no input meanwhile.
  std::vector<HWND> disabled;
  for (Impl* other : AllForms())
    if (other != impl_.get() && IsWindowEnabled(other->hwnd) && IsWindowVisible(other->hwnd)) {
      EnableWindow(other->hwnd, FALSE);
      disabled.push_back(other->hwnd);
    }
  impl_->in_modal = true;
  const bool first = !impl_->shown_once;
  impl_->ShowWindowAs(SW_SHOW);
  if (!first) impl_->FocusFirst();
  SetForegroundWindow(impl_->hwnd);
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

void TForm::SetAcceptFiles(bool on) {
  if (on && !impl_->drop_target) {
    impl_->drop_target = NewDropTarget(*impl_);
    if (FAILED(RegisterDragDrop(impl_->hwnd, impl_->drop_target))) {
      impl_->drop_target->Release();
      impl_->drop_target = nullptr;
    }
  } else if (!on && impl_->drop_target) {
    RevokeDragDrop(impl_->hwnd);
    impl_->drop_target->Release();
    impl_->drop_target = nullptr;
  }
}

void TForm::Defer(std::function<void()> task) {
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
  if (!EqualRect(&inside, &target)) return false;
  SetWindowPos(impl_->hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  impl_->moved = true;
  return true;
}

// --- testing.h ---

HWND HandleOf(TControl* control) {
  NativeControl* native = NativeOf(control);
  return native ? native->Handle() : nullptr;
}

HWND HandleOf(TForm& form) { return form.Native().hwnd; }

IDropTarget* DropTargetOf(TForm& form) { return form.Native().drop_target; }

std::string WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
  return Utf8(text);
}
