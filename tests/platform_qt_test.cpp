// SPDX-License-Identifier: MIT
// The Qt side of the platform layer, below the program's own windows: forms
// against what their window system asks of them. Runs on Qt's offscreen
// platform, and again on a Wayland compositor where there is one.
#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>
#include <QtTest>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "application.h"
#include "form.h"
#include "line_breaks.h"
#include "names.h"
#include "qt_text.h"
#include "testing.h"

namespace {

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }
// Whether keys come from a keyboard (the compositor's, through X): a
// headless one has none, so its windows never get the keyboard.
bool HasKeyboard() { return !OnWayland() || qEnvironmentVariableIsSet("SORANE_KEYS_THROUGH_X"); }
// Whether a widget drawn inside a window (a box on Wayland) is all within it.
bool WithinItsWindow(QWidget* widget) {
  return widget->window()->rect().contains(QRect(widget->mapTo(widget->window(), QPoint()), widget->size()));
}

// A window like the main one: fixed size, a menu bar over the client area.
class TestMainForm : public TForm {
 public:
  TestMainForm() {
    SetCaption("main");
    SetBorderStyle(TBorderStyle::Single);
    SetClientSize(496, 315);
    TMainMenu* menu = TMainMenu::Create(*this);
    menu->Add("コマンド(&C)")->Add("終了(&X)");
    SetMenu(menu);
    Place<TButton>(352, 168, 125, 45)->SetCaption("変換！");
    Edit = Place<TEdit>(12, 232, 473, 21);
  }
  TEdit* Edit;
};

// A dialog like the About window, centred on the main form.
class TestDialogForm : public TForm {
 public:
  TestDialogForm() {
    SetCaption("dialog");
    SetBorderStyle(TBorderStyle::Dialog);
    SetClientSize(336, 221);
    SetPosition(TPosition::MainFormCenter);
    OK = Place<TButton>(111, 188, 118, 25);
    OK->SetCaption("OK");
    OK->SetModalResult(mrOk);
  }
  TButton* OK;
};

// The sizes and states a window goes through.
class WindowWatch : public QObject {
 public:
  explicit WindowWatch(QWidget* window) { window->installEventFilter(this); }
  QList<QSize> sizes;
  QList<Qt::WindowStates> states;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* window = static_cast<QWidget*>(object);
    if (event->type() == QEvent::Resize) sizes << window->size();
    if (event->type() == QEvent::WindowStateChange) states << window->windowState();
    return false;
  }
};

}  // namespace

class PlatformQtTest : public QObject {
  Q_OBJECT

 private:
  TestMainForm* main_ = nullptr;
  TestDialogForm* dialog_ = nullptr;

  // Asks for `state` as the frame's buttons do (Qt's Wayland decoration
  // calls QWindow::setWindowStates itself), and waits until the window is
  // back in its normal state at its own size.
  void ExpectKeptThrough(QWidget* window, Qt::WindowState state) {
    const QSize own = window->size();
    QCOMPARE(window->minimumSize(), own);
    WindowWatch watch(window);
    window->windowHandle()->setWindowStates(window->windowHandle()->windowStates() ^ state);
    // The window system's size is taken while the state holds (on Wayland
    // the protocol demands it), then the window is back in its own.
    QTRY_VERIFY(watch.states.size() >= 2 && watch.sizes.size() >= 2);
    QVERIFY(watch.states.front() & state);
    QVERIFY(watch.sizes.front() != own);
    QTRY_VERIFY(watch.sizes.last() == own && !(window->windowState() & state));
    QGuiApplication::sync();  // on Wayland a round trip, which a broken connection ends
    QCoreApplication::processEvents();
    QCOMPARE(window->size(), own);
    QVERIFY(!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
    QVERIFY(window->isVisible());
  }

 private slots:
  void initTestCase() {
    Application->CreateForm(main_);
    Application->CreateForm(dialog_);
    main_->Show();
    QVERIFY(QTest::qWaitForWindowExposed(QtWindow(main_)));
  }

  // A maximise or full screen, asked by the frame's button or by the
  // compositor, leaves a fixed-size form at its size, and alive: weston
  // ends a Wayland client whose maximised window keeps another size.
  void fixedSizeFormsSurviveAMaximise() {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
      QSKIP("openbox, which these tests run under on X11, refuses to maximise a fixed size");
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
      ExpectKeptThrough(QtWindow(main_), state);
      if (QTest::currentTestFailed()) return;
    }
    dialog_->Show();
    QVERIFY(QTest::qWaitForWindowExposed(QtWindow(dialog_)));
    ExpectKeptThrough(QtWindow(dialog_), Qt::WindowMaximized);
    dialog_->Hide();
  }

  // A form placed at the main form's centre is centred on it, frame and
  // all, wherever the main form has gone since the last time.
  void mainFormCenterCentresOnTheMainForm() {
    if (OnWayland()) QSKIP("Wayland windows do not know where they are");
    for (const QPoint at : {QPoint(40, 30), QPoint(300, 200)}) {
      QtWindow(main_)->move(at);
      QTRY_COMPARE(QtWindow(main_)->frameGeometry().topLeft(), at);
      QPoint offset;
      QTimer::singleShot(0, [&] {
        QWindow* window = QtWindow(dialog_)->windowHandle();
        // Measured where it settles: once the window manager (where there
        // is one) has framed it and Qt has heard where.
        (void)QTest::qWaitFor(
            [&] {
              offset = window->frameGeometry().center() -
                       QtWindow(main_)->windowHandle()->frameGeometry().center();
              return window->frameGeometry() != window->geometry() &&
                     offset.manhattanLength() <= 4;
            },
            2000);
        dialog_->OK->Click();
      });
      QCOMPARE(dialog_->ShowModal(), int(mrOk));
      QVERIFY2(offset.manhattanLength() <= 4,
               qPrintable(QStringLiteral("%1, %2").arg(offset.x()).arg(offset.y())));
      // Kept above the main form by the window manager.
      QCOMPARE(QtWindow(dialog_)->windowHandle()->transientParent(), QtWindow(main_)->windowHandle());
    }
  }

  // Message boxes are dialogs of the window they are about, which the window
  // manager keeps them above, with no minimise or maximise button; they too
  // survive a maximise. On Wayland they are drawn inside the window that has
  // the keyboard, which takes no input beside them meanwhile.
  void messageBoxesAreDialogsOfTheirWindow() {
    struct Seen {
      Qt::WindowFlags flags;
      QWindow* transient_parent = nullptr;
      QWidget* drawn_in = nullptr;
      bool window_takes_input = false;
    };
    QList<Seen> seen;
    const bool keeps_size = QGuiApplication::platformName() != QLatin1String("xcb");
    SetMessageBoxHook([&](QMessageBox& box) {
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box));
      if (!box.isWindow()) {
        bool takes_input = false;
        for (QWidget* child : box.window()->findChildren<QWidget*>())
          if (!box.isAncestorOf(child) && child->isEnabled() && child->isVisible() &&
              child->focusPolicy() != Qt::NoFocus && !child->isAncestorOf(&box))
            takes_input = true;
        seen << Seen{box.windowFlags(), nullptr, box.window(), takes_input};
      } else {
        seen << Seen{box.windowFlags(), box.windowHandle()->transientParent()};
        if (keeps_size) ExpectKeptThrough(&box, Qt::WindowMaximized);
      }
      box.hide();
    });
    QtWindow(main_)->activateWindow();
    if (!OnWayland()) QVERIFY(QTest::qWaitForWindowActive(QtWindow(main_)));
    // Given the keyboard back once an earlier window has faded out.
    if (OnWayland() && HasKeyboard()) QTRY_VERIFY_WITH_TIMEOUT(QtWindow(main_)->isActiveWindow(), 5000);
    ShowMessage("できました。", TMsgIcon::Information);
    QTimer::singleShot(0, [&] {
      QVERIFY(QTest::qWaitForWindowExposed(QtWindow(dialog_)));
      AskYesNo("上書きしますか？");
      dialog_->OK->Click();
    });
    dialog_->ShowModal();
    SetMessageBoxHook(nullptr);
    QCOMPARE(seen.size(), 2);
    if (OnWayland() && HasKeyboard()) {
      // The dialog too is drawn inside the main window, and the box over it.
      for (const Seen& box : seen) {
        QCOMPARE(box.drawn_in, QtWindow(main_));
        QVERIFY(!box.window_takes_input);
      }
      // and the window's controls as they were after
      QVERIFY(main_->Edit->Enabled());
      return;
    }
    QCOMPARE(seen[0].transient_parent, QtWindow(main_)->windowHandle());
    QCOMPARE(seen[1].transient_parent, QtWindow(dialog_)->windowHandle());
    for (const Seen& box : seen) {
      QCOMPARE(box.flags & Qt::WindowType_Mask, Qt::Dialog);
      QVERIFY(!(box.flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }
  }

  // A Japanese line has no spaces to break at: the box breaks it only
  // between phrases, and is wide enough that Qt breaks no line again.
  void messageLinesBreakOnlyBetweenPhrases() {
    // Full-width characters count two, the rest one.
    const auto columns = [](std::string_view piece) {
      int n = 0;
      for (unsigned char c : piece)
        if (c < 0x80) ++n;
        else if (c >= 0xC0) n += 2;
      return n;
    };
    const struct {
      const char* text;
      int limit;
      const char* broken;
    } cases[] = {
        {"変換後ファイルはすでにあります。上書きしますか？", 48, "変換後ファイルはすでにあります。上書きしますか？"},
        {"変換後ファイルはすでにあります。上書きしますか？", 40, "変換後ファイルはすでにあります。\n上書きしますか？"},
        // After 、 and at a space between words, never inside one.
        {"このファイルは、バイトオーダーマークのないビッグエンディアンの UCS-2 のようです。"
         "ビッグエンディアンとして変換しますか？",
         60,
         "このファイルは、\nバイトオーダーマークのないビッグエンディアンの UCS-2\n"
         "のようです。ビッグエンディアンとして変換しますか？"},
        // Before a path, and inside one after its separators alone.
        {"変換後ファイル：/home/user/とても長い名前のフォルダ/memo.utf8.txt", 40,
         "変換後ファイル：\n/home/user/とても長い名前のフォルダ/\nmemo.utf8.txt"},
        {"フォルダ「/tmp/a」の 20 個のファイル（*.txt）を変換しますか？", 36,
         "フォルダ「/tmp/a」の 20 個のファイル\n（*.txt）を変換しますか？"},
        // A phrase too long for a line breaks between characters, but no
        // line starts with a closing mark; lines given stay.
        {"あいうえおかきくけこ。さしすせそ", 20, "あいうえおかきくけ\nこ。さしすせそ"},
        {"できました。\n変換後ファイル：/tmp/a.txt", 30, "できました。\n変換後ファイル：/tmp/a.txt"},
    };
    for (const auto& c : cases)
      QCOMPARE(QString::fromStdString(BreakBetweenPhrases(c.text, c.limit, columns)), QString::fromUtf8(c.broken));

    // In a real box, on this screen: every line it shows is laid out on one.
    const QString question = QStringLiteral(
        "このファイルは、バイトオーダーマークのないビッグエンディアンの UCS-2 のようです。"
        "ビッグエンディアンとして変換しますか？\n変換元ファイル：/home/user/文書/メモ.txt");
    QStringList laid_out;
    SetMessageBoxHook([&](QMessageBox& box) {
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box));
      QCOMPARE(MessageText(box), question);
      auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      QVERIFY(label);
      const QFontMetrics metrics(label->font());
      const int width = label->contentsRect().width();
      for (const QString& line : label->text().split(QLatin1Char('\n'))) {
        const int wrapped = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, line).height();
        if (wrapped > metrics.boundingRect(QRect(0, 0, 100000, 100000), 0, line).height()) laid_out << line;
      }
      if (!box.isWindow()) {
        // Drawn inside its window, it is as wide as the window lets it be.
        QVERIFY(WithinItsWindow(&box));
        QVERIFY2(label->text().startsWith(QStringLiteral("このファイルは、\n")), qPrintable(label->text()));
        box.hide();
        return;
      }
      // A usual sentence, the first, on one line.
      QVERIFY2(label->text().startsWith(QStringLiteral("このファイルは、バイトオーダーマークのないビッグエンディアンの UCS-2 のようです。")),
               qPrintable(label->text()));
      QVERIFY2(box.frameGeometry().width() <= box.screen()->availableGeometry().width(),
               qPrintable(QStringLiteral("%1 on %2").arg(box.frameGeometry().width()).arg(box.screen()->availableGeometry().width())));
      box.hide();
    });
    QtWindow(main_)->activateWindow();
    AskYesNo(S(question));
    SetMessageBoxHook(nullptr);
    QCOMPARE(laid_out, QStringList());
  }

  // A question comes up active, with the keyboard in it, also while another
  // program's window was active (the file manager a drop came from).
  void questionsTakeTheKeyboardFromAnotherProgram() {
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        QStandardPaths::findExecutable(QStringLiteral("xmessage")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
      QSKIP("needs an X server, xmessage and xdotool");
    QtWindow(main_)->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(QtWindow(main_)));
    QProcess other;
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("sorane-other"),
                                             QStringLiteral("another program")});
    QVERIFY(other.waitForStarted());
    const auto xdotool = [](const QStringList& arguments) {
      QProcess run;
      run.start(QStringLiteral("xdotool"), arguments);
      run.waitForFinished(10000);
      return QString::fromLatin1(run.readAllStandardOutput()).trimmed();
    };
    const QString window =
        xdotool({"search", "--sync", "--classname", "sorane-other"}).section(QLatin1Char('\n'), 0, 0);
    QVERIFY(!window.isEmpty());
    xdotool({"windowactivate", "--sync", window});
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == nullptr, 5000);
    // The user's last click went to that program, as a drag from it does.
    xdotool({"mousemove", "--window", window, "4", "4", "click", "1"});
    QTest::qWait(200);
    bool active = false;
    SetMessageBoxHook([&](QMessageBox& box) {
      box.show();
      active = QTest::qWaitForWindowActive(&box, 5000) && QApplication::focusWidget() &&
               QApplication::focusWidget()->window() == &box;
      box.hide();
    });
    AskYesNo("上書きしますか？");
    SetMessageBoxHook(nullptr);
    other.kill();
    other.waitForFinished();
    QVERIFY(active);
  }

  // A key pressed soon after a question is answered, or a dialog closed,
  // reaches the window under it (the user answers いいえ and presses 変換！
  // again at once). Keys come through the X server (xdotool): on X11
  // itself, and to a weston shown on it, which gives the keyboard back to
  // the window below only once a closed window has faded out.
  void keysAfterADialogReachTheWindow() {
    const bool through_x = QGuiApplication::platformName() == QLatin1String("xcb") ||
                           (OnWayland() && HasKeyboard());
    if (!through_x || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
      QSKIP("needs keys through an X server: xdotool, on X11 or a weston on X");
    QAbstractButton* convert = nullptr;
    for (QAbstractButton* button : QtWindow(main_)->findChildren<QAbstractButton*>())
      if (button->text() == QStringLiteral("変換！")) convert = button;
    QVERIFY(convert);
    const auto key = [](const char* keys) {
      QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
    };
    const auto focus_in = [](const std::function<bool(QWidget*)>& is_dialog) {
      for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (is_dialog(w)) return true;
      return false;
    };
    const struct {
      const char* name;
      std::function<void()> open;
      std::function<bool(QWidget*)> is_dialog;
      const char* answer;
    } cases[] = {
        {"question", [] { AskYesNo("上書きしますか？"); },
         [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }, "alt+n"},
        {"dialog", [this] { dialog_->ShowModal(); },
         [this](QWidget* w) { return w == QtWindow(dialog_); }, "Return"},
    };
    SetMessageBoxHook(nullptr);
    QtWindow(main_)->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(QtWindow(main_)));
    for (const auto& c : cases) {
      int opened = 0, closed = 0;
      const QMetaObject::Connection connection = connect(convert, &QAbstractButton::clicked, [&] {
        ++opened;
        c.open();
        ++closed;
      });
      convert->setFocus();
      QTRY_VERIFY(convert->hasFocus());
      // The keys go as a user's would, each once the screen shows what it
      // answers; the dialog's own loop runs meanwhile, so a timer sends them.
      struct Step {
        std::function<bool()> ready;
        const char* keys;
        int wait_ms;  // after it is ready
      };
      std::vector<Step> steps;
      for (int round = 1; round <= 3; ++round) {
        // The first Space once the window has the keyboard, the others
        // 0.6 s after the answer, before a fade is over.
        steps.push_back({[&, round] { return closed == round - 1 && (round > 1 || convert->hasFocus()); },
                         "space", round > 1 ? 600 : 0});
        steps.push_back({[&, round] { return opened == round && focus_in(c.is_dialog); }, c.answer, 100});
      }
      size_t step = 0;
      QElapsedTimer since;
      QTimer driver;
      connect(&driver, &QTimer::timeout, [&] {
        if (step == steps.size()) return;
        if (!since.isValid()) {
          if (!steps[step].ready()) return;
          since.start();
        }
        if (since.elapsed() < steps[step].wait_ms) return;
        key(steps[step].keys);
        since.invalidate();
        ++step;
      });
      driver.start(20);
      // A lost Space leaves the next one unopened.
      QTRY_VERIFY2_WITH_TIMEOUT(
          closed == 3,
          qPrintable(QStringLiteral("%1: %2 of 3 opened, %3 closed").arg(c.name).arg(opened).arg(closed)),
          15000);
      driver.stop();
      QCOMPARE(opened, 3);
      disconnect(connection);
      QTRY_VERIFY(convert->hasFocus());
    }
  }

  // However long its text, a box stays within the screen (or the window it
  // is drawn in), its buttons in sight and its keys its own: the text
  // scrolls.
  void longMessagesScrollWithinTheScreen() {
    QStringList lines;
    for (int i = 0; i < 200; ++i) lines << QStringLiteral("memo%1.txt: 変換元ファイルを開けません。").arg(i);
    bool fits = false, ok_seen = false, ok_has_keys = false;
    QString text;
    SetMessageBoxHook([&](QMessageBox& box) {
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box));
      text = MessageText(box);
      // Drawn inside its window (Wayland), within the window.
      fits = box.isWindow() ? box.screen()->availableGeometry().height() >= box.frameGeometry().height()
                            : WithinItsWindow(&box);
      QAbstractButton* ok = box.button(QMessageBox::Ok);
      ok_seen = ok && ok->isVisible() && box.rect().contains(QRect(ok->mapTo(&box, QPoint()), ok->size()));
      // Enter and Esc answer OK; Tab leads to nothing else in the box.
      ok_has_keys = box.defaultButton() == ok && box.escapeButton() == ok;
      for (const QWidget* child : box.findChildren<QWidget*>())
        if (child != ok && child->isVisible() && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus))
          ok_has_keys = false;
      box.hide();
    });
    ShowMessage(S(lines.join(QLatin1Char('\n'))), TMsgIcon::Warning);
    SetMessageBoxHook(nullptr);
    QCOMPARE(text, lines.join(QLatin1Char('\n')));
    QVERIFY(fits);
    QVERIFY(ok_seen);
    QVERIFY(ok_has_keys);
  }

  // Names that are not UTF-8 are shown as read from Shift_JIS where their
  // bytes read so, marked as a guess, part by part; UTF-8 names as they are.
  void displayNamesReadShiftJisAsAGuess() {
    const struct {
      const char* name;
      const char* shown;
    } cases[] = {
        {"memo.txt", "memo.txt"},
        {"メモ.txt", "メモ.txt"},  // UTF-8, though its bytes read as Shift_JIS too
        {"x（Shift_JIS 推定）.txt", "x（Shift_JIS 推定）.txt"},
        {"\x83\x81\x83\x82.txt", "メモ.txt（Shift_JIS 推定）"},
        {"\x95\x5C.txt", "表.txt（Shift_JIS 推定）"},  // 0x5C, "\\", ends 表
        {"\x97\x5C\x92\xE8\\a.txt", "予定\\a.txt（Shift_JIS 推定）"},
        {"\xB1\xB2.txt", "ｱｲ.txt（Shift_JIS 推定）"},
        {"\xED\x40.txt", "纊.txt（Shift_JIS 推定）"},  // NEC-selected IBM extension
        {"/home/ユーザー/\x95\xB6\x8F\x91/\x95\x5C.txt",
         "/home/ユーザー/文書（Shift_JIS 推定）/表.txt（Shift_JIS 推定）"},
        // Neither: each byte that is not UTF-8 is U+FFFD, as before.
        {"caf\xE9.txt", "caf\uFFFD.txt"},
        {"\x80.txt", "\uFFFD.txt"},
        {"\x83", "\uFFFD"},                 // half a character
        {"\xF0\x40.txt", "\uFFFD@.txt"},  // the user-defined area
        {"", ""},
    };
    for (const auto& c : cases) {
      QCOMPARE(QString::fromStdString(DisplayName(c.name)), QString::fromUtf8(c.shown));
      std::string bytes;
      for (const TShownPart& part : ShownParts(c.name)) bytes += part.bytes;
      QCOMPARE(bytes, std::string(c.name));
    }
    QCOMPARE(LegacyReading("memo.txt"), std::string());
    QCOMPARE(LegacyReading("\x95\x5C.txt"), std::string("表.txt"));
  }

  // An edit field shows a name as read, and gives back its very bytes until
  // the user changes the part that was read; what the user types is taken as
  // typed, without the mark. (Edited through QLineEdit's own editing calls:
  // Qt 6.4 on Wayland crashes on keys simulated for a window without focus.)
  void editFieldsKeepTheBytesOfAGuessedName() {
    auto* edit = QtWidget<QLineEdit>(main_->Edit);
    const std::string dir = "/tmp/\x95\xB6\x8F\x91";  // 文書
    const std::string name = dir + "/\x83\x81\x83\x82.txt";  // メモ.txt
    const QString shown = QStringLiteral("/tmp/文書（Shift_JIS 推定）/メモ.txt（Shift_JIS 推定）");
    const struct {
      std::function<void()> edit;
      std::string text;
    } cases[] = {
        {[] {}, name},
        {[&] { edit->insert(QStringLiteral("x")); }, name + "x"},
        {[&] {
           edit->setCursorPosition(shown.indexOf(QStringLiteral(".txt")));
           edit->insert(QStringLiteral("2"));
         },
         dir + "/メモ2.txt"},
        {[&] {
           edit->selectAll();
           edit->insert(QStringLiteral("new.txt"));
         },
         "new.txt"},
        {[&] {
           edit->insert(QStringLiteral("x"));
           edit->backspace();
         },
         name},
    };
    for (const auto& c : cases) {
      main_->Edit->SetText(name);
      QCOMPARE(edit->text(), shown);
      edit->end(false);
      c.edit();
      QCOMPARE(main_->Edit->Text(), c.text);
    }
    // Bytes that read as nothing are kept through edits, as ever.
    main_->Edit->SetText("caf\xE9.txt");
    QCOMPARE(main_->Edit->Text(), std::string("caf\xE9.txt"));
    edit->end(false);
    edit->insert(QStringLiteral("x"));
    QCOMPARE(main_->Edit->Text(), std::string("caf\xE9.txtx"));
  }
};

int main(int argc, char* argv[]) {
  if (qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("wayland")) &&
      QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"))
          .entryList({QStringLiteral("libqwayland-*")})
          .isEmpty()) {
    std::puts("SKIP: Qt's Wayland platform (qt6-wayland) is not installed");
    return 77;
  }
  QStandardPaths::setTestModeEnabled(true);
  TApplication app(argc, argv);
  Application->Initialize();
  Application->Title = "ソラネ";
  PlatformQtTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "platform_qt_test.moc"
