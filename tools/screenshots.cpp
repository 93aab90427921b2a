// SPDX-License-Identifier: MIT
// Renders the main window and the About window into PNG files, as the
// program itself draws them (run with QT_QPA_PLATFORM=offscreen).
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "about.h"
#include "ui/main.h"
#include "names.h"
#include "progress.h"
#include "testing.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sorane-screenshots OUTDIR BROWSEDIR\n");
    return 2;
  }
  TApplication app(argc, argv);
  const QDir out(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
  SetCurrentDirectory(argv[2]);
  Application->Initialize();
  Application->Title = "ソラネ";
  Application->CreateForm(FormMain);
  Application->CreateForm(FormAbout);
  FormMain->Show();
  FormMain->FileListBox->SetItemIndex(0);  // a file picked, both fields filled
  FormAbout->LabelTime->SetCaption("Dec 15 2026  10:00:00");  // the same picture every time
  FormAbout->Show();
  // A long conversion part way through.
  TFormProgress* progress = FormMain->FormProgress();
  progress->SetFileName(FormMain->EditSrcFileName->Text());
  progress->SetProgress(43, 100);
  progress->Show();
  const bool ok = QtWindow(FormMain)->grab().save(out.filePath("main-window.png")) &&
                  QtWindow(FormAbout)->grab().save(out.filePath("about-window.png")) &&
                  QtWindow(progress)->grab().save(out.filePath("progress-window.png"));
  return ok ? 0 : 1;
}
