// SPDX-License-Identifier: MIT
// The native side that every control of the Win32 layer shares: its
// window, subclassed so that its messages reach the control, its font and
// colours, its name for screen readers, the notifications its parent hands
// back to it; and the program's icon. The kinds of control are in
// controls_win32.cpp and the file controls' files.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <initguid.h>
#include <oleacc.h>

#include <utility>
#include <vector>

#include "win32.h"

namespace {

// Ties a window to its control: CreateHandle stores the control's pointer under this property, and
// NativeOf reads it back when a parent gets a notification that names only the child's HWND.
constexpr wchar_t kControlProp[] = L"Sorane.Control";

// Runs ahead of the window's own procedure. When Filter returns true, the value it left in result
// is the answer and the default handling is skipped; otherwise the message goes on unchanged.
LRESULT CALLBACK ControlSubclass(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) {
  auto* native = reinterpret_cast<NativeControl*>(data);
  LRESULT result = 0;
  if (msg == WM_NCDESTROY) {
    // The last message a window gets. The procedure and the id 1 must match those given to
    // SetWindowSubclass, or nothing is removed.
    RemoveWindowSubclass(hwnd, ControlSubclass, 1);
  } else if (native->Filter(msg, w, l, result)) {
    return result;
  }
  return DefSubclassProc(hwnd, msg, w, l);
}

}  // namespace

int NextControlId() { return Backend().next_control_id++; }
int NextCommandId() { return Backend().next_command_id++; }

HICON ProgramIcon(int size) {
  // One icon for each size asked for, kept until the program ends, so callers must not destroy
  // what they get. A failed load is kept too, as null, and not tried again.
  static std::vector<std::pair<int, HICON>> icons;
  for (const auto& [s, icon] : icons)
    if (s == size) return icon;
  auto icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
  icons.emplace_back(size, icon);
  return icon;
}

// The caller owns the font and must delete it.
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
  // After the window is gone, since it draws with this font until then.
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

// The nearest native parent's window, or the form's when there is no parent or it has no native
// side. It must exist before CreateHandle runs, as a WS_CHILD window cannot be made without one.
HWND NativeControl::ParentHandle() const {
  if (parent_)
    if (NativeControl* parent = NativeOf(parent_)) return parent->Handle();
  return form_.Native().hwnd;
}

UINT NativeControl::Dpi() const { return form_.Native().dpi; }

void NativeControl::CreateHandle(const wchar_t* window_class, DWORD style, DWORD ex_style,
                                 const wchar_t* text) {
  id_ = NextControlId();
  // Created at zero size; Layout gives it its place.
  hwnd_ = CreateWindowExW(ex_style, window_class, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                          ParentHandle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)),
                          GetModuleHandleW(nullptr), nullptr);
  // Only from here can NativeOf find the control; messages sent during CreateWindowExW reach
  // neither it nor Filter.
  SetPropW(hwnd_, kControlProp, this);
  if (wcscmp(window_class, kPanelClass) != 0) SetWindowSubclass(hwnd_, ControlSubclass, 1, reinterpret_cast<DWORD_PTR>(this));
  form_.Native().controls.push_back(this);
  ApplyFont();
}

void NativeControl::ApplyFont() {
  if (!hwnd_) return;
  // A height of 0 means the control has no font of its own and takes the form's.
  const FontSpec& spec = font_.height ? font_ : form_.Native().font;
  HFONT font = MakeFont(spec, Dpi());
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // WM_SETFONT does not hand over ownership, so the old font is deleted here, once the window has
  // stopped using it.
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

// The control's own brush, else that of the nearest ancestor with one, else the form's, else the
// system's button face. It is only lent: the caller must not delete it.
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
  // Without this the text would sit on a box of the DC's background colour instead of the
  // ancestor's brush.
  SetBkMode(dc, TRANSPARENT);
  return BackgroundBrush();
}

// True means the child answered and result is to be returned; on false the parent goes on with its
// own handling.
bool ReflectToChild(UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
  switch (msg) {
    case WM_COMMAND:
      // l is 0 for menus and accelerators, which have no child window to ask.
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
        // The brush is itself the message's answer, so a null one counts as unanswered.
        if (HBRUSH brush = native->CtlColor(reinterpret_cast<HDC>(w))) {
          result = reinterpret_cast<LRESULT>(brush);
          return true;
        }
      }
      return false;
    default: return false;
  }
}
