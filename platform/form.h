// SPDX-License-Identifier: MIT
#pragma once

// Forms, fonts and colours of our component layer.

#include <QColor>
#include <QFont>
#include <QWidget>
#include <map>

#include "controls.h"

class QEventLoop;

using TColor = QColor;

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

enum class TBorderStyle {
  Single,  // fixed size, system menu, minimise and close buttons
  Dialog,  // fixed size, system menu and close button
};

enum class TPosition { Default, ScreenCenter };

enum TFontStyle : unsigned { fsNone = 0, fsBold = 1, fsUnderline = 2 };

// A font as the forms name it: family and character height in pixels. The
// Windows Japanese system fonts map to their metric twins from the IPA fonts.
QFont MakeFont(const QString& name, int height, unsigned style = fsNone);

// Sets a widget's font, and its text colour when one is given.
void SetFont(QWidget* w, const QString& name, int height, unsigned style = fsNone,
             const TColor& color = TColor());

// Sets a widget's background colour.
void SetColor(QWidget* w, const TColor& color);

class TForm : public QWidget {
 public:
  TForm();

  // Controls are children of the client area, which lies below the menu bar.
  QWidget* Client() const { return client_; }

  void SetCaption(const QString& caption) { setWindowTitle(caption); }
  void SetClientSize(int width, int height);
  void SetBorderStyle(TBorderStyle style);
  void SetPosition(TPosition position) { position_ = position; }
  void SetMenu(TMainMenu* menu);
  void SetFormFont(const QString& name, int height) { SetFont(client_, name, height); }
  void SetFormColor(const TColor& color) { SetColor(client_, color); }

  // Creates a control at its designed bounds, in the client area or in a
  // container such as a panel.
  template <class T>
  T* Place(int left, int top, int width, int height) {
    return Place<T>(client_, left, top, width, height);
  }
  template <class T>
  T* Place(QWidget* parent, int left, int top, int width, int height) {
    T* control = new T(parent);
    SetBounds(control, left, top, width, height);
    return control;
  }

  // Binds one of the form's handler methods to an event.
  template <class F>
  TNotifyEvent Handler(void (F::*method)(TObject*)) {
    return [this, method](TObject* sender) { (static_cast<F*>(this)->*method)(sender); };
  }

  // Keyboard order, as numbers per control; applied when the form is shown.
  void SetTabOrder(QWidget* control, int order) { tab_order_[order] = control; }
  void SetActiveControl(QWidget* control) { active_control_ = control; }

  // Buttons that Enter and Esc press, wherever the focus is.
  void SetDefaultButton(TButton* button) { default_button_ = button; }
  void SetCancelButton(TButton* button) { cancel_button_ = button; }

  // Shows the form modally, the other forms disabled, until a modal result
  // is set or the form is closed; it is then hidden again.
  int ShowModal();
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int result);

  // Closes the form; closing the main form ends the program.
  void Close() { close(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Relayout();
  void ApplyTabOrder();

  QWidget* client_;
  TMainMenu* menu_ = nullptr;
  QSize client_size_{200, 100};
  TPosition position_ = TPosition::Default;
  std::map<int, QWidget*> tab_order_;
  QWidget* active_control_ = nullptr;
  TButton* default_button_ = nullptr;
  TButton* cancel_button_ = nullptr;
  int modal_result_ = mrNone;
  QEventLoop* modal_loop_ = nullptr;
};
