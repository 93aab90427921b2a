// SPDX-License-Identifier: MIT
// Form description of the main window.
#include "ui/main.h"

// Builds the main window in one pass: frame and menu first, then the controls at fixed pixel
// positions, then their captions, links, tab order and handlers. The control and menu pointers get
// their values here, so this has to run before other code uses them. Choices flow through links
// between the controls: the drive box feeds the directory list, which feeds the file list, and the
// file type box feeds the file list too.
void TFormMain::CreateControls() {
  SetCaption("Unicode(UCS-2) → ソラネ");
  SetBorderStyle(TBorderStyle::Single);  // fixed size, no maximise button
  SetClientSize(496, 315);
  SetFormFont("ＭＳ Ｐゴシック", 12);

  MainMenu1 = TMainMenu::Create(*this);
  File1 = MainMenu1->Add("コマンド(&C)");
  MenuUtf16 = File1->Add("UTF-16 として変換(&U)");
  MenuUtf16->SetAutoCheck(true);
  MenuExit = File1->Add("終了(&X)");
  MenuExit->SetShortCut("Ctrl+Q");
  Help1 = MainMenu1->Add("ヘルプ(&H)");
  MenuManual = Help1->Add("マニュアル(&M)");
  MenuManual->SetShortCut("F1");
  About1 = Help1->Add("バージョン情報(&A)...");
  SetMenu(MainMenu1);

  //                                          left  top  width height
  Label2           = Place<TLabel>           ( 12,  12,   92,   12);
  Label1           = Place<TLabel>           (192,  12,   73,   12);
  FileListBox      = Place<TFileListBox>     ( 12,  32,  165,  133);
  DirectoryListBox = Place<TDirectoryListBox>(188,  32,  149,  133);
  ButtonExit       = Place<TButton>          (376,  20,   89,   37);
  Label3           = Place<TLabel>           ( 12, 172,   92,   12);
  FilterComboBox   = Place<TFilterComboBox>  ( 12, 188,  165,   20);
  Label4           = Place<TLabel>           (192, 172,   55,   12);
  DriveComboBox    = Place<TDriveComboBox>   (188, 188,  149,   18);
  ButtonConvert    = Place<TButton>          (352, 168,  125,   45);
  Label6           = Place<TLabel>           ( 12, 216,  144,   12);
  EditSrcFileName  = Place<TEdit>            ( 12, 232,  473,   21);
  Label5           = Place<TLabel>           ( 12, 264,  188,   12);
  // The lowest control: it ends at 280 + 21 = 301 of the 315 client height, and at 12 + 473 = 485
  // of the 496 width. The size is fixed, so a control added below needs a larger SetClientSize.
  EditDestFileName = Place<TEdit>            ( 12, 280,  473,   21);

  Label2->SetCaption("変換元ファイル(&F)");
  Label2->SetFocusControl(FileListBox);
  Label1->SetCaption("ディレクトリ(&D)");
  Label1->SetFocusControl(DirectoryListBox);

  // Same pattern as the first entry of FilterComboBox below; change both together, or the list and
  // the box disagree at the start.
  FileListBox->SetMask("*.txt");
  FileListBox->SetItemHeight(16);
  FileListBox->SetShowGlyphs(true);
  // Set only after every Place call, so a change raised during the rest of the setup finds all the
  // control pointers assigned.
  FileListBox->OnChange = Handler(&TFormMain::FileListBoxChange);
  SetTabOrder(FileListBox, 0);

  DirectoryListBox->SetItemHeight(16);
  DirectoryListBox->SetFileList(FileListBox);
  SetTabOrder(DirectoryListBox, 1);

  ButtonExit->SetCaption("終了");
  ButtonExit->SetFont("ＭＳ Ｐゴシック", 16);
  ButtonExit->OnClick = Handler(&TFormMain::ButtonExitClick);
  SetTabOrder(ButtonExit, 7);

  Label3->SetCaption("ファイルの種類(&T)");
  Label3->SetFocusControl(FilterComboBox);
  // Pairs split by bars, the text shown and then its pattern: two entries here.
  FilterComboBox->SetFilter("テキストファイル (*.txt)|*.txt|全てのファイル (*.*)|*.*");
  FilterComboBox->SetFileList(FileListBox);
  SetTabOrder(FilterComboBox, 3);

  Label4->SetCaption("ドライブ(&D)");
  Label4->SetFocusControl(DriveComboBox);
  DriveComboBox->SetDirList(DirectoryListBox);
  SetTabOrder(DriveComboBox, 2);

  ButtonConvert->SetCaption("変換！");
  ButtonConvert->SetFont("ＭＳ Ｐ明朝", 32);
  ButtonConvert->OnClick = Handler(&TFormMain::ButtonConvertClick);
  SetTabOrder(ButtonConvert, 5);

  Label6->SetCaption("変換元のファイル名(&Source)");
  Label6->SetFocusControl(EditSrcFileName);
  EditSrcFileName->SetFont("ＭＳ ゴシック", 13);
  SetTabOrder(EditSrcFileName, 6);

  Label5->SetCaption("生成される変換後のファイル名(&Dest)");
  Label5->SetFocusControl(EditDestFileName);
  EditDestFileName->SetFont("ＭＳ ゴシック", 13);
  // Tab order differs from creation order: from the destination (4) Tab goes to the convert button
  // (5), then up to the source (6) and on to exit (7).
  SetTabOrder(EditDestFileName, 4);

  // Files dropped anywhere on the window.
  SetAcceptFiles(true);

  EditSrcFileName->OnChange = Handler(&TFormMain::EditSrcFileNameChange);
  EditDestFileName->OnChange = Handler(&TFormMain::EditDestFileNameChange);
  MenuUtf16->OnClick = Handler(&TFormMain::MenuUtf16Click);
  // Shares the button's handler, so both ways out behave alike.
  MenuExit->OnClick = Handler(&TFormMain::ButtonExitClick);
  MenuManual->OnClick = Handler(&TFormMain::MenuManualClick);
  About1->OnClick = Handler(&TFormMain::About1Click);
}
