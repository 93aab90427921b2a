// SPDX-License-Identifier: MIT
// The standard controls and menus on the Win32 API.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cwctype>

#include "testing.h"
#include "win32.h"

namespace {

// The text's extent in the window's font, "&" taken as the access key.
SIZE TextExtent(HWND hwnd, HFONT font, const std::wstring& text, TEXTMETRICW* metrics) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font);
  RECT rect{0, 0, 0, 0};
  // An empty text is measured as one space, so the height is still that of a line, while the width
  // returned below is 0. DT_CALCRECT only fills the rectangle and draws nothing. Without
  // DT_NOPREFIX an access key's "&" adds no width: "&Open" measures as "Open".
  DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &rect, DT_CALCRECT | DT_SINGLELINE);
  if (metrics) GetTextMetricsW(dc, metrics);
  // The old font goes back in before the DC is released, so the DC no longer holds the control's
  // font.
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return {text.empty() ? 0 : rect.right - rect.left, rect.bottom - rect.top};
}

// A static text that keeps two sizes: designed_, as SetBounds received it, and bounds_, which
// Layout works out from the text or the font's line. Auto size can be switched on and off without
// losing the designed size.
class WinLabel : public WinControl<TLabel> {
 public:
  WinLabel(TForm& form, TControl* parent) : WinControl(form, parent) {
    // SS_NOTIFY makes the static control send STN_CLICKED, which Command turns into OnClick;
    // without it no click would be reported.
    CreateHandle(L"STATIC", SS_LEFTNOWORDWRAP | SS_NOTIFY, 0);
  }

  void SetCaption(const std::string& caption) override {
    caption_ = caption;
    SetWindowTextW(hwnd_, Wide(caption).c_str());
    // The linked control's accessible name is refreshed here and in SetFocusControl, so caption
    // and link may be set in either order.
    if (focus_control_) focus_control_->SetAccessibleName(StripAccessKey(caption_));
    Layout();
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
  std::string Caption() const override { return caption_; }
  void SetFocusControl(TControl* control) override {
    focus_control_ = control;
    if (NativeControl* native = NativeOf(control)) native->label_for = this;
    if (control) control->SetAccessibleName(StripAccessKey(caption_));
  }
  void SetAutoSize(bool on) override {
    auto_size_ = on;
    Layout();
  }
  void SetBounds(int left, int top, int width, int height) override {
    // Layout reads designed_, so it has to be up to date before the base class takes the new
    // bounds.
    designed_ = {left, top, width, height};
    WinControl::SetBounds(left, top, width, height);
  }
  void SetAlignment(TAlignment alignment) override {
    alignment_ = alignment;
    ApplyStyle();
  }
  void SetEllipsis(TEllipsis ellipsis) override {
    ellipsis_ = ellipsis;
    ApplyStyle();
  }

  void Layout() override {
    TEXTMETRICW metrics;
    // The text is measured in pixels at the window's dpi, while bounds_ holds unscaled units,
    // hence the Unscaled calls below.
    const SIZE extent = TextExtent(hwnd_, hfont_, Wide(caption_), &metrics);
    const UINT dpi = Dpi();
    if (auto_size_) {
      // As wide and as high as the text in the font it is drawn in: the
      // designed widths are those of the fonts the form was designed with.
      bounds_.width = Unscaled(extent.cx, dpi);
      bounds_.height = Unscaled(extent.cy, dpi);
    } else {
      // Never lower than the font's whole line, underline included.
      const int line = metrics.tmHeight + ((font_.style & fsUnderline) ? 1 : 0);
      bounds_.width = designed_.width;
      bounds_.height = std::max(designed_.height, Unscaled(line, dpi));
    }
    NativeControl::Layout();
  }

  bool Command(WORD code) override {
    if (code != STN_CLICKED) return false;
    Fire(OnClick, this);
    return true;
  }

  bool Filter(UINT msg, WPARAM, LPARAM, LRESULT& result) override {
    if (msg == WM_SETCURSOR && cursor_ == TCursor::HandPoint) {
      ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
      // TRUE ends the handling of WM_SETCURSOR; otherwise the default procedure would put the
      // window class's cursor back.
      result = TRUE;
      return true;
    }
    return false;
  }

 private:
  void ApplyStyle() {
    // The type is a number within SS_TYPEMASK, not a set of flags, so the old one must be cleared
    // first: SS_LEFTNOWORDWRAP (12) with SS_CENTER (1) added would read as 13, which is
    // SS_OWNERDRAW. Bits outside the masks, such as SS_NOTIFY, are kept.
    LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE) & ~(SS_TYPEMASK | SS_ELLIPSISMASK | SS_NOPREFIX);
    style |= alignment_ == TAlignment::Center ? SS_CENTER : SS_LEFTNOWORDWRAP;
    // A path is a name: an "&" in it is a character, not an access key.
    if (ellipsis_ == TEllipsis::Path) style |= SS_PATHELLIPSIS | SS_NOPREFIX;
    SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
    InvalidateRect(hwnd_, nullptr, TRUE);
  }

  std::string caption_;
  TRect designed_;
  TControl* focus_control_ = nullptr;
  bool auto_size_ = true;
  TAlignment alignment_ = TAlignment::Left;
  TEllipsis ellipsis_ = TEllipsis::None;
};

class WinEdit : public WinControl<TEdit> {
 public:
  WinEdit(TForm& form, TControl* parent) : WinControl(form, parent) {
    CreateHandle(L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
  }
  // The window is read on every call, as what the user types is stored nowhere else in this class.
  std::string Text() const override { return TypedName(WindowText(hwnd_), given_); }
  void SetText(const std::string& text) override {
    // The program's own changes are no user edits.
    setting_ = true;
    given_ = text;
    // The edit control sends EN_CHANGE before this call returns, so Command still finds setting_
    // true and fires no OnChange.
    SetWindowTextW(hwnd_, Wide(text).c_str());
    setting_ = false;
  }
  bool Command(WORD code) override {
    if (code != EN_CHANGE) return false;
    if (!setting_) Fire(OnChange, this);
    return true;
  }
  HBRUSH CtlColor(HDC dc) override {
    // Null means that neither colour was set. Once one is, both are chosen here, the other from
    // the system colours. The brush returned matches the colour given to SetBkColor, or the ground
    // behind the letters would differ from the rest of the box.
    if (!text_color_.valid && !background_.valid) return nullptr;
    SetTextColor(dc, text_color_.valid ? Ref(text_color_) : GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, background_.valid ? Ref(background_) : GetSysColor(COLOR_WINDOW));
    return background_.valid ? brush_ : GetSysColorBrush(COLOR_WINDOW);
  }

 private:
  bool setting_ = false;
  std::string given_;  // what the program put there
};

class WinButton : public WinControl<TButton> {
 public:
  WinButton(TForm& form, TControl* parent) : WinControl(form, parent) {
    CreateHandle(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0);
  }
  void SetCaption(const std::string& caption) override {
    caption_ = caption;
    SetWindowTextW(hwnd_, Wide(caption).c_str());
  }
  std::string Caption() const override { return caption_; }
  void SetModalResult(int result) override { modal_result_ = result; }
  void Click() override {
    // The form gets its result before OnClick runs, so a handler can still replace it. With mrNone
    // the form's result is left as it is.
    if (modal_result_ != mrNone) form_.SetModalResult(modal_result_);
    Fire(OnClick, this);
  }
  bool Command(WORD code) override {
    if (code != BN_CLICKED) return false;
    Click();
    return true;
  }

 private:
  std::string caption_;
  int modal_result_ = mrNone;
};

class WinPanel : public WinControl<TPanel> {
 public:
  WinPanel(TForm& form, TControl* parent) : WinControl(form, parent) {
    // WS_EX_CONTROLPARENT lets the Tab key reach the controls inside the panel; without it the
    // dialog manager would not look among them.
    CreateHandle(kPanelClass, WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT);
  }
  void SetBevels(TBevel outer, TBevel inner) override {
    outer_ = outer;
    inner_ = inner;
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
  bool Filter(UINT msg, WPARAM, LPARAM, LRESULT& result) override {
    if (msg == WM_ERASEBKGND) {
      // The background counts as erased already, since WM_PAINT fills the whole client area;
      // erasing it here too would only flicker.
      result = 1;
      return true;
    }
    if (msg != WM_PAINT) return false;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd_, &paint);
    RECT client;
    GetClientRect(hwnd_, &client);
    FillRect(dc, &client, BackgroundBrush());
    // The outer and inner edges are separate bits that DrawEdge takes together. The defaults,
    // Raised outside and None inside, give BDR_RAISEDOUTER alone; None for both leaves 0, and just
    // the background is painted.
    UINT edge = 0;
    if (outer_ == TBevel::Lowered) edge |= BDR_SUNKENOUTER;
    if (outer_ == TBevel::Raised) edge |= BDR_RAISEDOUTER;
    if (inner_ == TBevel::Lowered) edge |= BDR_SUNKENINNER;
    if (inner_ == TBevel::Raised) edge |= BDR_RAISEDINNER;
    if (edge) DrawEdge(dc, &client, edge, BF_RECT);
    EndPaint(hwnd_, &paint);
    result = 0;
    return true;
  }

 private:
  TBevel outer_ = TBevel::Raised, inner_ = TBevel::None;
};

class WinProgressBar : public WinControl<TProgressBar> {
 public:
  WinProgressBar(TForm& form, TControl* parent) : WinControl(form, parent) {
    CreateHandle(PROGRESS_CLASSW, PBS_SMOOTH, 0);
  }
  void SetRange(int min, int max) override { SendMessageW(hwnd_, PBM_SETRANGE32, min, max); }
  void SetPosition(int position) override {
    // The number is kept as given, while the bar holds its own within the range: with a range of 0
    // to 100, a position of 120 is shown as full and still returned as 120.
    position_ = position;
    SendMessageW(hwnd_, PBM_SETPOS, position, 0);
  }
  int Position() const override { return position_; }
  void SetText(const std::string& text) override {
    text_ = text;
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
  std::string Text() const override { return text_; }
  bool Filter(UINT msg, WPARAM w, LPARAM, LRESULT& result) override {
    if (msg == WM_ERASEBKGND) {
      result = 1;
      return true;
    }
    if (msg != WM_PAINT) return false;
    // The bar draws itself into a bitmap, our text goes over it, and the
    // whole goes to the screen at once.
    PAINTSTRUCT paint;
    // A nonzero wParam is taken as a DC the sender wants painted. BeginPaint is left out then, and
    // EndPaint below with it, as the two only go in pairs.
    HDC dc = w ? reinterpret_cast<HDC>(w) : BeginPaint(hwnd_, &paint);
    RECT client;
    GetClientRect(hwnd_, &client);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
    // This calls the bar's own procedure past this filter and has it draw into the bitmap,
    // background included, instead of on the screen.
    DefSubclassProc(hwnd_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory),
                    PRF_CLIENT | PRF_ERASEBKGND);
    if (!text_.empty()) {
      HGDIOBJ old_font = SelectObject(memory, hfont_);
      SetBkMode(memory, TRANSPARENT);
      SetTextColor(memory, GetSysColor(COLOR_WINDOWTEXT));
      const std::wstring text = Wide(text_);
      // DT_VCENTER works only together with DT_SINGLELINE. DT_NOPREFIX shows an "&" in the text as
      // it is.
      DrawTextW(memory, text.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      SelectObject(memory, old_font);
    }
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while a DC holds it, so the old one goes back first; otherwise
    // each paint would leak a bitmap.
    SelectObject(memory, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    if (!w) EndPaint(hwnd_, &paint);
    result = 0;
    return true;
  }

 private:
  int position_ = 0;
  std::string text_;
};

class WinImage : public WinControl<TImage> {
 public:
  WinImage(TForm& form, TControl* parent) : WinControl(form, parent) {
    CreateHandle(L"STATIC", SS_OWNERDRAW, 0);
  }
  void ShowApplicationIcon() override {
    show_icon_ = true;
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
  bool DrawItem(const DRAWITEMSTRUCT& item) override {
    // With SS_OWNERDRAW the control paints nothing itself. The background is filled even when
    // there is an icon, as it shows through the transparent parts.
    FillRect(item.hDC, &item.rcItem, BackgroundBrush());
    if (show_icon_) {
      // The width alone picks the picture: 20 pixels take the 16 pixel icon, 24 or 48 take the 32
      // pixel one.
      const int width = item.rcItem.right - item.rcItem.left;
      const int height = item.rcItem.bottom - item.rcItem.top;
      // The picture nearest the size, stretched to it.
      DrawIconEx(item.hDC, item.rcItem.left, item.rcItem.top, ProgramIcon(width >= 24 ? 32 : 16),
                 width, height, 0, nullptr, DI_NORMAL);
    }
    return true;
  }

 private:
  bool show_icon_ = false;
};

}  // namespace

// The control classes above are local to this file, so the rest of the program makes them through
// these Create functions and sees the abstract types.
TLabel* TLabel::Create(TForm& form, TControl* parent) {
  return OwnNew<WinLabel>(form, parent);
}
TEdit* TEdit::Create(TForm& form, TControl* parent) {
  return OwnNew<WinEdit>(form, parent);
}
TButton* TButton::Create(TForm& form, TControl* parent) {
  return OwnNew<WinButton>(form, parent);
}
TPanel* TPanel::Create(TForm& form, TControl* parent) {
  return OwnNew<WinPanel>(form, parent);
}
TProgressBar* TProgressBar::Create(TForm& form, TControl* parent) {
  return OwnNew<WinProgressBar>(form, parent);
}
TImage* TImage::Create(TForm& form, TControl* parent) {
  return OwnNew<WinImage>(form, parent);
}

// --- Menus ---

class WinMenuItem : public TMenuItem {
 public:
  WinMenuItem(WinMainMenu& menu, HMENU container, const std::string& caption, bool top);

  TMenuItem* Add(const std::string& caption) override;
  void SetAutoCheck(bool on) override { auto_check_ = on; }
  bool Checked() const override { return checked_; }
  void SetChecked(bool on) override {
    checked_ = on;
    // MF_BYCOMMAND finds the entry by its id, wherever it stands in the popup.
    CheckMenuItem(container_, static_cast<UINT>(id_), MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
  }
  void SetShortCut(const std::string& keys) override;
  void Click() override {
    // The mark changes before OnClick runs, so a handler that asks Checked() gets the new state.
    if (auto_check_) SetChecked(!checked_);
    Fire(OnClick, this);
  }

  int Id() const { return id_; }
  const std::string& ShortCut() const { return shortcut_; }

 private:
  void ApplyText();

  WinMainMenu& menu_;
  HMENU container_;
  // Set for a heading of the bar and null for an entry inside a popup; Add tells the two apart by
  // it.
  HMENU popup_ = nullptr;
  int id_;
  std::string caption_;
  std::string shortcut_;
  bool auto_check_ = false;
  bool checked_ = false;
};

class WinMainMenu : public TMainMenu {
 public:
  explicit WinMainMenu(TForm& form) : form_(form), bar_(CreateMenu()) {}
  ~WinMainMenu() override {
    // The bar is taken off the window before it is destroyed, so that the window does not keep a
    // dead handle.
    if (GetMenu(form_.Native().hwnd) == bar_) ::SetMenu(form_.Native().hwnd, nullptr);
    DestroyMenu(bar_);
  }
  TMenuItem* Add(const std::string& caption) override {
    items_.push_back(std::make_unique<WinMenuItem>(*this, bar_, caption, true));
    // items_ owns headings and entries alike; top_ lists only the headings, in the order of the
    // bar, so that an index in it is also a position there.
    top_.push_back(items_.back().get());
    Redraw();
    return items_.back().get();
  }
  void SetEnabled(bool on) override {
    // Headings are addressed by position because they were appended with a popup handle in place
    // of their id. Graying them closes the way to the entries below, whose own state is untouched.
    for (int i = 0; i < static_cast<int>(top_.size()); ++i)
      EnableMenuItem(bar_, static_cast<UINT>(i), MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
    Redraw();
  }

  HMENU Bar() const { return bar_; }
  TForm& Form() const { return form_; }
  // The pointer returned stays valid as items_ grows, since the vector moves the unique_ptrs and
  // not the items.
  WinMenuItem* Adopt(std::unique_ptr<WinMenuItem> item) {
    items_.push_back(std::move(item));
    return items_.back().get();
  }
  WinMenuItem* Find(int id) const {
    for (const auto& item : items_)
      if (item->Id() == id) return item.get();
    return nullptr;
  }
  const std::vector<std::unique_ptr<WinMenuItem>>& Items() const { return items_; }
  void Redraw() const {
    if (GetMenu(form_.Native().hwnd) == bar_) DrawMenuBar(form_.Native().hwnd);
  }

 private:
  TForm& form_;
  HMENU bar_;
  std::vector<std::unique_ptr<WinMenuItem>> items_;
  std::vector<WinMenuItem*> top_;
};

WinMenuItem::WinMenuItem(WinMainMenu& menu, HMENU container, const std::string& caption, bool top)
    : menu_(menu), container_(container), id_(NextCommandId()), caption_(caption) {
  if (top) {
    // Once appended, the popup belongs to the bar, and the DestroyMenu call on the bar frees it
    // too.
    popup_ = CreatePopupMenu();
    AppendMenuW(container_, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup_),
                Wide(caption).c_str());
  } else {
    AppendMenuW(container_, MF_STRING, static_cast<UINT_PTR>(id_), Wide(caption).c_str());
  }
}

TMenuItem* WinMenuItem::Add(const std::string& caption) {
  if (!popup_) return nullptr;  // items one level deep, as the forms have them
  return menu_.Adopt(std::make_unique<WinMenuItem>(menu_, popup_, caption, false));
}

void WinMenuItem::ApplyText() {
  // The tab puts the keys in the menu's right-hand column: "&Open" with "Ctrl+O" becomes
  // "&Open\tCtrl+O".
  const std::wstring text = Wide(shortcut_.empty() ? caption_ : caption_ + "\t" + shortcut_);
  // ModifyMenuW replaces the entry's flags as well as its text, so the check mark has to be passed
  // again or it would vanish.
  ModifyMenuW(container_, static_cast<UINT>(id_), MF_BYCOMMAND | MF_STRING |
                                                       (checked_ ? MF_CHECKED : MF_UNCHECKED),
              static_cast<UINT_PTR>(id_), text.c_str());
}

void WinMenuItem::SetShortCut(const std::string& keys) {
  shortcut_ = keys;
  ApplyText();
  // This takes effect at once if the menu is on the form; for a menu attached later,
  // TForm::SetMenu builds the table.
  menu_.Form().Native().RebuildAccelerators();
}

namespace {

// "Ctrl+Shift+O", "F5": an accelerator; false when it names no key.
bool ParseShortCut(const std::string& keys, ACCEL& accel) {
  // With FVIRTKEY the key is a virtual key code. For letters and digits that equals the capital's
  // character code, so "O" can be stored as it is.
  accel.fVirt = FVIRTKEY;
  accel.key = 0;
  std::size_t start = 0;
  while (start <= keys.size()) {
    std::size_t end = keys.find('+', start);
    if (end == start && end != std::string::npos) end = keys.find('+', end + 1);  // "Ctrl++"
    if (end == std::string::npos) end = keys.size();
    std::string part = keys.substr(start, end - start);
    std::string upper;
    for (char c : part) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "Ctrl+Shift+O" sets FCONTROL, then FSHIFT, then the key 'O'; "F5" gives VK_F1 + 5 - 1, which
    // is VK_F5. An empty part, as in "Ctrl+", matches nothing and fails.
    if (upper == "CTRL")
      accel.fVirt |= FCONTROL;
    else if (upper == "SHIFT")
      accel.fVirt |= FSHIFT;
    else if (upper == "ALT")
      accel.fVirt |= FALT;
    else if (upper.size() == 1 && std::isalnum(static_cast<unsigned char>(upper[0])))
      accel.key = static_cast<WORD>(upper[0]);
    else if (upper.size() >= 2 && upper[0] == 'F' && std::isdigit(static_cast<unsigned char>(upper[1])))
      accel.key = static_cast<WORD>(VK_F1 + std::stoi(upper.substr(1)) - 1);
    else if (upper == "DEL" || upper == "DELETE")
      accel.key = VK_DELETE;
    else if (upper == "INS" || upper == "INSERT")
      accel.key = VK_INSERT;
    else
      return false;
    // After the last part end is the text's length, so start passes it and the loop stops.
    start = end + 1;
  }
  // Modifiers alone, such as "Ctrl", leave the key at 0 and make no accelerator.
  return accel.key != 0;
}

}  // namespace

void TForm::Impl::RebuildAccelerators() {
  // A table cannot be changed in place, so the old one is destroyed and a new one built from the
  // menu's items. The handle stays null when there is no menu or no usable shortcut.
  if (accelerators) DestroyAcceleratorTable(accelerators);
  accelerators = nullptr;
  if (!menu) return;
  std::vector<ACCEL> table;
  for (const auto& item : menu->Items()) {
    ACCEL accel;
    if (!item->ShortCut().empty() && ParseShortCut(item->ShortCut(), accel)) {
      // The accelerator carries the item's own id, so pressing the keys sends the same command as
      // choosing the item.
      accel.cmd = static_cast<WORD>(item->Id());
      table.push_back(accel);
    }
  }
  if (!table.empty()) accelerators = CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
}

// False means that the id belongs to no item of this menu, which leaves the command to the caller.
bool MenuCommand(WinMainMenu& menu, int id) {
  WinMenuItem* item = menu.Find(id);
  if (!item) return false;
  item->Click();
  return true;
}

void MenuSetBusy(WinMainMenu& menu, bool busy) { menu.SetEnabled(!busy); }

TMainMenu* TMainMenu::Create(TForm& form) { return Own(form, std::make_unique<WinMainMenu>(form)); }

void TForm::SetMenu(TMainMenu* menu) {
  // The new menu is stored first, because RebuildAccelerators reads its items from there. Null
  // takes the bar off and leaves no accelerators.
  impl_->menu = dynamic_cast<WinMainMenu*>(menu);
  ::SetMenu(impl_->hwnd, impl_->menu ? impl_->menu->Bar() : nullptr);
  // A menu bar takes its height from the client area, so the size is applied again once the bar
  // has come or gone.
  impl_->ApplySize();
  impl_->RebuildAccelerators();
}

int CommandIdOf(TMenuItem* item) {
  auto* native = dynamic_cast<WinMenuItem*>(item);
  // 0 stands for no item: a null pointer fails the cast as well.
  return native ? native->Id() : 0;
}
