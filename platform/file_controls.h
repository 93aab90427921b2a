// SPDX-License-Identifier: MIT
#pragma once

// The linked file-system controls: a drive box drives a directory list, and
// the directory list and a filter box drive a file list. A directory that
// cannot be entered raises Exception, which reaches the error box. Names
// and paths are native (see names.h); items show them as DisplayName does.

#include <string>

#include "controls.h"

class TFileListBox;
class TDirectoryListBox;

// What the two lists share: one selection and a fixed item height.
class TCustomListBox : public TControl {
 public:
  virtual void SetItemHeight(int height) = 0;
  virtual int Count() const = 0;
  // An item as shown.
  virtual std::string ItemText(int index) const = 0;
  // The item with the cursor, or -1.
  virtual int ItemIndex() const = 0;
  // Moves the cursor and the selection, as the user does.
  virtual void SetItemIndex(int index) = 0;
};

class TFileListBox : public TCustomListBox {
 public:
  static TFileListBox* Create(TForm& form, TControl* parent);

  // Semicolon-separated name patterns, matched without regard to case.
  virtual void SetMask(const std::string& mask) = 0;
  virtual std::string Mask() const = 0;
  virtual void SetDirectory(const std::string& directory) = 0;
  virtual std::string Directory() const = 0;
  virtual void SetShowGlyphs(bool on) = 0;

  // The selected file's full path, or empty text when nothing is selected.
  virtual std::string FileName() const = 0;
  // Selects the file of that exact name, as a click does; false when it is
  // not listed.
  virtual bool SelectName(const std::string& name) = 0;

  // Raised when the selection moves to another file, and after every refill
  // (when first shown and after a change of directory or mask), which leaves
  // nothing selected.
  TNotifyEvent OnChange;

  virtual void Refill() = 0;
  // Lists the directory anew as it is now, keeping the selection where its
  // file is still there; raises no OnChange, so the fields stay as they are.
  virtual void Refresh() = 0;
};

class TDirectoryListBox : public TCustomListBox {
 public:
  static TDirectoryListBox* Create(TForm& form, TControl* parent);

  // The current directory with its parents, then its subdirectories.
  virtual std::string Directory() const = 0;
  // Enters the directory, makes it the process's current directory and
  // refills the linked file list; throws Exception when it cannot be entered.
  virtual void SetDirectory(const std::string& directory) = 0;
  virtual void SetFileList(TFileListBox* list) = 0;
  // Enters the directory of the item with the cursor, as Enter does.
  virtual void OpenCurrent() = 0;
};

class TDriveComboBox : public TControl {
 public:
  static TDriveComboBox* Create(TForm& form, TControl* parent);

  virtual void SetDirList(TDirectoryListBox* list) = 0;
  // Selects the drive that holds `directory`, without moving anything.
  virtual void ShowDriveOf(const std::string& directory) = 0;
  // Reads the drives again.
  virtual void ReloadDrives() = 0;
  virtual int Count() const = 0;
  virtual std::string ItemText(int index) const = 0;
  virtual int ItemIndex() const = 0;
  // Chooses a drive, as the user does: the directory list moves there.
  virtual void ChooseItem(int index) = 0;
};

class TFilterComboBox : public TControl {
 public:
  static TFilterComboBox* Create(TForm& form, TControl* parent);

  // "description|mask|description|mask..."; the first entry is selected.
  virtual void SetFilter(const std::string& filter) = 0;
  virtual std::string Mask() const = 0;
  virtual void SetFileList(TFileListBox* list) = 0;
  virtual int Count() const = 0;
  virtual std::string ItemText(int index) const = 0;
  virtual int ItemIndex() const = 0;
  // Chooses an entry, as the user does: the file list follows.
  virtual void SetItemIndex(int index) = 0;
};
