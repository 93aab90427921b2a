// SPDX-License-Identifier: MIT
#include "form.h"

#include <QAccessible>
#include <cmath>
#include <QAccessibleWidget>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScreen>

#include "application.h"
#include "controls.h"

QFont MakeFont(const QString& name, int height, unsigned style) {
  static const std::map<QString, QString> kTwins = {
      {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")},
      {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic")},
      {QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("IPAPMincho")},
      {QStringLiteral("ＭＳ 明朝"), QStringLiteral("IPAMincho")},
  };
  const auto twin = kTwins.find(name);
  QFont font(twin != kTwins.end() ? twin->second : name);
  font.setPixelSize(height);
  font.setBold(style & fsBold);
  font.setUnderline(style & fsUnderline);
  return font;
}

void SetFont(QWidget* w, const QString& name, int height, unsigned style, const TColor& color) {
  w->setFont(MakeFont(name, height, style));
  if (color.isValid()) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    w->setPalette(p);
  }
}

void SetColor(QWidget* w, const TColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, color);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

namespace {

// A form is a frame or a dialog to a screen reader, as its border says, not
// the "filler" a plain widget would be.
QAccessibleInterface* FormAccessible(const QString&, QObject* object) {
  auto* form = dynamic_cast<TForm*>(object);
  if (!form) return nullptr;
  const bool dialog = (form->windowFlags() & Qt::WindowType_Mask) == Qt::Dialog;
  return new QAccessibleWidget(form, dialog ? QAccessible::Dialog : QAccessible::Window);
}

}  // namespace

TForm::TForm() : client_(new QWidget(this)) {
  static const bool installed = [] {
    QAccessible::installFactory(FormAccessible);
    return true;
  }();
  (void)installed;
  SetBorderStyle(TBorderStyle::Single);
  Relayout();
}

void TForm::SetClientSize(int width, int height) {
  client_size_ = QSize(width, height);
  Relayout();
}

void TForm::SetBorderStyle(TBorderStyle style) {
  Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style == TBorderStyle::Single)
    flags |= Qt::Window | Qt::WindowMinimizeButtonHint;
  else
    flags |= Qt::Dialog;
  setWindowFlags(flags);
}

void TForm::SetMenu(TMainMenu* menu) {
  menu_ = menu;
  Relayout();
}

// The client area keeps its designed size; the menu bar comes on top of it.
void TForm::Relayout() {
  int menu_height = 0;
  if (menu_) {
    menu_height = menu_->Bar()->sizeHint().height();
    // At 125 % or 150 % the controls' lines would fall between device
    // pixels below a menu bar of any height, and frames lose their top
    // line: start the client area on a whole device pixel.
    const qreal ratio = devicePixelRatioF();
    for (int extra = 0; extra < 4; ++extra)
      if (std::abs(std::remainder((menu_height + extra) * ratio, 1.0)) < 0.01) {
        menu_height += extra;
        break;
      }
    menu_->Bar()->setGeometry(0, 0, client_size_.width(), menu_height);
  }
  client_->setGeometry(0, menu_height, client_size_.width(), client_size_.height());
  setFixedSize(client_size_.width(), client_size_.height() + menu_height);
}

void TForm::ApplyTabOrder() {
  QWidget* previous = nullptr;
  for (const auto& [order, control] : tab_order_) {
    if (previous) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  Relayout();  // on the screen it is shown on, at that screen's scale
  ApplyTabOrder();
  if (position_ == TPosition::ScreenCenter && screen())
    move(screen()->availableGeometry().center() - frameGeometry().center() + pos());
  QWidget* first = active_control_;
  if (!first && !tab_order_.empty()) first = tab_order_.begin()->second;
  if (first) first->setFocus(Qt::ActiveWindowFocusReason);
}

int TForm::ShowModal() {
  modal_result_ = mrNone;
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  QEventLoop loop;
  modal_loop_ = &loop;
  if (modal_result_ == mrNone) loop.exec(QEventLoop::DialogExec);
  modal_loop_ = nullptr;
  hide();
  setWindowModality(Qt::NonModal);
  return modal_result_;
}

void TForm::SetModalResult(int result) {
  modal_result_ = result;
  if (result != mrNone && modal_loop_) modal_loop_->quit();
}

void TForm::closeEvent(QCloseEvent* event) {
  if (modal_loop_) {
    // Closing a modal form only ends its modal loop.
    event->ignore();
    SetModalResult(mrCancel);
    return;
  }
  QWidget::closeEvent(event);
  if (Application && Application->MainForm() == this) QCoreApplication::quit();
}

void TForm::keyPressEvent(QKeyEvent* event) {
  TButton* target = nullptr;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter presses the focused button, else the default one.
    target = dynamic_cast<TButton*>(focusWidget());
    if (!target) target = default_button_;
  } else if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    target = cancel_button_;
  }
  if (target && target->isEnabled() && target->isVisible()) {
    target->click();
    return;
  }
  QWidget::keyPressEvent(event);
}
