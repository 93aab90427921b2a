// SPDX-License-Identifier: MIT
#pragma once

// For tests and tools of the Qt build: the Qt objects behind the layer's,
// and message boxes seen instead of waiting for a user.

#include <QMessageBox>
#include <functional>

#include "controls_qt.h"
#include "form_qt.h"
#include "message_box.h"

// The hook gets each box ready to show and stands in for its modal loop
// (it may click one of its buttons; a box left alone counts as its default
// button).
using MessageBoxHook = std::function<void(QMessageBox& box)>;
void SetMessageBoxHook(MessageBoxHook hook);
// The box's text as the program gave it, without the line breaks added to
// fit it to the screen.
QString MessageText(const QMessageBox& box);

// A control's widget, as its Qt class.
template <class W = QWidget>
W* QtWidget(TControl* control) {
  return dynamic_cast<W*>(control);
}

// A form's window.
inline QWidget* QtWindow(TForm* form) { return &form->Native(); }

inline QAction* QtAction(TMenuItem* item) { return static_cast<QtMenuItem*>(item)->Action(); }
inline QMenu* QtMenu(TMenuItem* item) { return static_cast<QtMenuItem*>(item)->Menu(); }
