// SPDX-License-Identifier: MIT
#pragma once

// The file controls on Qt: list widgets and combo boxes that follow their
// directory through QFileSystemWatcher. The drive box shows the user's
// places and mounted file systems (posix/), there being no drive letters.

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QListWidget>
#include <QTimer>
#include <functional>

#include "controls_qt.h"
#include "directory.h"
#include "file_controls.h"

// Follows a directory's changes by other programs for a list: one relist
// for a burst of changes (a conversion or a copy makes thousands), and none
// while the list takes no input (its window busy converting, which relists
// it at the end); it is relisted once it takes input again.
class DirectoryFollower : public QObject {
 public:
  DirectoryFollower(QWidget* list, std::function<void()> relist);
  void Watch(const std::string& directory);
  // The list was relisted otherwise: nothing is left to follow up.
  void Relisted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Follow(bool on);

  QWidget* list_;
  std::string directory_;
  std::function<void()> relist_;
  QFileSystemWatcher watcher_;
  QTimer burst_;
  bool stale_ = false;
};

template <class Api>
class QtListBox : public QtControl<Api, QListWidget> {
 public:
  explicit QtListBox(QWidget* parent);
  void SetItemHeight(int height) override;
  int Count() const override { return this->count(); }
  std::string ItemText(int index) const override;
  int ItemIndex() const override { return this->currentRow(); }
  void SetItemIndex(int index) override { this->setCurrentRow(index); }

 protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // A list refilled while the keyboard is elsewhere does not tell screen
  // readers that its new current item has the focus (Qt 6.4's list would,
  // and Orca would follow it away from the control the user is in).
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    if (this->hasFocus())
      QListWidget::currentChanged(current, previous);
    else
      QAbstractItemView::currentChanged(current, previous);
  }
  // Rebuilds the items, then puts the cursor back on the entry `kept` (its
  // exact name) where it is still there, and the scrolling where it was.
  void RebuildKeepingPlace(const QByteArray& kept, const std::function<void()>& rebuild);
};

class QtFileListBox : public QtListBox<TFileListBox> {
 public:
  explicit QtFileListBox(QWidget* parent);
  void SetMask(const std::string& mask) override;
  std::string Mask() const override { return mask_; }
  void SetDirectory(const std::string& directory) override;
  std::string Directory() const override { return directory_; }
  void SetShowGlyphs(bool on) override;
  std::string FileName() const override;
  bool SelectName(const std::string& name) override;
  void Refill() override;
  void Refresh() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void AddItems();

  std::string directory_;
  DirectoryFollower follower_;  // other programs' changes show at once
  std::string mask_ = "*.*";
  bool filled_ = false;
  bool refilling_ = false;
  bool show_glyphs_ = false;
};

class QtDriveComboBox;

class QtDirectoryListBox : public QtListBox<TDirectoryListBox> {
 public:
  explicit QtDirectoryListBox(QWidget* parent);
  std::string Directory() const override { return directory_; }
  void SetDirectory(const std::string& directory) override;
  void SetFileList(TFileListBox* list) override;
  void OpenCurrent() override;
  void SetDriveBox(QtDriveComboBox* box) { drive_box_ = box; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OpenItem(QListWidgetItem* item);
  void Rebuild();

  std::string directory_;
  DirectoryFollower follower_;
  TFileListBox* file_list_ = nullptr;
  QtDriveComboBox* drive_box_ = nullptr;
};

class QtDriveComboBox : public QtControl<TDriveComboBox, QComboBox> {
 public:
  explicit QtDriveComboBox(QWidget* parent);
  void SetDirList(TDirectoryListBox* list) override;
  void ShowDriveOf(const std::string& directory) override;
  void ReloadDrives() override;
  int Count() const override { return count(); }
  std::string ItemText(int index) const override { return S(itemText(index)); }
  int ItemIndex() const override { return currentIndex(); }
  void ChooseItem(int index) override;

 protected:
  void showPopup() override;

 private:
  std::vector<TDrive> drives_;
  TDirectoryListBox* dir_list_ = nullptr;
};

class QtFilterComboBox : public QtControl<TFilterComboBox, QComboBox> {
 public:
  explicit QtFilterComboBox(QWidget* parent);
  void SetFilter(const std::string& filter) override;
  std::string Mask() const override;
  void SetFileList(TFileListBox* list) override;
  int Count() const override { return count(); }
  std::string ItemText(int index) const override { return S(itemText(index)); }
  int ItemIndex() const override { return currentIndex(); }
  void SetItemIndex(int index) override { setCurrentIndex(index); }

 private:
  TFileListBox* file_list_ = nullptr;
};
