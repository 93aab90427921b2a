// SPDX-License-Identifier: MIT
#pragma once

// The linked file-system controls: a drive box drives a directory list, and
// the directory list and a filter box drive a file list. A directory that
// cannot be entered raises Exception, which reaches the error box.

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QListWidget>
#include <QStringList>
#include <functional>

#include "application.h"

class TFileListBox;
class TDirectoryListBox;

// One mounted file system a user would browse.
struct TDrive {
  QString root;
  QString label;
};

// "/" and the mounted file systems that hold user files (no /proc, /sys,
// /dev, /run or pseudo file systems), "/" first.
QList<TDrive> BrowsableDrives();

// The drive that holds `path`: the longest root that contains it.
QString DriveOf(const QString& path, const QList<TDrive>& drives);

// The names of a directory's regular files, or of its subdirectories,
// hidden ones left out, sorted without regard to case. Names keep every
// byte (see FromNativeName).
QStringList EntryNames(const QString& directory, bool directories);

// Whether a name matches one of the semicolon-separated patterns ("*.txt"),
// without regard to case; "*.*" matches every name.
bool MatchesMask(const QString& name, const QString& mask);

// Joins a directory and a name with one separator.
QString JoinPath(const QString& directory, const QString& name);

// What the two lists share: one selection, a fixed item height, and a frame
// that shows when the list has the keyboard focus.
class TCustomListBox : public QListWidget {
 public:
  explicit TCustomListBox(QWidget* parent);
  void SetItemHeight(int height);

 protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // Rebuilds the items, then puts the cursor back on the entry `kept` (its
  // exact name) where it is still there, and the scrolling where it was.
  void RebuildKeepingPlace(const QString& kept, const std::function<void()>& rebuild);
};

class TFileListBox : public TCustomListBox {
 public:
  explicit TFileListBox(QWidget* parent);

  // Semicolon-separated name patterns, matched without regard to case.
  void SetMask(const QString& mask);
  QString Mask() const { return mask_; }
  void SetDirectory(const QString& directory);
  QString Directory() const { return directory_; }
  void SetShowGlyphs(bool on);

  // The selected file's full path, or empty text when nothing is selected.
  QString FileName() const;

  // Raised when the selection moves to another file, and after every refill
  // (when first shown and after a change of directory or mask), which leaves
  // nothing selected.
  TNotifyEvent OnChange;

  void Refill();
  // Lists the directory anew as it is now, keeping the selection where its
  // file is still there; raises no OnChange, so the fields stay as they are.
  void Refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void AddItems();

  QString directory_;
  QFileSystemWatcher watcher_;  // other programs' changes show at once
  QString mask_ = QStringLiteral("*.*");
  bool filled_ = false;
  bool refilling_ = false;
  bool show_glyphs_ = false;
};

class TDirectoryListBox : public TCustomListBox {
 public:
  explicit TDirectoryListBox(QWidget* parent);

  // The current directory with its parents, then its subdirectories.
  QString Directory() const { return directory_; }
  // Enters the directory, makes it the process's current directory and
  // refills the linked file list; throws Exception when it cannot be entered.
  void SetDirectory(const QString& directory);

  void SetFileList(TFileListBox* list);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class TDriveComboBox;
  void OpenItem(QListWidgetItem* item);
  void Rebuild();

  QString directory_;
  QFileSystemWatcher watcher_;
  TFileListBox* file_list_ = nullptr;
  class TDriveComboBox* drive_box_ = nullptr;
};

class TDriveComboBox : public QComboBox {
 public:
  explicit TDriveComboBox(QWidget* parent);

  void SetDirList(TDirectoryListBox* list);
  // Selects the drive that holds `directory`, without moving anything.
  void ShowDriveOf(const QString& directory);
  // Reads the mounted file systems again.
  void ReloadDrives();

 protected:
  void showPopup() override;

 private:
  void DriveChosen(int index);

  QList<TDrive> drives_;
  TDirectoryListBox* dir_list_ = nullptr;
};

class TFilterComboBox : public QComboBox {
 public:
  explicit TFilterComboBox(QWidget* parent);

  // "description|mask|description|mask..."; the first entry is selected.
  void SetFilter(const QString& filter);
  QString Mask() const;
  void SetFileList(TFileListBox* list);

 private:
  TFileListBox* file_list_ = nullptr;
};
