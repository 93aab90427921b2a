// The About window's handlers.
#include "about.h"

#include <QDesktopServices>
#include <QUrl>

TFormAbout* FormAbout = nullptr;

QString BuildStamp() { return QStringLiteral(__DATE__ "  " __TIME__); }

TFormAbout::TFormAbout() {
  CreateControls();
  LabelTime->SetCaption(BuildStamp());
}

void TFormAbout::LabelGotoURLClick(TObject*) {
  QDesktopServices::openUrl(QUrl(LabelGotoURL->text()));
}
