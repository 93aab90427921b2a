// Form description of the About window.
#include "about.h"

namespace {
constexpr const char* kSupportAddress = "https://sorane.example/support/";
constexpr const char* kNotice = "(C) 2026 Sorane Project";
}  // namespace

void TFormAbout::CreateControls() {
  SetCaption("バージョン情報");
  SetBorderStyle(TBorderStyle::Dialog);
  SetClientSize(336, 221);
  SetPosition(TPosition::ScreenCenter);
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
  OKButton     = Place<TButton>(               111, 188,  118,   25);

  Panel1->SetBevels(TPanel::Bevel::Lowered, TPanel::Bevel::Raised);
  SetColor(Panel1, TColor(128, 255, 128));

  ProgramIcon->SetPicture(QApplication::windowIcon().pixmap(32, 32));

  SetFont(ProductName, "ＭＳ Ｐゴシック", 15, fsBold);
  ProductName->SetCaption("ソラネ");
  SetFont(Version, "ＭＳ Ｐゴシック", 15, fsBold);
  Version->SetCaption("Version 1.0");
  SetFont(LabelNotice, "ＭＳ Ｐゴシック", 15, fsBold);
  LabelNotice->SetCaption(kNotice);
  SetFont(Label3, "ＭＳ Ｐゴシック", 15, fsBold, TColor(255, 0, 0));
  Label3->SetCaption("サポート・ホームページ");

  LabelGotoURL->SetAutoSize(false);
  LabelGotoURL->SetCentered();
  SetFont(LabelGotoURL, "ＭＳ Ｐゴシック", 15, fsUnderline, TColor(255, 0, 0));
  SetColor(LabelGotoURL, TColor(255, 255, 128));
  LabelGotoURL->setCursor(Qt::PointingHandCursor);
  LabelGotoURL->SetCaption(kSupportAddress);
  LabelGotoURL->OnClick = Handler(&TFormAbout::LabelGotoURLClick);

  SetFont(Label1, "ＭＳ Ｐゴシック", 15);
  Label1->SetCaption("コンパイル日時：");
  SetFont(LabelTime, "ＭＳ Ｐゴシック", 15);

  OKButton->SetCaption("OK");
  OKButton->SetModalResult(mrOk);
  SetDefaultButton(OKButton);
  SetCancelButton(OKButton);
  SetTabOrder(OKButton, 0);
  SetActiveControl(OKButton);
}
