// SPDX-License-Identifier: MIT
#include "application.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTranslator>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <locale.h>
#include <unistd.h>
#endif

#include "convert.h"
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
    return false;
  }
};

void ExecBox(QMessageBox& box) {
  if (g_message_box_hook)
    g_message_box_hook(box);
  else
    box.exec();
}

// The window a box is about, which it is centred on and kept above: the
// modal one in front, else the active one, else the main form.
QWidget* BoxParent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return Application ? Application->MainForm() : nullptr;
}

// Wide enough that window managers show the caption in full, not "…".
constexpr int kMinimumBoxWidth = 240;

void PrepareBox(QMessageBox& box, QMessageBox::Icon icon, const QString& text) {
  box.setWindowTitle(Application ? Application->Title : QString());
  box.setIcon(icon);
  box.setTextFormat(Qt::PlainText);  // file names are text, never markup
  box.setText(text);
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(kMinimumBoxWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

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

TApplication::TApplication(int& argc, char** argv) : argc_(argc), argv_(argv) {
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

QStringList TApplication::Arguments() const {
#ifdef _WIN32
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  return arguments;
#else
  QStringList arguments;  // QApplication has taken its own options out of argv
  for (int i = 1; i < argc_; ++i) arguments << FromNativeName(argv_[i]);
  return arguments;
#endif
}

void TApplication::SetDesktopFileName(const QString& id) { QGuiApplication::setDesktopFileName(id); }

void TApplication::Adopt(std::unique_ptr<TForm> form) {
  if (!main_form_) main_form_ = form.get();
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  if (!main_form_) return;
  main_form_->show();
  QApplication::exec();
}

QString ExceptionText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

void TApplication::ShowException(const std::exception& e) {
  QMessageBox box(BoxParent());
  PrepareBox(box, QMessageBox::Critical, ExceptionText(QString::fromUtf8(e.what())));
  ExecBox(box);
}

void ShowMessage(const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(BoxParent());
  PrepareBox(box, icon, text);
  ExecBox(box);
}

bool AskYesNo(const QString& text) {
  QMessageBox box(BoxParent());
  PrepareBox(box, QMessageBox::Question, text);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));  // Alt+Y, as on Windows
  box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  ExecBox(box);
  return box.clickedButton() == box.button(QMessageBox::Yes);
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

void SetMessageBoxHook(MessageBoxHook hook) { g_message_box_hook = std::move(hook); }

namespace {

constexpr char16_t kHeldByteBase = 0xDC00;  // bytes 0x80..0xFF as U+DC80..U+DCFF

bool IsHeldByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

}  // namespace

#ifdef _WIN32

std::string NativeName(const QString& name) {
  return name.toUtf8().toStdString();  // the conversion core opens UTF-8 names on Windows
}

QString FromNativeName(const std::string& name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

QString CurrentDirectory() { return QDir::currentPath(); }
bool SetCurrentDirectory(const QString& path) { return QDir::setCurrent(path); }

#else

std::string NativeName(const QString& name) {
  // Qt encodes the runs between held bytes; each held byte is its own byte.
  std::string bytes;
  qsizetype run = 0;
  const auto flush = [&](qsizetype end) {
    const QByteArray utf8 = QStringView(name).sliced(run, end - run).toUtf8();
    bytes.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  };
  for (qsizetype i = 0; i < name.size(); ++i) {
    const bool paired = i > 0 && name[i - 1].isHighSurrogate();
    if (!IsHeldByte(name[i].unicode()) || paired) continue;
    flush(i);
    bytes.push_back(static_cast<char>(name[i].unicode() - kHeldByteBase));
    run = i + 1;
  }
  flush(name.size());
  return bytes;
}

QString FromNativeName(const std::string& name) {
  // Valid UTF-8 runs are decoded whole; every other byte is held.
  QString text;
  const auto* p = reinterpret_cast<const std::uint8_t*>(name.data());
  std::size_t run = 0, i = 0;
  const auto flush = [&] {
    text += QString::fromUtf8(name.data() + run, static_cast<qsizetype>(i - run));
  };
  while (i < name.size()) {
    const std::size_t length = sorane::Utf8SequenceLength(p + i, name.size() - i);
    if (length != 0 && length != sorane::kUtf8Truncated) {
      i += length;
      continue;
    }
    flush();
    text.append(QChar(static_cast<char16_t>(kHeldByteBase + p[i])));
    run = ++i;
  }
  flush();
  return text;
}

QString CurrentDirectory() {
  std::string buffer(4096, '\0');
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return QDir::currentPath();
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return FromNativeName(buffer);
}

bool SetCurrentDirectory(const QString& path) { return chdir(NativeName(path).c_str()) == 0; }

#endif

std::string BaseNameOf(const std::string& path) {
#ifdef _WIN32
  const std::size_t slash = path.find_last_of("/\\");
#else
  const std::size_t slash = path.rfind('/');  // 0x5C ends many Shift_JIS characters
#endif
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

QString ReasonText(int error) {
#ifdef _WIN32
  return QString::fromLocal8Bit(std::strerror(error));
#else
  static const locale_t japanese = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
  return QString::fromUtf8(japanese ? strerror_l(error, japanese) : std::strerror(error));
#endif
}

QString DisplayName(const QString& name) {
  QString shown = name;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const bool paired = i > 0 && shown[i - 1].isHighSurrogate();
    if (IsHeldByte(shown[i].unicode()) && !paired) shown[i] = QChar(QChar::ReplacementCharacter);
  }
  return shown;
}
