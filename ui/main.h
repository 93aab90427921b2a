#pragma once

#include "file_controls.h"
#include "form.h"

// The main window: a small file browser, the two name fields and the
// Convert button.
class TFormMain : public TForm {
 public:
  TFormMain();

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
  TMenuItem* MenuExit;
  TMenuItem* Help1;
  TMenuItem* About1;

 private:
  void CreateControls();  // the form description, in main_form.cpp

  void FileListBoxChange(TObject* sender);
  void ButtonConvertClick(TObject* sender);
  void ButtonExitClick(TObject* sender);
  void About1Click(TObject* sender);
};

extern TFormMain* FormMain;
