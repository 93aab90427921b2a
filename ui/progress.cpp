// SPDX-License-Identifier: MIT
// The progress window's handlers.
#include "progress.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLocale>

TFormProgress::TFormProgress() { CreateControls(); }

void TFormProgress::SetFileName(const QString& name) {
  // The end of a long path says most: which file it is.
  LabelFileName->setText(
      QFontMetrics(LabelFileName->font()).elidedText(name, Qt::ElideMiddle, LabelFileName->width()));
  LabelFileName->setToolTip(name);
  ProgressBar1->setAccessibleName(name);  // screen readers say whose progress it is
  SetProgress(0, std::nullopt);
}

void TFormProgress::SetProgress(std::uint64_t done, std::optional<std::uint64_t> total) {
  if (total && *total > 0) {
    const std::uint64_t permille = std::min<std::uint64_t>(done * 1000 / *total, 1000);
    ProgressBar1->setValue(static_cast<int>(permille));
    ProgressBar1->setFormat(QStringLiteral("%p%"));
  } else {
    ProgressBar1->setValue(0);
    ProgressBar1->setFormat(QStringLiteral("%1 バイト").arg(QLocale(QLocale::Japanese).toString(
        static_cast<qulonglong>(done))));
  }
}

void TFormProgress::ButtonCancelClick(TObject*) { Fire(OnCancel, this); }

void TFormProgress::closeEvent(QCloseEvent* event) {
  // The window goes when the conversion has ended, not before.
  event->ignore();
  Fire(OnCancel, this);
}
