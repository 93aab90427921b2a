// SPDX-License-Identifier: MIT
// The file list on the Win32 API: the files of its directory that match
// its mask, kept up to date as other programs change them.
#include "file_controls_win32.h"

#include "directory.h"
#include "names.h"

namespace {

// Lists the files of a directory whose names match a mask, and follows the directory as it
// changes. Until FormShown fills the list, the setters only store their values; after that a new
// mask or directory calls Refill, which clears the selection and fires OnChange. Refresh rebuilds
// the list too, but keeps the selection and scrolling and fires nothing. Both go through Fill,
// which hands Refresh to Follow as the action for later changes. The items stand in the list box
// in the order of `items_`, so one index serves both.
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
    // LB_SETCURSEL sends no LBN_SELCHANGE, so a selection made in code has to fire OnChange
    // itself.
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
    // The selection is kept by name, as indexes shift: if "b.txt" is at 1 and "a.txt" before it is
    // deleted, "b.txt" is selected again at 0. If the kept file is gone, nothing is selected.
    const int index = ItemIndex();
    const std::string kept = index >= 0 && index < Count() ? items_[static_cast<std::size_t>(index)].value
                                                           : std::string();
    const LRESULT top = SendMessageW(hwnd_, LB_GETTOPINDEX, 0, 0);
    Fill();
    Select(-1);
    for (int i = 0; i < Count() && !kept.empty(); ++i)
      if (items_[static_cast<std::size_t>(i)].value == kept) Select(i);
    // Restored last, because selecting an item may scroll the list to it.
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

}  // namespace

TFileListBox* TFileListBox::Create(TForm& form, TControl* parent) {
  return OwnNew<WinFileListBox>(form, parent);
}
