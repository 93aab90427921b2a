// SPDX-License-Identifier: MIT
// The layer's API on Qt 6 Widgets, a file for each of its headers, as the
// Win32 side has them; this one the application object: one QApplication,
// Qt's own texts in Japanese, the program's icon on every window, the
// command line byte for byte. Not on this side: the portable copy's
// settings file and each drive's own current directory, which are
// Windows' alone.
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "application.h"
#include "form_qt.h"
#include "qt_text.h"

TApplication* Application = nullptr;

namespace {

// Catches what a handler outside our Fire wrappers lets escape, so that no
// exception unwinds through Qt's event loop.
class GuardedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      if (Application) Application->ShowException(e);
    } catch (...) {
      if (Application) Application->ShowException(Exception("Unknown error"));
    }
    return false;
  }
};

// Without a display Qt would abort with a core dump; say what is missing
// instead, and fail plainly.
void RequireDisplay() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fputs("no display to show the window on: DISPLAY and WAYLAND_DISPLAY are unset\n", stderr);
    std::exit(1);
  }
#endif
}

}  // namespace

class TApplication::Impl {
 public:
  Impl(int& argc, char** argv) : argc_(argc), argv_(argv) {
    RequireDisplay();
    // Forms are laid out in logical pixels designed at 96 dpi; Qt's scaling
    // draws the whole window larger on a denser screen, menus and boxes alike.
    qt_ = std::make_unique<GuardedApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own buttons and menus (an edit field's context menu) in Japanese,
    // like the rest of the program, whatever the locale.
    auto* translator = new QTranslator(qt_.get());
    if (translator->load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCoreApplication::installTranslator(translator);
  }
  int& argc_;
  char** argv_;
  std::unique_ptr<QApplication> qt_;
};

TApplication::TApplication(int& argc, char** argv)
    : impl_(std::make_unique<Impl>(argc, argv)) {
  Application = this;
}

TApplication::~TApplication() {
  while (!forms_.empty()) forms_.pop_back();  // later forms first
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  const QIcon icon(QStringLiteral(":/MAINICON"));
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

std::vector<std::string> TApplication::Arguments() const {
  // QApplication has taken its own options out of argv.
  std::vector<std::string> arguments;
  for (int i = 1; i < impl_->argc_; ++i) arguments.emplace_back(impl_->argv_[i]);
  return arguments;
}

std::string TApplication::ExeName() const {
  // Linux names the running program's file itself; Qt's path is decoded.
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length > 0 && static_cast<std::size_t>(length) < path.size()) {
    path.resize(static_cast<std::size_t>(length));
    return path;
  }
  return ToNative(QCoreApplication::applicationFilePath());
}

void TApplication::SetDesktopFileName(const std::string& id) {
  QGuiApplication::setDesktopFileName(Q(id));
}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
  if (!main_form_) main_form_ = form.get();
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  if (!main_form_) return;
  main_form_->Show();
  QApplication::exec();
}
