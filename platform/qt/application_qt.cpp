// SPDX-License-Identifier: MIT
// The application object, message boxes, loops, timers, settings and the
// browser, on Qt.
#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpacerItem>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "application.h"
#include "event_loop.h"
#include "line_breaks.h"
#include "names.h"
#include "form_qt.h"
#include "qt_text.h"
#include "settings.h"
#include "shell.h"
#include "testing.h"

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
  return Application && Application->MainForm() ? &Application->MainForm()->Native() : nullptr;
}

// Wide enough that window managers show the caption in full, not "…".
constexpr int kMinimumBoxWidth = 240;
// A sentence of the usual length on one line: this many full-width
// characters, where the screen has room.
constexpr int kLineCharacters = 46;
// What a box needs beside its text: the icon, the margins and the spacing;
// above and below it, the title bar, the buttons and the margins.
constexpr int kBoxChrome = 120;
constexpr int kBoxVerticalChrome = 160;

constexpr char kGivenTextProperty[] = "sorane_given_text";

// Gives the box's label the text broken between phrases, and a width that
// holds its widest line, so that Qt breaks no line again inside a word.
void SetBrokenText(QMessageBox& box, const std::string& text) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (!label) {
    box.setText(Q(text));
    return;
  }
  const QFontMetrics metrics(label->font());
  const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
  const int screen_width = screen ? screen->availableGeometry().width() : 1024;
  // As wide as Qt lets a message box grow on that screen.
  const int widest_box = screen_width <= 1024 ? screen_width : std::min(screen_width - 480, 1000);
  const int limit = std::max(kMinimumBoxWidth, std::min(kLineCharacters * metrics.horizontalAdvance(QChar(0x3042)),
                                                        widest_box - kBoxChrome));
  const QString broken = Q(BreakBetweenPhrases(text, limit, [&](std::string_view piece) {
    return metrics.horizontalAdvance(Q(std::string(piece)));
  }));
  box.setText(broken);
  box.setProperty(kGivenTextProperty, Q(text));
  int widest = 0;
  for (const QString& line : broken.split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  label->setMinimumWidth(std::min(widest + 2, limit + 2));  // a little over: rounding
  // Taller than the screen holds: the text scrolls, the buttons stay in
  // sight. The scrolling area takes no focus, so the box's keys are the same.
  const int screen_height = screen ? screen->availableGeometry().height() : 768;
  const int lines = static_cast<int>(broken.count(QLatin1Char('\n'))) + 1;
  const int room = std::max(metrics.lineSpacing() * 3, screen_height - kBoxVerticalChrome);
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (lines * metrics.lineSpacing() <= room || !grid) return;
  int row = 0, column = 0, rows = 1, columns = 1;
  grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
  grid->removeWidget(label);
  auto* scroll = new QScrollArea(&box);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setWidget(label);
  scroll->setFixedHeight(room);
  scroll->setMinimumWidth(label->minimumWidth() + scroll->verticalScrollBar()->sizeHint().width() + 4);
  grid->addWidget(scroll, row, column, rows, columns);
}

QMessageBox::Icon ToQtIcon(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::Information: return QMessageBox::Information;
    case TMsgIcon::Warning: return QMessageBox::Warning;
    case TMsgIcon::Error: return QMessageBox::Critical;
    case TMsgIcon::Question: return QMessageBox::Question;
    case TMsgIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

// A box comes up as the active window, with the keyboard in it, also when
// another program had it (the file manager a drop came from): window
// managers give a new window of a program in the background no focus.
class ActivateOnShow : public QObject {
 public:
  explicit ActivateOnShow(QWidget* box) : QObject(box), box_(box) { box->installEventFilter(this); }
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == box_ && event->type() == QEvent::Show)
      QMetaObject::invokeMethod(this, [this] {
        box_->raise();
        box_->activateWindow();
      }, Qt::QueuedConnection);
    return false;
  }

 private:
  QWidget* box_;
};

void PrepareBox(QMessageBox& box, TMsgIcon icon, const std::string& text) {
  box.setWindowTitle(Application ? Q(Application->Title) : QString());
  box.setIcon(ToQtIcon(icon));
  box.setTextFormat(Qt::PlainText);  // file names are text, never markup
  SetBrokenText(box, text);
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(kMinimumBoxWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  KeepFixedSize(&box);  // Qt fixes a message box's size when it shows it
  new ActivateOnShow(&box);
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { g_message_box_hook = std::move(hook); }

QString MessageText(const QMessageBox& box) {
  const QVariant given = box.property(kGivenTextProperty);
  return given.isValid() ? given.toString() : box.text();
}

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

void TApplication::ShowException(const std::exception& e) {
  QMessageBox box(BoxParent());
  PrepareBox(box, TMsgIcon::Error, ExceptionText(e.what()));
  ExecBox(box);
}

void ShowMessage(const std::string& text, TMsgIcon icon) {
  QMessageBox box(BoxParent());
  PrepareBox(box, icon, text);
  ExecBox(box);
}

bool AskYesNo(const std::string& text) {
  QMessageBox box(BoxParent());
  PrepareBox(box, TMsgIcon::Question, text);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));  // Alt+Y, as on Windows
  box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  ExecBox(box);
  return box.clickedButton() == box.button(QMessageBox::Yes);
}

// --- loops and timers ---

class TEventLoop::Impl {
 public:
  QEventLoop loop;
};

TEventLoop::TEventLoop() : impl_(std::make_unique<Impl>()) {}
TEventLoop::~TEventLoop() = default;

void TEventLoop::Run(bool user_input) {
  impl_->loop.exec(user_input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

void TEventLoop::Quit() {
  // Queued, so that a Quit before Run still ends it.
  QMetaObject::invokeMethod(&impl_->loop, [loop = &impl_->loop] { loop->quit(); },
                            Qt::QueuedConnection);
}

void RunLater(std::function<void()> task) {
  QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
}

class TTimer::Impl {
 public:
  QTimer timer;
};

TTimer::TTimer() : impl_(std::make_unique<Impl>()) {
  QObject::connect(&impl_->timer, &QTimer::timeout, [this] { Fire(OnTimer, this); });
}
TTimer::~TTimer() = default;

void TTimer::Start(int interval_ms, bool repeat) {
  impl_->timer.setSingleShot(!repeat);
  impl_->timer.start(interval_ms);
}

void TTimer::Stop() { impl_->timer.stop(); }

// --- settings ---

namespace {

QSettings Store() { return QSettings(QStringLiteral("sorane"), QStringLiteral("sorane")); }

}  // namespace

bool TSettings::ReadBool(const std::string& key, bool fallback) {
  return Store().value(Q(key), fallback).toBool();
}

int TSettings::ReadInteger(const std::string& key, int fallback) {
  bool ok = false;
  const int value = Store().value(Q(key)).toInt(&ok);
  return ok ? value : fallback;
}

std::string TSettings::ReadString(const std::string& key, const std::string& fallback) {
  const QVariant value = Store().value(Q(key));
  // Names are kept as bytes: a directory's name need not be UTF-8.
  return value.isValid() ? value.toByteArray().toStdString() : fallback;
}

void TSettings::WriteBool(const std::string& key, bool value) { Store().setValue(Q(key), value); }
void TSettings::WriteInteger(const std::string& key, int value) { Store().setValue(Q(key), value); }
void TSettings::WriteString(const std::string& key, const std::string& value) {
  Store().setValue(Q(key), QByteArray::fromStdString(value));
}

// --- the browser ---

bool OpenUrl(const std::string& url) { return QDesktopServices::openUrl(QUrl(Q(url))); }

bool OpenDocument(const std::string& path) {
  QUrl url;
  url.setScheme(QStringLiteral("file"));
  // The name's bytes as they are, escaped: it need not be UTF-8.
  url.setPath(QString::fromLatin1(QByteArray::fromStdString(path).toPercentEncoding("/")),
              QUrl::TolerantMode);
  return QDesktopServices::openUrl(url);
}

// --- names held in QStrings ---

namespace {

constexpr char16_t kHeldByteBase = 0xDC00;  // bytes 0x80..0xFF as U+DC80..U+DCFF

bool IsHeldByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

}  // namespace

std::string ToNative(const QString& name) {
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

QString FromNative(const std::string& name) {
  // Valid UTF-8 runs are decoded whole; every other byte is held.
  QString text;
  std::size_t run = 0, i = 0;
  const auto flush = [&] { text += Q(name.substr(run, i - run)); };
  while (i < name.size()) {
    if (const std::size_t length = Utf8CharLength(name, i)) {
      i += length;
      continue;
    }
    flush();
    text.append(QChar(static_cast<char16_t>(kHeldByteBase + static_cast<unsigned char>(name[i]))));
    run = ++i;
  }
  flush();
  return text;
}
