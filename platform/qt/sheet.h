// SPDX-License-Identifier: MIT
#pragma once

// Dialogs drawn inside the window they are about, on Wayland. A dialog of
// its own window costs keys there: when it closes, weston gives the
// keyboard back to the window under it only once the closed window has
// faded out (about a second), and a key pressed meanwhile reaches no one.
// Inside the window the keyboard never leaves it.

#include <QPointer>
#include <QWidget>
#include <vector>

// Whether dialogs over `window` are drawn inside it: on Wayland, over a
// shown top-level window that has the keyboard.
bool DialogsInside(const QWidget* window);

// While it lives, `dialog` (a top-level widget, not yet shown) stands in
// the middle of `window` over a dimmed screen of it, and the rest of the
// window takes no input (clicks, keys, drops, its close box): as a modal
// window would be, with the keyboard in the dialog. Ended, the dialog is a hidden top-level window again, and the
// window's controls are as they were, the focus where it was.
class Sheet {
 public:
  Sheet(QWidget* window, QWidget* dialog);
  ~Sheet();
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;

  // The room a dialog has in the window, in its pixels.
  static QSize Room(const QWidget* window);
  // Once the dialog is shown: the keyboard to its first control, unless it
  // has put it somewhere itself.
  void GiveKeyboard();

 private:
  // Centres the dialog, as it shows and changes size.
  void Place();

  QPointer<QWidget> dialog_;
  QPointer<QWidget> dialog_parent_;
  Qt::WindowFlags dialog_flags_;
  QPointer<QWidget> screen_;  // the dimmed screen, which holds the dialog
  QPointer<QWidget> focus_;
  std::vector<QPointer<QWidget>> disabled_;
  QPointer<QObject> guard_;
};
