// SPDX-License-Identifier: MIT
#pragma once

// The application object, events and exceptions of our small
// component layer. Text is UTF-8 throughout; file names are the system's
// own ("native"): the exact bytes on Linux, UTF-8 on Windows.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The base of everything that raises events.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// The base of the exceptions the layer raises; its message is shown as is.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

class TForm;

class TApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Sets the program's icon on every window.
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

  // The error box (message_box.h): the message with a full stop added when
  // its last character sorts after ".", an error icon and one OK button.
  void ShowException(const std::exception& e);

  TForm* MainForm() const { return main_form_; }

  // The command line's arguments after the program's name, the toolkit's
  // own options taken out; file names byte for byte.
  std::vector<std::string> Arguments() const;

  // The program file's full path (native).
  std::string ExeName() const;

  // The desktop entry's id, by which docks and Wayland match the window.
  void SetDesktopFileName(const std::string& id);

  // Captions the taskbar entry and every message box.
  std::string Title;

  class Impl;

 private:
  void Adopt(std::unique_ptr<TForm> form);

  std::unique_ptr<Impl> impl_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* main_form_ = nullptr;
};

extern TApplication* Application;

// Calls an event handler; an exception it raises goes to the error box and
// never into the system's event loop.
void Fire(const TNotifyEvent& handler, TObject* sender);

// The error box's text for an exception message.
std::string ExceptionText(const std::string& message);
