// The main window's handlers.
#include "main.h"

#include <QGuiApplication>

#include "about.h"
#include "convert.h"
#include "dest_name.h"

TFormMain* FormMain = nullptr;

namespace {

// The window does not answer while it converts; the cursor says so until the
// outcome is shown.
class WaitCursor {
 public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { Release(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
  void Release() {
    if (active_) QGuiApplication::restoreOverrideCursor();
    active_ = false;
  }

 private:
  bool active_ = true;
};

}  // namespace

TFormMain::TFormMain() { CreateControls(); }

void TFormMain::FileListBoxChange(TObject*) {
  const QString path = FileListBox->FileName();
  EditSrcFileName->SetText(path);
  EditDestFileName->SetText(FromNativeName(sorane::MakeDestFileName(NativeName(path))));
}

void TFormMain::ButtonConvertClick(TObject*) {
  WaitCursor wait;
  sorane::ConvertToUtf8(NativeName(EditSrcFileName->Text()), NativeName(EditDestFileName->Text()),
                        [&wait](std::string_view message) {
                          wait.Release();
                          ShowMessage(QString::fromUtf8(message.data(),
                                                        static_cast<qsizetype>(message.size())));
                        });
}

void TFormMain::ButtonExitClick(TObject*) { Close(); }

void TFormMain::About1Click(TObject*) { FormAbout->ShowModal(); }
