// SPDX-License-Identifier: MIT
// Form description of the About window.
#include "about.h"
#include "version.h"

namespace {
// Both the text shown and the address opened: LabelGotoURLClick passes the label's caption to
// OpenUrl, so extra wording here would end up in the address.
constexpr const char* kSupportAddress = "https://sorane.example/support/";
constexpr const char* kNotice = "(C) 2026 Sorane Project";

// The backgrounds are fixed, so the text colours are too: a dark theme's
// light text would vanish on the light green.
constexpr TColor kText(0, 0, 0);
constexpr TColor kRed(255, 0, 0);
}  // namespace

// Gives the control pointers their first values, so the constructor runs it before touching
// LabelTime. Panel1 has to be placed first because the icon and the labels take it as their
// parent.
void TFormAbout::CreateControls() {
  SetCaption("バージョン情報");
  SetBorderStyle(TBorderStyle::Dialog);
  SetClientSize(336, 221);
  SetPosition(TPosition::MainFormCenter);
  SetFormColor(TColor(0, 255, 128));
  SetFormFont("ＭＳ Ｐゴシック", 12);

  //                                           left  top  width height
  Panel1       = Place<TPanel>(                  8,   8,  321,  169);
  ProgramIcon  = Place<TImage>(Panel1,          16,  20,   32,   32);
  ProductName  = Place<TLabel>(Panel1,          68,  16,  125,   15);
  Version      = Place<TLabel>(Panel1,          88,  40,   84,   15);
  LabelNotice  = Place<TLabel>(Panel1,          56,  68,  208,   15);
  Label3       = Place<TLabel>(Panel1,          20,  96,  157,   15);
  LabelGotoURL = Place<TLabel>(Panel1,          28, 116,  273,   15);
  Label1       = Place<TLabel>(Panel1,          28, 142,  105,   15);
  LabelTime    = Place<TLabel>(Panel1,         140, 142,   64,   15);
  // Placed on the form itself, below the panel: Panel1 ends at 8 + 169 = 177 and the button spans
  // 188 to 213, inside the client height of 221.
  OKButton     = Place<TButton>(               111, 188,  118,   25);

  Panel1->SetBevels(TBevel::Lowered, TBevel::Raised);
  Panel1->SetColor(TColor(128, 255, 128));

  ProgramIcon->ShowApplicationIcon();

  ProductName->SetFont("ＭＳ Ｐゴシック", 15, fsBold, kText);
  ProductName->SetCaption("ソラネ");
  Version->SetFont("ＭＳ Ｐゴシック", 15, fsBold, kText);
  Version->SetCaption("Version " SORANE_SHORT_VERSION_STR);
  LabelNotice->SetFont("ＭＳ Ｐゴシック", 15, fsBold, kText);
  LabelNotice->SetCaption(kNotice);
  Label3->SetFont("ＭＳ Ｐゴシック", 15, fsBold, kRed);
  Label3->SetCaption("サポート・ホームページ");

  LabelGotoURL->SetAutoSize(false);  // as tall as its underlined line needs
  LabelGotoURL->SetAlignment(TAlignment::Center);
  LabelGotoURL->SetFont("ＭＳ Ｐゴシック", 15, fsUnderline, kRed);
  LabelGotoURL->SetColor(TColor(255, 255, 128));
  LabelGotoURL->SetCursor(TCursor::HandPoint);
  LabelGotoURL->SetCaption(kSupportAddress);
  LabelGotoURL->OnClick = Handler(&TFormAbout::LabelGotoURLClick);

  Label1->SetFont("ＭＳ Ｐゴシック", 15, fsNone, kText);
  Label1->SetCaption("コンパイル日時：");
  // No caption is set here; the constructor fills in the build stamp once this method returns.
  LabelTime->SetFont("ＭＳ Ｐゴシック", 15, fsNone, kText);

  OKButton->SetCaption("OK");
  OKButton->SetModalResult(mrOk);
  SetDefaultButton(OKButton);
  // One button is both default and cancel, so Enter and Esc alike end the dialog with mrOk.
  SetCancelButton(OKButton);
  SetTabOrder(OKButton, 0);
  SetActiveControl(OKButton);
}
