// SPDX-License-Identifier: MIT
// The About window's handlers.
#include "about.h"

#include "build_stamp.h"
#include "shell.h"

// The constructor creates the controls before it stamps LabelTime, and a click on LabelGotoURL
// opens that label's own caption.
TFormAbout* FormAbout = nullptr;

std::string BuildStamp() { return SORANE_BUILD_STAMP; }

TFormAbout::TFormAbout() {
  CreateControls();
  LabelTime->SetCaption(BuildStamp());
}

void TFormAbout::LabelGotoURLClick(TObject*) {
  OpenUrl(LabelGotoURL->Caption());
}
