// SPDX-License-Identifier: MIT
#pragma once

// The application object, message boxes and exceptions of our small
// component layer over Qt Widgets.

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QMessageBox;

// The base of the exceptions the layer raises; its message is shown as is.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const QString& message);
};

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* sender)>;

class TForm;

class TApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void Initialize();

  // Creates a form owned by the application and stores it in `ref`; the
  // first one becomes the main form, whose closing ends Run.
  template <class T>
  void CreateForm(T*& ref) {
    auto form = std::make_unique<T>();
    ref = form.get();
    Adopt(std::move(form));
  }

  // Shows the main form and handles events until it is closed.
  void Run();

  // The error box: the message with a full stop added when its last
  // character sorts after ".", an error icon and one OK button.
  void ShowException(const std::exception& e);

  TForm* MainForm() const { return main_form_; }

  // The command line's arguments after the program's name, Qt's own
  // options taken out; file names byte for byte, as NativeName gives back.
  QStringList Arguments() const;

  // The desktop entry's id, by which docks and Wayland match the window.
  void SetDesktopFileName(const QString& id);

  // Captions the taskbar entry and every message box.
  QString Title;

 private:
  void Adopt(std::unique_ptr<TForm> form);

  std::unique_ptr<QApplication> qt_;
  int& argc_;
  char** argv_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* main_form_ = nullptr;
};

extern TApplication* Application;

// A modal box with the text and one OK button, captioned with the title,
// centred on the window it is about; an icon when it says how things went.
void ShowMessage(const QString& text, QMessageBox::Icon icon = QMessageBox::NoIcon);

// A modal question with はい and いいえ, いいえ the default; true for はい.
bool AskYesNo(const QString& text);

// Calls an event handler; an exception it raises goes to the error box and
// never into Qt's event loop.
void Fire(const TNotifyEvent& handler, TObject* sender);

// Lets tests see message boxes instead of waiting for a user: the hook gets
// each box ready to show and stands in for its modal loop (it may click one
// of its buttons; a box left alone counts as its default button).
using MessageBoxHook = std::function<void(QMessageBox& box)>;
void SetMessageBoxHook(MessageBoxHook hook);

// File names as the file system takes them, and back. Every byte passes
// unchanged: bytes that are not UTF-8 (old Shift_JIS names, say) are held as
// the lone surrogates U+DC80..U+DCFF and turned back into the same bytes.
std::string NativeName(const QString& name);
QString FromNativeName(const std::string& name);
// A name fit to show: held bytes become replacement characters.
QString DisplayName(const QString& name);

// The last part of a path, after the system's separators ("/", and "\\"
// too on Windows): never cut inside a name's own bytes.
std::string BaseNameOf(const std::string& path);

// The system's reason for an error number, in Japanese where the C library
// has it (as sorane-convert says it in a Japanese locale).
QString ReasonText(int error);

// The process's current directory, and moving it, with names as above.
QString CurrentDirectory();
bool SetCurrentDirectory(const QString& path);

// The error box's text for an exception message.
QString ExceptionText(const QString& message);
