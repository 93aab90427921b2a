// SPDX-License-Identifier: MIT
#pragma once

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QListWidget>
#include <functional>

#include "controls_qt.h"
#include "directory.h"
#include "file_controls.h"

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
  QFileSystemWatcher watcher_;  // other programs' changes show at once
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
  QFileSystemWatcher watcher_;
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
