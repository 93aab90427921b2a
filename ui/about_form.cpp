// SPDX-License-Identifier: MIT
// Form description of the About window.
#include <QFontMetrics>
#include <algorithm>

#include "about.h"
#include "version.h"

namespace {
constexpr const char* kSupportAddress = "https://sorane.example/support/";
constexpr const char* kNotice = "(C) 2026 Sorane Project";

// The backgrounds are fixed, so the text colours are too: a dark theme's
// light text would vanish on the light green.
const TColor kText(0, 0, 0);
const TColor kRed(255, 0, 0);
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

  SetFont(ProductName, "ＭＳ Ｐゴシック", 15, fsBold, kText);
  ProductName->SetCaption("ソラネ");
  SetFont(Version, "ＭＳ Ｐゴシック", 15, fsBold, kText);
  Version->SetCaption("Version " SORANE_SHORT_VERSION_STR);
  SetFont(LabelNotice, "ＭＳ Ｐゴシック", 15, fsBold, kText);
  LabelNotice->SetCaption(kNotice);
  SetFont(Label3, "ＭＳ Ｐゴシック", 15, fsBold, kRed);
  Label3->SetCaption("サポート・ホームページ");

  LabelGotoURL->SetAutoSize(false);
  LabelGotoURL->SetCentered();
  SetFont(LabelGotoURL, "ＭＳ Ｐゴシック", 15, fsUnderline, kRed);
  // Tall enough for the descenders and the underline below them.
  const QFontMetrics metrics(LabelGotoURL->font());
  LabelGotoURL->resize(LabelGotoURL->width(),
                       std::max(15, metrics.ascent() + std::max(metrics.descent(),
                                                                metrics.underlinePos() +
                                                                    metrics.lineWidth()) + 1));
  SetColor(LabelGotoURL, TColor(255, 255, 128));
  LabelGotoURL->setCursor(Qt::PointingHandCursor);
  LabelGotoURL->SetCaption(kSupportAddress);
  LabelGotoURL->OnClick = Handler(&TFormAbout::LabelGotoURLClick);

  SetFont(Label1, "ＭＳ Ｐゴシック", 15, fsNone, kText);
  Label1->SetCaption("コンパイル日時：");
  SetFont(LabelTime, "ＭＳ Ｐゴシック", 15, fsNone, kText);

  OKButton->SetCaption("OK");
  OKButton->SetModalResult(mrOk);
  SetDefaultButton(OKButton);
  SetCancelButton(OKButton);
  SetTabOrder(OKButton, 0);
  SetActiveControl(OKButton);
}
