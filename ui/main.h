// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert.h"
#include "file_controls.h"
#include "form.h"

class TFormProgress;

// The main window: a small file browser, the two name fields and the
// Convert button.
class TFormMain : public TForm {
 public:
  TFormMain();
  ~TFormMain() override;

  TLabel* Label2;
  TLabel* Label1;
  TFileListBox* FileListBox;
  TDirectoryListBox* DirectoryListBox;
  TButton* ButtonExit;
  TLabel* Label3;
  TFilterComboBox* FilterComboBox;
  TLabel* Label4;
  TDriveComboBox* DriveComboBox;
  TButton* ButtonConvert;
  TLabel* Label6;
  TEdit* EditSrcFileName;
  TLabel* Label5;
  TEdit* EditDestFileName;
  TMainMenu* MainMenu1;
  TMenuItem* File1;
  TMenuItem* MenuUtf16;  // join surrogate pairs; remembered across runs
  TMenuItem* MenuExit;
  TMenuItem* Help1;
  TMenuItem* About1;

  // Files given when the program starts: one is picked as if chosen in the
  // list, its directory shown; several are converted as a drop is.
  void OpenFiles(const std::vector<std::string>& paths);

  // Shown while a conversion takes longer than about half a second.
  TFormProgress* FormProgress() const { return progress_.get(); }

 protected:
  bool CloseQuery() override;
  bool KeyPress(TKey key) override;
  bool CanDropFiles(const std::vector<std::string>& paths) override;
  void DropFiles(const std::vector<std::string>& paths) override;

 private:
  void CreateControls();  // the form description, in main_form.cpp

  void FileListBoxChange(TObject* sender);
  void ButtonConvertClick(TObject* sender);
  void ButtonExitClick(TObject* sender);
  void MenuUtf16Click(TObject* sender);
  void About1Click(TObject* sender);
  void ProgressCancel(TObject* sender);

  // Puts a source and its proposed destination into the two fields.
  void PickSource(const std::string& path);
  void ProposeDestination();
  void EditSrcFileNameChange(TObject* sender);
  void EditDestFileNameChange(TObject* sender);

  struct Job {
    std::string source, destination;
    std::optional<sorane::ConvertResult> result;  // set beforehand when refused
    sorane::TextStats stats = {};
    int error = 0;      // the system's reason for a failure
    bool kept = false;  // its destination exists, and the user said keep it
    sorane::ByteOrder order = sorane::ByteOrder::Little;  // of text without a mark
  };
  sorane::ConvertOptions Options() const;
  // Converts the jobs that have no result yet, one after another, off the
  // window thread; the window keeps painting, and the progress window comes
  // up when it takes a while. With `check_first`, the batch is checked
  // there first (collisions, 8-bit text). Returns once every job has its
  // result (those not reached after 中止 are Cancelled), the focus back on
  // `focus` (by default, where it is now).
  void RunJobs(std::vector<Job>& jobs, bool check_first = false, TControl* focus = nullptr);
  void ConvertDropped(const std::vector<std::string>& paths);

  std::unique_ptr<TFormProgress> progress_;
  std::atomic<bool>* cancel_ = nullptr;  // while a conversion runs
  bool close_requested_ = false;
  bool dest_edited_ = false;  // the user typed the destination: no more proposals
};

extern TFormMain* FormMain;
