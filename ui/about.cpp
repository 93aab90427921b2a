// SPDX-License-Identifier: MIT
// The About window's handlers.
#include "about.h"

#include <QDesktopServices>
#include <QUrl>

#include "build_stamp.h"

TFormAbout* FormAbout = nullptr;

QString BuildStamp() { return QStringLiteral(SORANE_BUILD_STAMP); }

TFormAbout::TFormAbout() {
  CreateControls();
  LabelTime->SetCaption(BuildStamp());
}

void TFormAbout::LabelGotoURLClick(TObject*) {
  QDesktopServices::openUrl(QUrl(LabelGotoURL->text()));
}
