// SPDX-License-Identifier: MIT
// The drive box on the Win32 API: the drive letters in use, their labels
// read on a thread of their own (a network drive that went away may hang),
// each drive's own current directory when one is chosen.
#include "file_controls_win32.h"

#include <map>
#include <thread>

#include "directory.h"
#include "event_loop.h"
#include "names.h"

namespace {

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
    if (ChoiceMade(hwnd_, code)) {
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
  TDirectoryListBox* dir_list_ = nullptr;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::map<std::string, std::string>> labels_ =
      std::make_shared<std::map<std::string, std::string>>();
  bool reading_labels_ = false;
};

void WinDriveComboBox::SetDirList(TDirectoryListBox* list) {
  dir_list_ = LinkDriveBox(list, this) ? list : nullptr;
  if (dir_list_) ShowDriveOf(dir_list_->Directory());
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
      const std::string label = Narrow(name);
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

}  // namespace

TDriveComboBox* TDriveComboBox::Create(TForm& form, TControl* parent) {
  return OwnNew<WinDriveComboBox>(form, parent);
}
