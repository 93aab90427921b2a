// SPDX-License-Identifier: MIT
#include "sheet.h"

#include <QApplication>
#include <QEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <functional>

namespace {

constexpr int kMargin = 8;  // between the dialog's frame and the window's edge
constexpr int kFrame = 1;

// Dims the window and takes every click and key that the dialog leaves, so
// that none reaches the window's controls below.
class DimmedScreen : public QWidget {
 public:
  explicit DimmedScreen(QWidget* window) : QWidget(window) {
    setAcceptDrops(true);  // and refuses them, so the window sees none
    setGeometry(window->rect());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 96));
    // A line round the dialog, as a window's frame would be.
    painter.setPen(palette().color(QPalette::WindowText));
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child->isVisible()) painter.drawRect(child->geometry().adjusted(-kFrame, -kFrame, 0, 0));
  }
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
  void wheelEvent(QWheelEvent* event) override { event->accept(); }
  void keyPressEvent(QKeyEvent* event) override { event->accept(); }
  void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }
  void dragEnterEvent(QDragEnterEvent* event) override { event->ignore(); }
};

// Keeps the window open and the screen over all of it meanwhile, and the
// dialog in its middle whenever it shows or changes size.
class Guard : public QObject {
 public:
  Guard(QWidget* window, QWidget* screen, QWidget* dialog, std::function<void()> place)
      : QObject(window), window_(window), screen_(screen), place_(std::move(place)) {
    window->installEventFilter(this);
    dialog->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == window_) {
      if (event->type() == QEvent::Close) {
        event->ignore();
        return true;
      }
      if (event->type() == QEvent::Resize && screen_) {
        screen_->setGeometry(window_->rect());
        place_();
      }
    } else if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
      place_();
    }
    return false;
  }

 private:
  QWidget* window_;
  QPointer<QWidget> screen_;
  std::function<void()> place_;
};

}  // namespace

bool DialogsInside(const QWidget* window) {
  // A window without the keyboard (a drop from a file manager) gets a
  // dialog window of its own, which the compositor gives the keyboard.
  return window && window->isWindow() && window->isVisible() && window->isActiveWindow() &&
         QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QSize Sheet::Room(const QWidget* window) {
  const int edge = kMargin + kFrame;
  return window->size().shrunkBy(QMargins(edge, edge, edge, edge));
}

Sheet::Sheet(QWidget* window, QWidget* dialog)
    : dialog_(dialog), dialog_parent_(dialog->parentWidget()),
      dialog_flags_(dialog->windowFlags()) {
  if (QWidget* focus = window->focusWidget()) focus_ = focus;
  auto* screen = new DimmedScreen(window);
  screen_ = screen;
  dialog->setParent(screen, Qt::Widget);
  dialog->setAutoFillBackground(true);
  dialog->hide();  // until its own show(), which sets it up
  // What could take input beside the dialog takes none meanwhile; what was
  // off already stays off after.
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child != screen && !child->isWindow() && child->isEnabled()) {
      child->setEnabled(false);
      disabled_.emplace_back(child);
    }
  guard_ = new Guard(window, screen, dialog, [this] { Place(); });
  screen->show();
  screen->raise();
}

void Sheet::Place() {
  if (!screen_ || !dialog_) return;
  const QRect room = screen_->rect();
  QPoint corner = room.center() - QPoint(dialog_->width() / 2, dialog_->height() / 2);
  corner.setX(std::max(corner.x(), kFrame));
  corner.setY(std::max(corner.y(), kFrame));
  dialog_->move(corner);
  screen_->update();
}

void Sheet::GiveKeyboard() {
  if (!dialog_ || !dialog_->isVisible() || dialog_->isAncestorOf(QApplication::focusWidget())) return;
  for (QWidget* w = dialog_->nextInFocusChain(); w && w != dialog_; w = w->nextInFocusChain())
    if (dialog_->isAncestorOf(w) && w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
}

Sheet::~Sheet() {
  if (dialog_) {
    dialog_->hide();
    dialog_->setParent(dialog_parent_, dialog_flags_);
  }
  delete guard_;
  delete screen_;
  for (const QPointer<QWidget>& child : disabled_)
    if (child) child->setEnabled(true);
  if (focus_ && focus_->isEnabled()) focus_->setFocus(Qt::OtherFocusReason);
}
