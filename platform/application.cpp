/*
 * Runs a form-based program on top of Qt. One application object holds the QApplication and the
 * forms, and the global pointer to it is how message boxes find their title and event wrappers
 * report errors. It has to be constructed before forms are adopted; Run then shows the first one
 * and enters the event loop. Exceptions from handlers stop in Fire or, failing that, in the notify
 * override, and both lead to the same error box.
 */
#include "application.h"

#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "form.h"

TApplication* Application = nullptr;

namespace {

MessageBoxHook g_message_box_hook;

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
    // Reached only after an exception; tells Qt that the event was not handled.
    return false;
  }
};

// A hook replaces exec() entirely, so the box is neither shown nor waited for unless the hook does
// it.
void ExecBox(QMessageBox& box) {
  if (g_message_box_hook)
    g_message_box_hook(box);
  else
    box.exec();
}

void PrepareBox(QMessageBox& box, QMessageBox::Icon icon, const QString& text) {
  box.setWindowTitle(Application ? Application->Title : QString());
  box.setIcon(icon);
  box.setTextFormat(Qt::PlainText);  // file names are text, never markup
  box.setText(text);
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
}

}  // namespace

// Stored as UTF-8, which ShowException relies on when it decodes what().
Exception::Exception(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace {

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

TApplication::TApplication(int& argc, char** argv) {
  RequireDisplay();
  // Forms are laid out in pixels at 96 dpi; scaling would move them apart.
  if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  // Qt reads the scaling variable during construction, so it must be set by now. QApplication
  // keeps a reference to argc, which must outlive it.
  qt_ = std::make_unique<GuardedApplication>(argc, argv);
  // Closing the last window therefore does not end exec() in Run; something has to quit
  // explicitly.
  QApplication::setQuitOnLastWindowClosed(false);
  Application = this;
}

TApplication::~TApplication() {
  while (!forms_.empty()) forms_.pop_back();  // later forms first
  // Cleared after the forms are gone, so their destructors can still reach Application.
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  const QIcon icon(QStringLiteral(":/MAINICON"));
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
  // The raw pointer is taken before the move below empties `form`.
  if (!main_form_) main_form_ = form.get();
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  if (!main_form_) return;
  main_form_->show();
  QApplication::exec();
}

// Ends the message with a full stop if its last character sorts above '.': "Unknown error" gains
// one, while "Done." and "Stop!" stay as they are.
QString ExceptionText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

void TApplication::ShowException(const std::exception& e) {
  QMessageBox box;
  PrepareBox(box, QMessageBox::Critical, ExceptionText(QString::fromUtf8(e.what())));
  ExecBox(box);
}

void ShowMessage(const QString& text) {
  QMessageBox box;
  PrepareBox(box, QMessageBox::NoIcon, text);
  ExecBox(box);
}

void Fire(const TNotifyEvent& handler, TObject* sender) {
  if (!handler) return;
  try {
    handler(sender);
  } catch (const std::exception& e) {
    if (Application) Application->ShowException(e);
  } catch (...) {
    if (Application) Application->ShowException(Exception("Unknown error"));
  }
}

// An empty hook brings back exec().
void SetMessageBoxHook(MessageBoxHook hook) { g_message_box_hook = std::move(hook); }

std::string NativeName(const QString& name) {
#ifdef _WIN32
  return name.toUtf8().toStdString();  // the conversion core opens UTF-8 names on Windows
#else
  return QFile::encodeName(name).toStdString();
#endif
}

// Reverses NativeName, so each platform branch must use the same encoding in both.
QString FromNativeName(const std::string& name) {
  const QByteArray bytes(name.data(), static_cast<qsizetype>(name.size()));
#ifdef _WIN32
  return QString::fromUtf8(bytes);
#else
  return QFile::decodeName(bytes);
#endif
}
