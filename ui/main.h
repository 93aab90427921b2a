// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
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
  TMenuItem* MenuManual;
  TMenuItem* About1;

  // What the program starts with. Files given (as a file manager's Open
  // With gives them) are taken as a drop is: one is picked as if chosen in
  // the list, its directory shown; several, or folders, are converted. With
  // none, the directory of the last run is shown.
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
  void MenuManualClick(TObject* sender);
  void About1Click(TObject* sender);
  void ProgressCancel(TObject* sender);

  // Puts a source and its proposed destination into the two fields.
  void PickSource(const std::string& path);
  // Shows the file's directory and picks the file there, as a click does.
  void ShowFile(const std::string& path);
  // Files and folders from a drop or the command line.
  void TakeFiles(const std::vector<std::string>& paths);
  // The caption names the mode, so that UTF-16 is seen while it is on.
  void ShowMode();
  // What the window remembers between runs: the directory, the file type,
  // where it stood.
  void RestoreState();
  void SaveState();
  // A path as the user reads it: whole, and from the directory shown when
  // typed relative.
  std::string Shown(const std::string& path) const;
  void ProposeDestination();
  void EditSrcFileNameChange(TObject* sender);
  void EditDestFileNameChange(TObject* sender);

  sorane::ConvertOptions Options() const;
  // The outcome of one job as its message says it.
  std::string Outcome(const sorane::BatchJob& job) const;
  enum class Step { Check, Convert };
  // Checks the batch (collisions, what each source holds) or converts the
  // jobs that have no result yet, one after another, off the window
  // thread; the window keeps painting, and the progress window comes up
  // when it takes a while. Returns once done (jobs not reached after 中止
  // are Cancelled), the focus back on `focus` (by default, where it is now).
  void RunJobs(sorane::Batch& batch, Step step, TControl* focus = nullptr);
  // `earlier`: the batch's files already taken out as earlier outputs.
  void ConvertDropped(std::vector<std::string> paths, std::size_t earlier = 0);

  std::unique_ptr<TFormProgress> progress_;
  std::atomic<bool>* cancel_ = nullptr;  // while a conversion runs
  bool close_requested_ = false;
  bool dest_edited_ = false;  // the user typed the destination: no more proposals
};

extern TFormMain* FormMain;
