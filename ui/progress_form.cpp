// SPDX-License-Identifier: MIT
// Form description of the progress window.
#include "progress.h"

void TFormProgress::CreateControls() {
  SetCaption("ソラネ");
  SetBorderStyle(TBorderStyle::Dialog);
  SetClientSize(320, 96);
  SetFormFont("ＭＳ Ｐゴシック", 12);

  //                                         left  top  width height
  LabelFileName = Place<TLabel>(              12,  12,  296,   14);
  ProgressBar1  = Place<TProgressBar>(        12,  34,  296,   18);
  ButtonCancel  = Place<TButton>(            116,  62,   89,   25);

  LabelFileName->SetAutoSize(false);
  LabelFileName->SetEllipsis(TEllipsis::Path);  // the end of a long path says most
  ProgressBar1->SetRange(0, 1000);

  ButtonCancel->SetCaption("中止");
  ButtonCancel->OnClick = Handler(&TFormProgress::ButtonCancelClick);
  SetCancelButton(ButtonCancel);
  SetTabOrder(ButtonCancel, 0);
  SetActiveControl(ButtonCancel);
}
