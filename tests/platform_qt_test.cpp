// SPDX-License-Identifier: MIT
// The Qt side of the platform layer, below the program's own windows: forms
// against what their window system asks of them. Runs on Qt's offscreen
// platform, and again on a Wayland compositor where there is one.
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QWindow>
#include <QtTest>
#include <cstdio>

#include "application.h"
#include "form.h"
#include "testing.h"

namespace {

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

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
  }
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
        // Measured once the window manager has framed it, where there is one.
        QTest::qWaitFor([&] { return window->frameGeometry() != window->geometry(); }, 2000);
        offset = window->frameGeometry().center() -
                 QtWindow(main_)->windowHandle()->frameGeometry().center();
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
  // survive a maximise.
  void messageBoxesAreDialogsOfTheirWindow() {
    struct Seen {
      Qt::WindowFlags flags;
      QWindow* transient_parent;
    };
    QList<Seen> seen;
    const bool keeps_size = QGuiApplication::platformName() != QLatin1String("xcb");
    SetMessageBoxHook([&](QMessageBox& box) {
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box));
      seen << Seen{box.windowFlags(), box.windowHandle()->transientParent()};
      if (keeps_size) ExpectKeptThrough(&box, Qt::WindowMaximized);
      box.hide();
    });
    QtWindow(main_)->activateWindow();
    if (!OnWayland()) QVERIFY(QTest::qWaitForWindowActive(QtWindow(main_)));
    ShowMessage("できました。", TMsgIcon::Information);
    QTimer::singleShot(0, [&] {
      QVERIFY(QTest::qWaitForWindowExposed(QtWindow(dialog_)));
      AskYesNo("上書きしますか？");
      dialog_->OK->Click();
    });
    dialog_->ShowModal();
    SetMessageBoxHook(nullptr);
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].transient_parent, QtWindow(main_)->windowHandle());
    QCOMPARE(seen[1].transient_parent, QtWindow(dialog_)->windowHandle());
    for (const Seen& box : seen) {
      QCOMPARE(box.flags & Qt::WindowType_Mask, Qt::Dialog);
      QVERIFY(!(box.flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }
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
