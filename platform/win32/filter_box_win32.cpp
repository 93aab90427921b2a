// SPDX-License-Identifier: MIT
// The filter box on the Win32 API: "description|mask" pairs, the chosen
// mask given to its file list.
#include "file_controls_win32.h"

namespace {

// Offers named masks in a drop-down list and passes the chosen one to a file list. SetFilter
// splits its text into `descriptions_` and `masks_`, which run parallel to the combo box's items,
// and selects the first. Command and SetItemIndex lead to Changed, which calls SetMask on the
// linked list. `file_list_` is not owned and may be null.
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
    // `<=` keeps an empty last part: "All|" gives "All" and "", still a pair.
    while (start <= filter.size()) {
      std::size_t end = filter.find('|', start);
      if (end == std::string::npos) end = filter.size();
      parts.push_back(filter.substr(start, end - start));
      start = end + 1;
    }
    SendMessageW(hwnd_, CB_RESETCONTENT, 0, 0);
    // A last part without a partner is left out: "A|*.a|B" gives one entry, A with *.a.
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
    if (ChoiceMade(hwnd_, code)) {
      // ChoiceMade can be true twice for one choice; comparing with `applied_` keeps the file list
      // from being refilled the second time.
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

TFilterComboBox* TFilterComboBox::Create(TForm& form, TControl* parent) {
  return OwnNew<WinFilterComboBox>(form, parent);
}
