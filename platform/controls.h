// SPDX-License-Identifier: MIT
#pragma once

// The standard controls of our component layer. Each is placed by its form
// description with SetBounds, in pixels within its parent.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>

#include "application.h"

class QMenu;
class QAction;

// Places a control: left, top, width, height.
void SetBounds(QWidget* w, int left, int top, int width, int height);

class TLabel : public QLabel {
 public:
  explicit TLabel(QWidget* parent);
  // "&F" marks the access key, which moves the focus to the focus control.
  void SetCaption(const QString& caption);
  // The control also takes the caption, without its "&", as its name for
  // screen readers.
  void SetFocusControl(QWidget* control);
  // An auto-sized label grows to its text; a fixed one keeps its bounds.
  void SetAutoSize(bool on) { auto_size_ = on; }
  bool AutoSize() const { return auto_size_; }
  void SetCentered() { setAlignment(Qt::AlignHCenter | Qt::AlignTop); }
  TNotifyEvent OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FitText();
  bool auto_size_ = true;
};

class TEdit : public QLineEdit {
 public:
  explicit TEdit(QWidget* parent);
  QString Text() const { return text(); }
  void SetText(const QString& text) { setText(text); }
  // Raised when the user changes the text, not when the program sets it.
  TNotifyEvent OnChange;
};

// A caption without its access-key marks: "変換元ファイル(&F)" -> "変換元ファイル(F)".
QString StripAccessKey(const QString& caption);

class TButton : public QPushButton {
 public:
  explicit TButton(QWidget* parent);
  void SetCaption(const QString& caption) { setText(caption); }
  // A button with a modal result ends its form's modal loop with it.
  void SetModalResult(int result) { modal_result_ = result; }
  TNotifyEvent OnClick;

 protected:
  // A dotted focus ring inside the face, visible on any background.
  void paintEvent(QPaintEvent* event) override;

 private:
  int modal_result_ = 0;
};

// A panel drawn with an outer and an inner bevel.
class TPanel : public QFrame {
 public:
  enum class Bevel { None, Lowered, Raised };
  explicit TPanel(QWidget* parent) : QFrame(parent) {}
  void SetBevels(Bevel outer, Bevel inner) {
    outer_ = outer;
    inner_ = inner;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Bevel outer_ = Bevel::Raised;
  Bevel inner_ = Bevel::None;
};

class TProgressBar : public QProgressBar {
 public:
  explicit TProgressBar(QWidget* parent) : QProgressBar(parent) {}
};

class TImage : public QLabel {
 public:
  explicit TImage(QWidget* parent) : QLabel(parent) { setScaledContents(true); }
  void SetPicture(const QPixmap& picture) { setPixmap(picture); }
};

class TMenuItem;

// A form's menu bar; the form owns it, as every other control.
class TMainMenu : public QObject {
 public:
  explicit TMainMenu(QWidget* form) : QObject(form), bar_(new QMenuBar(form)) {}
  TMenuItem* Add(const QString& caption);
  QMenuBar* Bar() const { return bar_; }

 private:
  QMenuBar* bar_;
};

// A top-level menu (it only opens its list) or a command item in one.
class TMenuItem : public QObject {
 public:
  TMenuItem(QMenu* menu, QObject* parent) : QObject(parent), menu_(menu) {}
  TMenuItem(QAction* action, QObject* parent);
  TMenuItem* Add(const QString& caption);
  QMenu* Menu() const { return menu_; }
  QAction* Action() const { return action_; }
  // A command item that turns its check mark on and off when chosen.
  void SetAutoCheck(bool on);
  bool Checked() const;
  void SetChecked(bool on);
  TNotifyEvent OnClick;

 private:
  QMenu* menu_ = nullptr;
  QAction* action_ = nullptr;
};
