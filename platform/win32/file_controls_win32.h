// SPDX-License-Identifier: MIT
#pragma once

// What the file controls of the Win32 layer share, for them alone: owner-
// drawn lists with their glyphs, that follow their directory as other
// programs change it. Each control is in a file of its own: the file list,
// the directory list, the drive box and the filter box.

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_controls.h"
#include "win32.h"

// A combo box's window is as high as its dropped-down list (`list_height`
// more designed pixels); the box itself is as high as its field.
void PlaceComboBox(HWND hwnd, const TRect& bounds, UINT dpi, int list_height);
// Whether a combo box's notification ends a choice: a change made with its
// list closed (with the keys), or the list closed on one.
bool ChoiceMade(HWND hwnd, WORD code);

// Calls `changed` on the windows' thread after other programs change the
// directory. The waiting is done on a thread of its own: a directory on a
// network drive that went away may keep it there for minutes.
class DirectoryWatcher {
 public:
  ~DirectoryWatcher() { Stop(); }

  void Watch(const std::string& directory, std::function<void()> changed);
  void Stop();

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

struct ListItem {
  std::string text;  // as shown
  std::string value;  // the exact name or path
  int level = 0;
  Glyph glyph = Glyph::None;
};

// An item of a list or a combo box: its glyph, indented, then its text.
void DrawListItem(const DRAWITEMSTRUCT& item, const ListItem* entry, UINT dpi, bool focus_rect);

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

// Makes `box` show the drive of each directory `list` moves to; false when
// the list is none of this layer's (directory_list_win32.cpp).
bool LinkDriveBox(TDirectoryListBox* list, TDriveComboBox* box);
