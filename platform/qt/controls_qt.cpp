// SPDX-License-Identifier: MIT
#include "controls.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "form.h"

void SetBounds(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(left, top, width, height);
}

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QString StripAccessKey(const QString& caption) {
  QString plain;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;  // "&&" is one "&"
    plain += caption[i];
  }
  return plain;
}

void TLabel::SetCaption(const QString& caption) {
  setText(caption);
  FitText();
  if (buddy()) buddy()->setAccessibleName(StripAccessKey(caption));
}

void TLabel::SetFocusControl(QWidget* control) {
  setBuddy(control);
  if (control) control->setAccessibleName(StripAccessKey(text()));
}

void TLabel::FitText() {
  if (auto_size_) resize(size().expandedTo(sizeHint()));
}

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitText();
}

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    Fire(OnClick, this);
}

TButton::TButton(QWidget* parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, [this] {
    if (modal_result_ != 0) {
      if (auto* form = dynamic_cast<TForm*>(window())) form->SetModalResult(modal_result_);
    }
    Fire(OnClick, this);
  });
}

void TButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  if (!hasFocus()) return;
  QPainter p(this);
  QPen pen(palette().color(QPalette::ButtonText), 1, Qt::DotLine);
  p.setPen(pen);
  p.drawRect(rect().adjusted(4, 4, -5, -5));
}

namespace {

void DrawBevel(QPainter& p, QRect r, TPanel::Bevel bevel, const QPalette& pal) {
  const QColor light = pal.color(QPalette::Light);
  const QColor dark = pal.color(QPalette::Dark);
  const QColor& top_left = bevel == TPanel::Bevel::Raised ? light : dark;
  const QColor& bottom_right = bevel == TPanel::Bevel::Raised ? dark : light;
  p.setPen(top_left);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(bottom_right);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

void TPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  for (Bevel bevel : {outer_, inner_}) {
    if (bevel == Bevel::None) continue;
    DrawBevel(p, r, bevel, palette());
    r.adjust(1, 1, -1, -1);
  }
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
  QObject::connect(this, &QLineEdit::textEdited, this, [this] { Fire(OnChange, this); });
}

TMenuItem* TMainMenu::Add(const QString& caption) {
  QMenu* menu = bar_->addMenu(caption);
  return new TMenuItem(menu, bar_);
}

TMenuItem::TMenuItem(QAction* action, QObject* parent) : QObject(parent), action_(action) {
  QObject::connect(action, &QAction::triggered, this, [this] { Fire(OnClick, this); });
}

TMenuItem* TMenuItem::Add(const QString& caption) {
  return new TMenuItem(menu_->addAction(caption), this);
}

void TMenuItem::SetAutoCheck(bool on) { action_->setCheckable(on); }

bool TMenuItem::Checked() const { return action_->isChecked(); }

void TMenuItem::SetChecked(bool on) { action_->setChecked(on); }
