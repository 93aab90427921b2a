// SPDX-License-Identifier: MIT
#pragma once

// The controls on Qt Widgets: each is the Qt widget and the layer's
// control at once, so Qt's tests and accessibility see the real widgets.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <string>
#include <utility>
#include <vector>

#include "controls.h"
#include "form.h"
#include "qt_text.h"

class QMenu;
class QAction;

// A font as the forms name it; the Windows Japanese system fonts map to
// their metric twins from the IPA fonts.
QFont MakeFont(const std::string& name, int height, unsigned style);
void SetBackground(QWidget* w, TColor color);
QColor ToQColor(TColor color);

// The parent widget of a control placed in `parent`, or in the form's
// client area.
QWidget* ParentWidget(TForm& form, TControl* parent);

template <class Api, class Widget>
class QtControl : public Widget, public Api {
 public:
  explicit QtControl(QWidget* parent) : Widget(parent) {}

  void SetBounds(int left, int top, int width, int height) override {
    Widget::setGeometry(left, top, width, height);
  }
  TRect Bounds() const override {
    const QRect r = Widget::geometry();
    return {r.x(), r.y(), r.width(), r.height()};
  }
  void SetFont(const std::string& name, int height, unsigned style, TColor color) override {
    Widget::setFont(MakeFont(name, height, style));
    if (color.valid) {
      QPalette p = Widget::palette();
      p.setColor(QPalette::WindowText, ToQColor(color));
      p.setColor(QPalette::Text, ToQColor(color));
      Widget::setPalette(p);
    }
  }
  void SetColor(TColor background) override { SetBackground(this, background); }
  void SetCursor(TCursor cursor) override {
    Widget::setCursor(cursor == TCursor::HandPoint ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  void SetFocus() override { Widget::setFocus(Qt::OtherFocusReason); }
  bool Focused() const override { return Widget::hasFocus(); }
  void SetEnabled(bool on) override { Widget::setEnabled(on); }
  bool Enabled() const override { return Widget::isEnabled(); }
  void SetHint(const std::string& text) override { Widget::setToolTip(Q(text)); }
  void SetAccessibleName(const std::string& name) override {
    Widget::setAccessibleName(Q(name));
  }
};

class QtLabel : public QtControl<TLabel, QLabel> {
 public:
  explicit QtLabel(QWidget* parent);
  void SetCaption(const std::string& caption) override;
  std::string Caption() const override { return caption_; }
  void SetFocusControl(TControl* control) override;
  void SetAutoSize(bool on) override;
  void SetAlignment(TAlignment alignment) override;
  void SetEllipsis(TEllipsis ellipsis) override;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitText();
  std::string caption_;
  bool auto_size_ = true;
  TEllipsis ellipsis_ = TEllipsis::None;
};

class QtEdit : public QtControl<TEdit, QLineEdit> {
 public:
  explicit QtEdit(QWidget* parent);
  std::string Text() const override;
  void SetText(const std::string& text) override;

 private:
  // What SetText was given, and showed: parts of a name read as Shift_JIS
  // are shown so, and stand for their own bytes while the user leaves them
  // whole.
  std::string native_;
  QString shown_;
  std::vector<std::pair<QString, std::string>> guessed_;
};

class QtButton : public QtControl<TButton, QPushButton> {
 public:
  explicit QtButton(QWidget* parent, TForm& form);
  void SetCaption(const std::string& caption) override { setText(Q(caption)); }
  std::string Caption() const override { return S(text()); }
  void SetModalResult(int result) override { modal_result_ = result; }
  void Click() override { click(); }

 protected:
  // A dotted focus ring inside the face, visible on any background.
  void paintEvent(QPaintEvent* event) override;

 private:
  int modal_result_ = 0;
};

class QtPanel : public QtControl<TPanel, QFrame> {
 public:
  explicit QtPanel(QWidget* parent) : QtControl(parent) {}
  void SetBevels(TBevel outer, TBevel inner) override {
    outer_ = outer;
    inner_ = inner;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TBevel outer_ = TBevel::Raised;
  TBevel inner_ = TBevel::None;
};

class QtProgressBar : public QtControl<TProgressBar, QProgressBar> {
 public:
  explicit QtProgressBar(QWidget* parent);
  void SetRange(int min, int max) override { setRange(min, max); }
  void SetPosition(int position) override { setValue(position); }
  int Position() const override { return value(); }
  void SetText(const std::string& text) override;
  std::string Text() const override { return S(text()); }
};

class QtImage : public QtControl<TImage, QLabel> {
 public:
  explicit QtImage(QWidget* parent) : QtControl(parent) { setScaledContents(true); }
  void ShowApplicationIcon() override;
};

class QtMenuItem;

class QtMainMenu : public TMainMenu {
 public:
  explicit QtMainMenu(QWidget* window) : bar_(new QMenuBar(window)) {}
  TMenuItem* Add(const std::string& caption) override;
  void SetEnabled(bool on) override { bar_->setEnabled(on); }
  QMenuBar* Bar() const { return bar_; }

 private:
  QMenuBar* bar_;  // Qt's, a child of the window
  std::vector<std::unique_ptr<QtMenuItem>> items_;
};

class QtMenuItem : public TMenuItem {
 public:
  explicit QtMenuItem(QMenu* menu) : menu_(menu) {}
  explicit QtMenuItem(QAction* action);
  TMenuItem* Add(const std::string& caption) override;
  void SetAutoCheck(bool on) override;
  bool Checked() const override;
  void SetChecked(bool on) override;
  void SetShortCut(const std::string& keys) override;
  void Click() override;
  QMenu* Menu() const { return menu_; }
  QAction* Action() const { return action_; }

 private:
  QMenu* menu_ = nullptr;
  QAction* action_ = nullptr;
  std::vector<std::unique_ptr<QtMenuItem>> items_;
};
