// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "form.h"

// The About window: name, version, notice, build stamp and support address.
class TFormAbout : public TForm {
 public:
  TFormAbout();

  TPanel* Panel1;
  TImage* ProgramIcon;
  TLabel* ProductName;
  TLabel* Version;
  TLabel* LabelNotice;
  TLabel* Label3;
  TLabel* LabelGotoURL;
  TLabel* Label1;
  TLabel* LabelTime;
  TButton* OKButton;

 private:
  void CreateControls();  // the form description, in about_form.cpp

  void LabelGotoURLClick(TObject* sender);
};

extern TFormAbout* FormAbout;

// When this program was built: "Dec  5 2026  09:03:07".
std::string BuildStamp();
