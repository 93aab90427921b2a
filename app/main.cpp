// SPDX-License-Identifier: MIT
// ソラネ: converts UCS-2 text files to UTF-8.
#include "about.h"
#include "ui/main.h"

int main(int argc, char* argv[]) {
  TApplication app(argc, argv);
  try {
    Application->Initialize();
    Application->Title = "ソラネ";
    Application->SetDesktopFileName("example.sorane.Sorane");
    Application->CreateForm(FormMain);
    Application->CreateForm(FormAbout);
    FormMain->OpenFiles(Application->Arguments());  // sorane FILE..., as a file manager starts it
    Application->Run();
  } catch (const std::exception& e) {
    Application->ShowException(e);
  }
  return 0;
}
