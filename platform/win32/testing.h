// SPDX-License-Identifier: MIT
#pragma once

// What the Windows tests use to look into the layer: message boxes
// answered or watched, the address the shell would have opened.

#include <windows.h>
#include <ole2.h>

#include <functional>
#include <string>

#include "application.h"
#include "controls.h"
#include "form.h"
#include "message_box.h"

struct MessageBoxCall {
  std::string caption;
  std::string text;
  TMsgIcon icon = TMsgIcon::None;
  bool question = false;
  HWND owner = nullptr;  // the window it is centred on
};

// Answers every box in place of the user, which is then not shown: true
// for はい (and OK). An empty hook shows the boxes again.
void SetMessageBoxHook(std::function<bool(const MessageBoxCall&)> hook);

// Called with each real box once it is up, before the user could answer:
// the test may send it keys. Only while no answering hook is set.
void SetMessageBoxWindowHook(std::function<void(HWND box, const MessageBoxCall&)> hook);

// Takes the addresses and documents OpenUrl and OpenDocument would hand to
// the shell; true for opened.
void SetOpenUrlHook(std::function<bool(const std::string&)> hook);

// The control's window, for sending it what the user would.
HWND HandleOf(TControl* control);
HWND HandleOf(TForm& form);
// The command id a menu item sends its form.
int CommandIdOf(TMenuItem* item);
// What the form registered for drops, as Explorer would find it.
IDropTarget* DropTargetOf(TForm& form);
// A window's text as UTF-8.
std::string WindowText(HWND hwnd);
