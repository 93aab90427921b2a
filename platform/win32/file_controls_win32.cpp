// SPDX-License-Identifier: MIT
// The linked file-system controls on the Win32 API: owner-drawn lists with
// their glyphs, that follow their directory as other programs change it,
// and a drive box whose labels come from a worker thread.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "directory.h"
#include "file_controls.h"
#include "names.h"
#include "win32.h"
#include "event_loop.h"

namespace {

// A combo box's window is as high as its dropped-down list (`list_height`
// more designed pixels); the box itself is as high as its field.
void PlaceComboBox(HWND hwnd, const TRect& bounds, UINT dpi, int list_height) {
  SetWindowPos(hwnd, nullptr, Scaled(bounds.left, dpi), Scaled(bounds.top, dpi),
               Scaled(bounds.width, dpi), Scaled(bounds.height + list_height, dpi),
               SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
               std::max(Scaled(bounds.height, dpi) - 6, Scaled(12, dpi)));
}

// Calls `changed` on the windows' thread after other programs change the
// directory. The waiting is done on a thread of its own: a directory on a
// network drive that went away may keep it there for minutes.
class DirectoryWatcher {
 public:
  ~DirectoryWatcher() { Stop(); }

  void Watch(const std::string& directory, std::function<void()> changed) {
    if (state_ && directory == directory_) return;
    Stop();
    directory_ = directory;
    auto state = std::make_shared<State>();
    state_ = state;
    std::thread([state, path = WidePath(directory), changed = std::move(changed)] {
      const HANDLE change = FindFirstChangeNotificationW(
          path.c_str(), FALSE,
          FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES);
      if (change == INVALID_HANDLE_VALUE) return;
      const HANDLE handles[2] = {state->stop, change};
      while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        FindNextChangeNotification(change);
        // A copy or a conversion changes a directory many times over: one
        // refresh for a burst.
        if (WaitForSingleObject(state->stop, 50) == WAIT_OBJECT_0) break;
        RunLater([state, changed] {
          if (state->alive) changed();
        });
      }
      FindCloseChangeNotification(change);
    }).detach();
  }

  void Stop() {
    if (!state_) return;
    state_->alive = false;
    SetEvent(state_->stop);
    state_.reset();
  }

 private:
  struct State {
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> alive{true};
    ~State() { CloseHandle(stop); }
  };
  std::shared_ptr<State> state_;
  std::string directory_;
};

enum class Glyph { None, File, OpenFolder, ClosedFolder };

// The 16-pixel pictures of the Linux window, drawn at the screen's scale.
void DrawGlyph(HDC dc, int x, int y, Glyph glyph, UINT dpi) {
  if (glyph == Glyph::None) return;
  const auto at = [&](int px, int py) { return POINT{x + Scaled(px, dpi), y + Scaled(py, dpi)}; };
  HPEN black = CreatePen(PS_SOLID, std::max(1, Scaled(1, dpi)), RGB(0, 0, 0));
  HGDIOBJ old_pen = SelectObject(dc, black);
  HBRUSH fill = nullptr;
  HGDIOBJ old_brush = nullptr;
  const auto use_brush = [&](COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    HGDIOBJ previous = SelectObject(dc, brush);
    if (!old_brush) old_brush = previous;
    if (fill) DeleteObject(fill);
    fill = brush;
  };
  if (glyph == Glyph::File) {
    use_brush(RGB(255, 255, 255));
    const POINT page[] = {at(3, 1), at(10, 1), at(13, 4), at(13, 14), at(3, 14)};
    Polygon(dc, page, 5);
    const POINT fold[] = {at(10, 1), at(10, 4), at(13, 4)};
    Polyline(dc, fold, 3);
    HPEN navy = CreatePen(PS_SOLID, std::max(1, Scaled(1, dpi)), RGB(0, 0, 128));
    SelectObject(dc, navy);
    for (int line = 6; line <= 12; line += 2) {
      const POINT from = at(5, line), to = at(12, line);
      MoveToEx(dc, from.x, from.y, nullptr);
      LineTo(dc, to.x, to.y);
    }
    SelectObject(dc, black);
    DeleteObject(navy);
  } else {
    use_brush(RGB(128, 128, 0));
    const POINT back[] = {at(1, 3), at(5, 3), at(6, 4), at(13, 4), at(13, 13), at(1, 13)};
    Polygon(dc, back, 6);
    use_brush(RGB(255, 255, 0));
    if (glyph == Glyph::OpenFolder) {
      const POINT front[] = {at(1, 13), at(4, 7), at(15, 7), at(13, 13)};
      Polygon(dc, front, 4);
    } else {
      const POINT a = at(1, 5), b = at(14, 14);
      Rectangle(dc, a.x, a.y, b.x, b.y);
    }
  }
  SelectObject(dc, old_pen);
  if (old_brush) SelectObject(dc, old_brush);
  DeleteObject(black);
  if (fill) DeleteObject(fill);
}

struct ListItem {
  std::string text;  // as shown
  std::string value;  // the exact name or path
  int level = 0;
  Glyph glyph = Glyph::None;
};

// An item of a list or a combo box: its glyph, indented, then its text.
void DrawListItem(const DRAWITEMSTRUCT& item, const ListItem* entry, UINT dpi, bool focus_rect) {
  const bool selected = item.itemState & ODS_SELECTED;
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  if (entry) {
    int x = item.rcItem.left + Scaled(2 + entry->level * 8, dpi);
    const int height = item.rcItem.bottom - item.rcItem.top;
    if (entry->glyph != Glyph::None) {
      DrawGlyph(item.hDC, x, item.rcItem.top + (height - Scaled(16, dpi)) / 2, entry->glyph, dpi);
      x += Scaled(18, dpi);
    }
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT text = item.rcItem;
    text.left = x;
    const std::wstring wide = Wide(entry->text);
    DrawTextW(item.hDC, wide.c_str(), -1, &text,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  if (focus_rect && (item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT))
    DrawFocusRect(item.hDC, &item.rcItem);
}

// What the two lists share: owner-drawn items of a fixed height.
template <class Base>
class WinList : public WinControl<Base> {
 public:
  WinList(TForm& form, TControl* parent) : WinControl<Base>(form, parent) {
    this->CreateHandle(L"LISTBOX",
                       LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                           WS_VSCROLL | WS_TABSTOP,
                       WS_EX_CLIENTEDGE);
  }
  void SetItemHeight(int height) override {
    item_height_ = height;
    Layout();
  }
  int Count() const override { return static_cast<int>(items_.size()); }
  std::string ItemText(int index) const override {
    return index >= 0 && index < Count() ? items_[static_cast<std::size_t>(index)].text
                                         : std::string();
  }
  int ItemIndex() const override {
    return static_cast<int>(SendMessageW(this->hwnd_, LB_GETCURSEL, 0, 0));
  }
  void Layout() override {
    NativeControl::Layout();
    SendMessageW(this->hwnd_, LB_SETITEMHEIGHT, 0, Scaled(item_height_, this->Dpi()));
    InvalidateRect(this->hwnd_, nullptr, TRUE);
  }
  bool DrawItem(const DRAWITEMSTRUCT& item) override {
    const bool valid = item.itemID != static_cast<UINT>(-1) && item.itemID < items_.size();
    DrawListItem(item, valid ? &items_[item.itemID] : nullptr, this->Dpi(), true);
    return true;
  }
  HBRUSH CtlColor(HDC) override { return nullptr; }

 protected:
  // The list anew; the cursor and the scrolling are the caller's.
  void SetItems(std::vector<ListItem> items) {
    items_ = std::move(items);
    SendMessageW(this->hwnd_, WM_SETREDRAW, FALSE, 0);
    SendMessageW(this->hwnd_, LB_RESETCONTENT, 0, 0);
    for (const ListItem& item : items_)
      SendMessageW(this->hwnd_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item.text).c_str()));
    SendMessageW(this->hwnd_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(this->hwnd_, nullptr, TRUE);
  }
  void Select(int index) { SendMessageW(this->hwnd_, LB_SETCURSEL, static_cast<WPARAM>(index), 0); }

  // Lists the directory again after other programs changed it: at once, or
  // once the form is no longer busy, so that a conversion writing into the
  // directory shown is not slowed by a relist for each new file.
  void Follow(const std::string& directory, std::function<void()> relist) {
    KillTimer(this->hwnd_, kRelistTimer);
    relist_ = std::move(relist);
    watcher_.Watch(directory, [this] { Changed(); });
  }
  bool RelistTimer(UINT msg, WPARAM w, LRESULT& result) {
    if (msg != WM_TIMER || w != kRelistTimer) return false;
    Changed();
    result = 0;
    return true;
  }

  std::vector<ListItem> items_;
  int item_height_ = 16;

 private:
  static constexpr UINT_PTR kRelistTimer = 1;
  void Changed() {
    if (this->Form().Native().busy) {
      SetTimer(this->hwnd_, kRelistTimer, 200, nullptr);
      return;
    }
    KillTimer(this->hwnd_, kRelistTimer);
    if (relist_) relist_();
  }

  std::function<void()> relist_;
  DirectoryWatcher watcher_;
};

class WinDirectoryListBox;
class WinDriveComboBox;

class WinFileListBox : public WinList<TFileListBox> {
 public:
  WinFileListBox(TForm& form, TControl* parent)
      : WinList(form, parent), directory_(CurrentDirectory()) {}

  void SetMask(const std::string& mask) override {
    mask_ = mask;
    if (filled_) Refill();
  }
  std::string Mask() const override { return mask_; }
  void SetDirectory(const std::string& directory) override {
    directory_ = directory;
    if (filled_) Refill();
  }
  std::string Directory() const override { return directory_; }
  void SetShowGlyphs(bool on) override {
    show_glyphs_ = on;
    if (filled_) Refresh();
  }
  std::string FileName() const override {
    const int index = ItemIndex();
    if (index < 0 || index >= Count()) return {};
    return JoinPath(directory_, items_[static_cast<std::size_t>(index)].value);
  }
  bool SelectName(const std::string& name) override {
    for (int i = 0; i < Count(); ++i)
      if (items_[static_cast<std::size_t>(i)].value == name) {
        Select(i);
        Fire(OnChange, this);
        return true;
      }
    return false;
  }
  void SetItemIndex(int index) override {
    if (index == ItemIndex()) return;
    Select(index);
    Fire(OnChange, this);
  }
  void Refill() override {
    Fill();
    Select(-1);
    filled_ = true;
    Fire(OnChange, this);
  }
  void Refresh() override {
    const int index = ItemIndex();
    const std::string kept = index >= 0 && index < Count() ? items_[static_cast<std::size_t>(index)].value
                                                           : std::string();
    const LRESULT top = SendMessageW(hwnd_, LB_GETTOPINDEX, 0, 0);
    Fill();
    Select(-1);
    for (int i = 0; i < Count() && !kept.empty(); ++i)
      if (items_[static_cast<std::size_t>(i)].value == kept) Select(i);
    SendMessageW(hwnd_, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
  }

  bool Command(WORD code) override {
    if (code != LBN_SELCHANGE) return false;
    Fire(OnChange, this);
    return true;
  }
  void FormShown() override {
    if (!filled_) Refill();
  }
  bool Filter(UINT msg, WPARAM w, LPARAM, LRESULT& result) override {
    if (RelistTimer(msg, w, result)) return true;
    // Without a selection the first arrow key picks the first file, Home
    // and End their own, whatever item had the cursor before.
    const bool first = w == VK_DOWN || w == VK_UP || w == VK_HOME || w == VK_PRIOR;
    const bool last = w == VK_END || w == VK_NEXT;
    if (msg == WM_KEYDOWN && (first || last) && ItemIndex() < 0 && Count() > 0) {
      Select(first ? 0 : Count() - 1);
      Fire(OnChange, this);
      result = 0;
      return true;
    }
    return false;
  }

 private:
  void Fill() {
    std::vector<ListItem> items;
    for (const std::string& name : EntryNames(directory_, false))
      if (MatchesMask(name, mask_))
        items.push_back({DisplayName(name), name, 0, show_glyphs_ ? Glyph::File : Glyph::None});
    SetItems(std::move(items));
    Follow(directory_, [this] { Refresh(); });
  }

  std::string directory_;
  std::string mask_ = "*.*";
  bool show_glyphs_ = false;
  bool filled_ = false;
};

class WinDriveComboBox : public WinControl<TDriveComboBox> {
 public:
  WinDriveComboBox(TForm& form, TControl* parent) : WinControl(form, parent) {
    CreateHandle(WC_COMBOBOXW,
                 CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP, 0);
    ReloadDrives();
  }
  ~WinDriveComboBox() override { *alive_ = false; }

  void SetDirList(TDirectoryListBox* list) override;
  void ShowDriveOf(const std::string& directory) override {
    const std::string root = DriveOf(directory, drives_);
    shown_ = -1;
    for (int i = 0; i < Count(); ++i)
      if (drives_[static_cast<std::size_t>(i)].root == root) shown_ = i;
    SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(shown_), 0);
  }
  void ReloadDrives() override;
  int Count() const override { return static_cast<int>(drives_.size()); }
  std::string ItemText(int index) const override {
    if (index < 0 || index >= Count()) return {};
    const TDrive& drive = drives_[static_cast<std::size_t>(index)];
    std::string text = drive.root.substr(0, drive.root.size() - 1);  // "C:"
    if (!drive.label.empty()) text += " [" + DisplayName(drive.label) + "]";
    return text;
  }
  int ItemIndex() const override { return static_cast<int>(SendMessageW(hwnd_, CB_GETCURSEL, 0, 0)); }
  void ChooseItem(int index) override {
    SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    Chosen();
  }

  void Layout() override {
    PlaceComboBox(hwnd_, bounds_, Dpi(), 200);
    SendMessageW(hwnd_, CB_SETITEMHEIGHT, 0, Scaled(16, Dpi()));
  }
  bool DrawItem(const DRAWITEMSTRUCT& item) override {
    const int index = static_cast<int>(item.itemID);
    ListItem entry;
    if (index >= 0 && index < Count()) entry = {ItemText(index), {}, 0, Glyph::ClosedFolder};
    DrawListItem(item, index >= 0 && index < Count() ? &entry : nullptr, Dpi(),
                 !(item.itemState & ODS_COMBOBOXEDIT));
    return true;
  }
  bool Command(WORD code) override {
    if (code == CBN_DROPDOWN) {
      ReloadDrives();  // a stick put in since the last look shows up
      return true;
    }
    const bool dropped = SendMessageW(hwnd_, CB_GETDROPPEDSTATE, 0, 0);
    if ((code == CBN_SELCHANGE && !dropped) || code == CBN_SELENDOK || code == CBN_CLOSEUP) {
      if (ItemIndex() != shown_) Chosen();
      return true;
    }
    return false;
  }
  HBRUSH CtlColor(HDC) override { return nullptr; }

  void SetLabel(const std::string& root, const std::string& label) {
    (*labels_)[root] = label;
    for (TDrive& drive : drives_)
      if (drive.root == root) drive.label = label;
    InvalidateRect(hwnd_, nullptr, TRUE);
  }

 private:
  void Chosen();
  void ReadLabels();

  std::vector<TDrive> drives_;
  int shown_ = -1;
  WinDirectoryListBox* dir_list_ = nullptr;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::map<std::string, std::string>> labels_ =
      std::make_shared<std::map<std::string, std::string>>();
  bool reading_labels_ = false;
};

class WinDirectoryListBox : public WinList<TDirectoryListBox> {
 public:
  WinDirectoryListBox(TForm& form, TControl* parent)
      : WinList(form, parent), directory_(CurrentDirectory()) {
    Rebuild();
  }

  std::string Directory() const override { return directory_; }
  void SetDirectory(const std::string& directory) override {
    const std::string absolute =
        IsAbsolutePath(directory) ? directory : JoinPath(CurrentDirectory(), directory);
    const std::string path = CleanPath(absolute);
    // The reason on a line of its own, as a file's failure gives it.
    std::string reason;
    if (!DirectoryAnswers(path, &reason) || !SetCurrentDirectory(path))
      throw Exception("ディレクトリ「" + DisplayName(path) + "」に移動できません" +
                      (reason.empty() ? "" : ".\n" + reason));
    directory_ = path;
    Rebuild();
    if (drive_box_) drive_box_->ShowDriveOf(path);
    if (file_list_) file_list_->SetDirectory(path);
  }
  void SetFileList(TFileListBox* list) override {
    file_list_ = list;
    if (list) list->SetDirectory(directory_);
  }
  void OpenCurrent() override {
    const int index = ItemIndex();
    if (index >= 0 && index < Count()) SetDirectory(items_[static_cast<std::size_t>(index)].value);
  }
  void SetItemIndex(int index) override { Select(index); }

  bool Command(WORD code) override {
    if (code != LBN_DBLCLK) return false;
    Fire([this](TObject*) { OpenCurrent(); }, this);
    return true;
  }
  bool Filter(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override {
    if (RelistTimer(msg, w, result)) return true;
    // Enter opens the directory, rather than reaching the dialog manager.
    if (msg == WM_GETDLGCODE) {
      const auto* key = reinterpret_cast<const MSG*>(l);
      if (key && key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
        result = DLGC_WANTMESSAGE | DefSubclassProc(hwnd_, msg, w, l);
        return true;
      }
    }
    if (msg == WM_KEYDOWN && w == VK_RETURN) {
      Fire([this](TObject*) { OpenCurrent(); }, this);
      result = 0;
      return true;
    }
    return false;
  }

  WinDriveComboBox* drive_box_ = nullptr;

 private:
  void Rebuild() {
    // The root: "C:\\", or "\\\\server\\share\\".
    std::string path = directory_.substr(0, PathRootLength(directory_));
    if (path.empty() || !IsPathSeparator(path.back())) path += PathSeparator();
    std::vector<ListItem> items;
    std::string shown_root = path;
    if (shown_root.size() > 3) shown_root.pop_back();  // "\\\\server\\share"
    items.push_back({shown_root, path, 0, Glyph::OpenFolder});
    int level = 0;
    std::size_t start = path.size();
    while (start < directory_.size()) {
      std::size_t end = start;
      while (end < directory_.size() && !IsPathSeparator(directory_[end])) ++end;
      const std::string part = directory_.substr(start, end - start);
      if (!part.empty()) {
        path = JoinPath(path, part);
        items.push_back({DisplayName(part), path, ++level, Glyph::OpenFolder});
      }
      start = end + 1;
    }
    const int current = static_cast<int>(items.size()) - 1;
    for (const std::string& child : EntryNames(directory_, true))
      items.push_back({DisplayName(child), JoinPath(directory_, child), level + 1, Glyph::ClosedFolder});
    const LRESULT top = SendMessageW(hwnd_, LB_GETTOPINDEX, 0, 0);
    const std::string kept = ItemIndex() >= 0 && ItemIndex() < Count()
                                 ? items_[static_cast<std::size_t>(ItemIndex())].value
                                 : std::string();
    const bool same_directory = shown_ == directory_;
    SetItems(std::move(items));
    Select(current);
    if (same_directory) {
      // Subdirectories made or removed meanwhile: the cursor stays.
      for (int i = 0; i < Count() && !kept.empty(); ++i)
        if (items_[static_cast<std::size_t>(i)].value == kept) Select(i);
      SendMessageW(hwnd_, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    }
    shown_ = directory_;
    Follow(directory_, [this] { Rebuild(); });
  }

  std::string directory_;
  std::string shown_;
  TFileListBox* file_list_ = nullptr;
};

void WinDriveComboBox::SetDirList(TDirectoryListBox* list) {
  dir_list_ = dynamic_cast<WinDirectoryListBox*>(list);
  if (dir_list_) {
    dir_list_->drive_box_ = this;
    ShowDriveOf(dir_list_->Directory());
  }
}

void WinDriveComboBox::ReloadDrives() {
  drives_ = BrowsableDrives();
  for (TDrive& drive : drives_) {
    const auto known = labels_->find(drive.root);
    if (known != labels_->end()) drive.label = known->second;
  }
  SendMessageW(hwnd_, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < Count(); ++i)
    SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(ItemText(i)).c_str()));
  ShowDriveOf(dir_list_ ? dir_list_->Directory() : CurrentDirectory());
  ReadLabels();
}

void WinDriveComboBox::ReadLabels() {
  // Asking a volume its name may hang (an offline network drive, a slow
  // mount): never on the windows' thread.
  std::vector<std::string> roots;
  for (const TDrive& drive : drives_) roots.push_back(drive.root);
  std::thread([this, roots, alive = alive_] {
    for (const std::string& root : roots) {
      const std::wstring wide = WidePath(root);
      const UINT type = GetDriveTypeW(wide.c_str());
      // Floppy drives would spin up (or complain) for a name.
      if (type == DRIVE_REMOVABLE && (root[0] == 'A' || root[0] == 'B')) continue;
      wchar_t name[MAX_PATH + 1] = L"";
      if (!GetVolumeInformationW(wide.c_str(), name, MAX_PATH + 1, nullptr, nullptr, nullptr,
                                 nullptr, 0))
        continue;
      const std::string label = Utf8(name);
      if (label.empty()) continue;
      RunLater([this, alive, root, label] {
        if (*alive) SetLabel(root, label);
      });
    }
  }).detach();
}

void WinDriveComboBox::Chosen() {
  const int index = ItemIndex();
  if (!dir_list_ || index < 0 || index >= Count()) return;
  const std::string root = drives_[static_cast<std::size_t>(index)].root;
  const std::string current = dir_list_->Directory();
  std::string target = root;
  if (DriveOf(current, drives_) == root) {
    target = current;
  } else {
    // The drive's own current directory, as Windows keeps one per drive
    // (SetCurrentDirectory keeps ours); its root when that is gone.
    wchar_t full[MAX_PATH];
    const std::wstring drive = Wide(root.substr(0, 2));
    const DWORD n = GetFullPathNameW(drive.c_str(), MAX_PATH, full, nullptr);
    if (n > 0 && n < MAX_PATH) target = LayerPath(full);
  }
  Fire(
      [this, target, root](TObject*) {
        try {
          try {
            dir_list_->SetDirectory(target);
          } catch (const Exception&) {
            if (target == root) throw;
            dir_list_->SetDirectory(root);  // that directory is gone: the drive's root
          }
          shown_ = ItemIndex();
        } catch (...) {
          ShowDriveOf(dir_list_->Directory());  // stay on the drive we are on
          throw;
        }
      },
      this);
}

class WinFilterComboBox : public WinControl<TFilterComboBox> {
 public:
  WinFilterComboBox(TForm& form, TControl* parent) : WinControl(form, parent) {
    CreateHandle(WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0);
  }
  void SetFilter(const std::string& filter) override {
    descriptions_.clear();
    masks_.clear();
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= filter.size()) {
      std::size_t end = filter.find('|', start);
      if (end == std::string::npos) end = filter.size();
      parts.push_back(filter.substr(start, end - start));
      start = end + 1;
    }
    SendMessageW(hwnd_, CB_RESETCONTENT, 0, 0);
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
      descriptions_.push_back(parts[i]);
      masks_.push_back(parts[i + 1]);
      SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(parts[i]).c_str()));
    }
    applied_ = Count() > 0 ? 0 : -1;
    SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(applied_), 0);
    if (file_list_) file_list_->SetMask(Mask());
  }
  std::string Mask() const override {
    const int index = ItemIndex();
    return index >= 0 && index < Count() ? masks_[static_cast<std::size_t>(index)] : "*.*";
  }
  void SetFileList(TFileListBox* list) override {
    file_list_ = list;
    if (list) list->SetMask(Mask());
  }
  int Count() const override { return static_cast<int>(masks_.size()); }
  std::string ItemText(int index) const override {
    return index >= 0 && index < Count() ? descriptions_[static_cast<std::size_t>(index)] : std::string();
  }
  int ItemIndex() const override { return static_cast<int>(SendMessageW(hwnd_, CB_GETCURSEL, 0, 0)); }
  void SetItemIndex(int index) override {
    SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    Changed();
  }
  void Layout() override { PlaceComboBox(hwnd_, bounds_, Dpi(), 100); }
  bool Command(WORD code) override {
    const bool dropped = SendMessageW(hwnd_, CB_GETDROPPEDSTATE, 0, 0);
    if ((code == CBN_SELCHANGE && !dropped) || code == CBN_SELENDOK || code == CBN_CLOSEUP) {
      if (ItemIndex() != applied_) Changed();
      return true;
    }
    return false;
  }
  HBRUSH CtlColor(HDC) override { return nullptr; }

 private:
  void Changed() {
    applied_ = ItemIndex();
    if (file_list_) Fire([this](TObject*) { file_list_->SetMask(Mask()); }, this);
  }

  std::vector<std::string> descriptions_, masks_;
  TFileListBox* file_list_ = nullptr;
  int applied_ = -1;
};

}  // namespace

TFileListBox* TFileListBox::Create(TForm& form, TControl* parent) {
  return Own(form, std::make_unique<WinFileListBox>(form, parent));
}
TDirectoryListBox* TDirectoryListBox::Create(TForm& form, TControl* parent) {
  return Own(form, std::make_unique<WinDirectoryListBox>(form, parent));
}
TDriveComboBox* TDriveComboBox::Create(TForm& form, TControl* parent) {
  return Own(form, std::make_unique<WinDriveComboBox>(form, parent));
}
TFilterComboBox* TFilterComboBox::Create(TForm& form, TControl* parent) {
  return Own(form, std::make_unique<WinFilterComboBox>(form, parent));
}
