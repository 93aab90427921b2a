// SPDX-License-Identifier: MIT
// The directory list on the Win32 API: the path from its root down, then
// the subdirectories, entered with a double click or Enter; the file list
// and the drive box follow it.
#include "file_controls_win32.h"

#include "directory.h"
#include "names.h"

namespace {

class WinDirectoryListBox : public WinList<TDirectoryListBox> {
 public:
  WinDirectoryListBox(TForm& form, TControl* parent)
      : WinList(form, parent), directory_(CurrentDirectory()) {
    // Nothing is linked yet, so filling the list is enough; SetDirectory would also change the
    // directory and notify the others.
    Rebuild();
  }

  std::string Directory() const override { return directory_; }
  void SetDirectory(const std::string& directory) override {
    // The argument may refer into items_, as it does from OpenCurrent, and Rebuild replaces
    // items_. From here on only copies of it are used.
    const std::string absolute =
        IsAbsolutePath(directory) ? directory : JoinPath(CurrentDirectory(), directory);
    const std::string path = CleanPath(absolute);
    // The reason on a line of its own, as a file's failure gives it.
    std::string reason;
    // Both checks come before any member changes, so after a failure the list still shows the old
    // directory.
    if (!DirectoryAnswers(path, &reason) || !SetCurrentDirectory(path))
      throw Exception("ディレクトリ「" + DisplayName(path) + "」に移動できません" +
                      (reason.empty() ? "" : ".\n" + reason));
    // Rebuild reads directory_, so it is set first; the drive box and file list follow once the
    // list itself is right.
    directory_ = path;
    Rebuild();
    if (drive_box_) drive_box_->ShowDriveOf(path);
    if (file_list_) file_list_->SetDirectory(path);
  }
  void SetFileList(TFileListBox* list) override {
    file_list_ = list;
    // A newly linked file list is brought to the present directory at once, without waiting for
    // the next change.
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
      // The dialog manager asks with the key's message in lParam, which may be null. Only Enter is
      // claimed, so Tab and the rest keep their usual meaning.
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

  // Set by LinkDriveBox, and null until a drive box is linked.
  TDriveComboBox* drive_box_ = nullptr;

 private:
  void Rebuild() {
    // The root: "C:\\", or "\\\\server\\share\\".
    std::string path = directory_.substr(0, PathRootLength(directory_));
    // The root must end in a separator, as the walk below starts right after it.
    if (path.empty() || !IsPathSeparator(path.back())) path += PathSeparator();
    std::vector<ListItem> items;
    std::string shown_root = path;
    if (shown_root.size() > 3) shown_root.pop_back();  // "\\\\server\\share"
    items.push_back({shown_root, path, 0, Glyph::OpenFolder});
    int level = 0;
    std::size_t start = path.size();
    // For "C:\\Windows\\Fonts" the walk adds "Windows" at level 1 and "Fonts" at level 2 below the
    // root at level 0, each with its full path as value; the subdirectories then get level 3.
    // Doubled separators give an empty part, which is skipped.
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
    // Taken before the subdirectories are added, so it is the row of the directory itself.
    const int current = static_cast<int>(items.size()) - 1;
    for (const std::string& child : EntryNames(directory_, true))
      items.push_back({DisplayName(child), JoinPath(directory_, child), level + 1, Glyph::ClosedFolder});
    // The scroll position and the chosen path have to be read before SetItems replaces the rows.
    const LRESULT top = SendMessageW(hwnd_, LB_GETTOPINDEX, 0, 0);
    const std::string kept = ItemIndex() >= 0 && ItemIndex() < Count()
                                 ? items_[static_cast<std::size_t>(ItemIndex())].value
                                 : std::string();
    // On the first call shown_ is empty, so nothing is restored.
    const bool same_directory = shown_ == directory_;
    SetItems(std::move(items));
    Select(current);
    if (same_directory) {
      // Subdirectories made or removed meanwhile: the cursor stays.
      for (int i = 0; i < Count() && !kept.empty(); ++i)
        if (items_[static_cast<std::size_t>(i)].value == kept) Select(i);
      // Selecting a row may scroll the list, so the old position is put back last. If the chosen
      // row is gone, the selection stays on the directory itself.
      SendMessageW(hwnd_, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    }
    shown_ = directory_;
    // The callback fills the list again with directory_ unchanged, which is the case that keeps
    // the cursor above.
    Follow(directory_, [this] { Rebuild(); });
  }

  std::string directory_;
  std::string shown_;
  TFileListBox* file_list_ = nullptr;
};

}  // namespace

bool LinkDriveBox(TDirectoryListBox* list, TDriveComboBox* box) {
  // A null list or one of another class fails the cast; the box is then not stored and the caller
  // gets false.
  auto* ours = dynamic_cast<WinDirectoryListBox*>(list);
  if (ours) ours->drive_box_ = box;
  return ours != nullptr;
}

TDirectoryListBox* TDirectoryListBox::Create(TForm& form, TControl* parent) {
  return OwnNew<WinDirectoryListBox>(form, parent);
}
