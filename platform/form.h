// SPDX-License-Identifier: MIT
#pragma once

// Forms: top-level windows laid out in pixels designed at 96 dpi, scaled
// by the system on denser screens.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls.h"

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

enum class TBorderStyle {
  Single,  // fixed size, system menu, minimise and close buttons
  Dialog,  // fixed size, system menu and close button
};

enum class TPosition { Default, ScreenCenter, MainFormCenter };

enum class TKey { Return, Escape, Other };

class TForm : public TObject {
 public:
  TForm();
  ~TForm() override;

  void SetCaption(const std::string& caption);
  std::string Caption() const;
  void SetClientSize(int width, int height);
  void SetBorderStyle(TBorderStyle style);
  void SetPosition(TPosition position);
  void SetMenu(TMainMenu* menu);
  void SetFormFont(const std::string& name, int height);
  void SetFormColor(TColor color);

  // Creates a control at its designed bounds, in the client area or in a
  // container such as a panel; the form owns it.
  template <class T>
  T* Place(int left, int top, int width, int height) {
    return Place<T>(nullptr, left, top, width, height);
  }
  template <class T>
  T* Place(TControl* parent, int left, int top, int width, int height) {
    T* control = T::Create(*this, parent);
    control->SetBounds(left, top, width, height);
    return control;
  }

  // Binds one of the form's handler methods to an event.
  template <class F>
  TNotifyEvent Handler(void (F::*method)(TObject*)) {
    return [this, method](TObject* sender) { (static_cast<F*>(this)->*method)(sender); };
  }

  // Keyboard order, as numbers per control; applied when the form is shown.
  void SetTabOrder(TControl* control, int order) { tab_order_[order] = control; }
  void SetActiveControl(TControl* control) { active_control_ = control; }
  // The control with the keyboard focus in this form, or null.
  TControl* FocusedControl() const;

  // Buttons that Enter and Esc press, wherever the focus is.
  void SetDefaultButton(TButton* button) { default_button_ = button; }
  void SetCancelButton(TButton* button) { cancel_button_ = button; }

  void Show();
  void Hide();
  bool Visible() const;
  // Brings the form to the front with the keyboard.
  void Activate();
  // Shows the form in front of `owner`, centred on it and kept above it by
  // the window manager, with the keyboard.
  void ShowOver(TForm& owner);

  // Shows the form modally, the other forms disabled, until a modal result
  // is set or the form is closed; it is then hidden again.
  int ShowModal();
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int result);

  // While busy the form takes no input (clicks, keys but Esc, menus, drops)
  // but keeps painting.
  void SetBusy(bool busy);
  // Files dropped from other programs reach CanDropFiles and DropFiles.
  void SetAcceptFiles(bool on);

  // Calls `task` on the windows' thread once the event being handled is
  // done, if the form still exists then.
  void Defer(std::function<void()> task);

  // Asks the form to close, as its close box does; closing the main form
  // ends the program.
  void Close();

  // The form's frame on the screen, in the system's pixels.
  TRect FrameBounds() const;
  // Puts the frame's top left corner there when the whole frame would be on
  // a screen that is there now; false, and the form where it was, when not
  // (or where the system places windows itself).
  bool MoveTo(int left, int top);

  class Impl;
  Impl& Native() const { return *impl_; }

 protected:
  // May the form close now? The close box, Alt+F4 and Close ask.
  virtual bool CloseQuery() { return true; }
  // A key the focused control left alone; true when handled here. Return
  // presses the focused button or the default one, Esc the cancel button.
  virtual bool KeyPress(TKey key);
  // Whether dropped files, all local, would be taken; the cursor says it.
  virtual bool CanDropFiles(const std::vector<std::string>& /*paths*/) { return false; }
  // Called inside the drop; work that runs loops of its own goes through
  // RunLater, so that the drag finishes first.
  virtual void DropFiles(const std::vector<std::string>& /*paths*/) {}

 private:
  std::unique_ptr<Impl> impl_;
  std::map<int, TControl*> tab_order_;
  TControl* active_control_ = nullptr;
  TButton* default_button_ = nullptr;
  TButton* cancel_button_ = nullptr;
  int modal_result_ = mrNone;
};
