// SPDX-License-Identifier: MIT
#include "form_qt.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <cmath>

#include "controls_qt.h"
#include "qt_text.h"
#include "sheet.h"

namespace {

// A form is a frame or a dialog to a screen reader, as its border says, not
// the "filler" a plain widget would be.
QAccessibleInterface* FormAccessible(const QString&, QObject* object) {
  auto* form = dynamic_cast<TForm::Impl*>(object);
  if (!form) return nullptr;
  const bool dialog = (form->windowFlags() & Qt::WindowType_Mask) == Qt::Dialog;
  return new QAccessibleWidget(form, dialog ? QAccessible::Dialog : QAccessible::Window);
}

QWidget* WidgetOf(TControl* control) { return dynamic_cast<QWidget*>(control); }

// The dragged files, when every one is a local file; else none.
std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
#ifdef Q_OS_WIN
    paths.push_back(S(url.toLocalFile()));
#else
    // The exact bytes of the name, which toLocalFile() would decode lossily.
    paths.push_back(
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
#endif
  }
  return paths;
}

}  // namespace

// Wayland compositors may maximise any window (weston does from the frame's
// button and from Super+Shift+M), and the protocol then wants exactly the
// size they give: Qt 6.4 keeps a fixed-size window at its own size instead,
// and weston ends the connection. There the window's largest size is left
// open, so that it takes a maximise's size until the compositor has
// restored it, and any other size it is given is answered with its own.
// Elsewhere the window system keeps the size fixed itself.
class FixedSizeKeeper : public QObject {
 public:
  explicit FixedSizeKeeper(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
  }

  // The window has fixed its size.
  void Fixed() {
    size_ = window_->minimumSize();
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) &&
        window_->maximumSize() == size_)
      window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == window_) {
      if (event->type() == QEvent::Show && window_->windowHandle() != handle_) {
        handle_ = window_->windowHandle();
        if (handle_) handle_->installEventFilter(this);
      }
      if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange ||
          event->type() == QEvent::StyleChange) {
        // A message box fixes its size anew then: not while maximised, and
        // opened again at once, before a maximise can come.
        if (restoring_ || (granted_ & kLarge)) return true;
        static_cast<QObject*>(window_)->event(event);
        if (window_->minimumSize() == window_->maximumSize()) Fixed();
        return true;
      }
      if (event->type() != QEvent::Show && event->type() != QEvent::Resize) return false;
    } else if (object == handle_ && event->type() == QEvent::WindowStateChange &&
               event->spontaneous()) {
      // The state the window system has given, rather than the one asked.
      granted_ = handle_->windowStates();
    } else {
      return false;
    }
    // Once Qt has handled the event: a message box fixes its size when shown.
    QMetaObject::invokeMethod(this, [this] { Restore(); }, Qt::QueuedConnection);
    return false;
  }

 private:
  static constexpr Qt::WindowStates kLarge = Qt::WindowMaximized | Qt::WindowFullScreen;

  void Restore() {
    if (window_->minimumSize() == window_->maximumSize()) Fixed();
    if (size_.isEmpty() || !handle_) return;
    if (granted_ & kLarge) {
      // Until the window system has restored it, the window keeps the size
      // it was given.
      if (!restoring_) handle_->setWindowStates(granted_ & ~kLarge);
      restoring_ = true;
      return;
    }
    restoring_ = false;
    if (window_->size() != size_) window_->resize(size_);
  }

  QWidget* window_;
  QWindow* handle_ = nullptr;
  QSize size_;
  Qt::WindowStates granted_ = Qt::WindowNoState;
  bool restoring_ = false;
};

void KeepFixedSize(QWidget* window) { new FixedSizeKeeper(window); }

TForm::Impl::Impl(TForm& form)
    : form_(form), client_(new QWidget(this)), keeper_(new FixedSizeKeeper(this)) {
  static const bool installed = [] {
    QAccessible::installFactory(FormAccessible);
    return true;
  }();
  (void)installed;
  SetBorderStyle(TBorderStyle::Single);
  Relayout();
}

TForm::Impl::~Impl() { sheet_.reset(); }  // while the window is whole

bool TForm::Impl::ShowInside(QWidget* owner) {
  if (owner == this || !DialogsInside(owner)) return false;
  sheet_ = std::make_unique<Sheet>(owner, this);
  show();
  sheet_->GiveKeyboard();
  return true;
}

void TForm::Impl::ShowOver(QWidget* owner) {
  if (isVisible() || ShowInside(owner)) return;
  // Told whose it is before it is first shown, so that the window manager
  // keeps it above the owner from the start.
  winId();
  if (windowHandle() && owner->windowHandle()) windowHandle()->setTransientParent(owner->windowHandle());
  over_ = owner;
  show();
}

void TForm::Impl::HideWindow() {
  hide();
  sheet_.reset();
}

void TForm::Impl::SetMenuBar(QMenuBar* bar) {
  menu_bar_ = bar;
  Relayout();
}

void TForm::Impl::SetClientSize(int width, int height) {
  client_size_ = QSize(width, height);
  Relayout();
}

void TForm::Impl::SetBorderStyle(TBorderStyle style) {
  Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style == TBorderStyle::Single)
    flags |= Qt::Window | Qt::WindowMinimizeButtonHint;
  else
    flags |= Qt::Dialog;
  setWindowFlags(flags);
}

// The client area keeps its designed size; the menu bar comes on top of it.
void TForm::Impl::Relayout() {
  int menu_height = 0;
  if (menu_bar_) {
    menu_height = menu_bar_->sizeHint().height();
    // At 125 % or 150 % the controls' lines would fall between device
    // pixels below a menu bar of any height, and frames lose their top
    // line: start the client area on a whole device pixel.
    const qreal ratio = devicePixelRatioF();
    for (int extra = 0; extra < 4; ++extra)
      if (std::abs(std::remainder((menu_height + extra) * ratio, 1.0)) < 0.01) {
        menu_height += extra;
        break;
      }
    menu_bar_->setGeometry(0, 0, client_size_.width(), menu_height);
  }
  client_->setGeometry(0, menu_height, client_size_.width(), client_size_.height());
  setFixedSize(client_size_.width(), client_size_.height() + menu_height);
  keeper_->Fixed();
}

void TForm::Impl::ApplyTabOrder() {
  QWidget* previous = nullptr;
  for (const auto& [order, control] : form_.tab_order_) {
    QWidget* widget = WidgetOf(control);
    if (previous && widget) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

void TForm::Impl::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  Relayout();  // on the screen it is shown on, at that screen's scale
  ApplyTabOrder();
  // Shown over a form, or at the main form's centre: centred on it, and kept
  // above it by the window manager (a Wayland compositor, which places
  // windows itself, learns whose it is).
  QWidget* owner = over_;
  over_ = nullptr;
  if (!owner && position_ == TPosition::MainFormCenter && Application && Application->MainForm())
    owner = &Application->MainForm()->Native();
  if (owner == this || (owner && !owner->isVisible())) owner = nullptr;
  if (!isWindow()) {
    // drawn inside its owner, which places it
  } else if (owner) {
    if (windowHandle() && !windowHandle()->transientParent())
      windowHandle()->setTransientParent(owner->windowHandle());
    CentreFrameOn(owner->frameGeometry().center());
  } else if (position_ != TPosition::Default && screen()) {
    CentreFrameOn(screen()->availableGeometry().center());
  }
  TControl* first = form_.active_control_;
  if (!first && !form_.tab_order_.empty()) first = form_.tab_order_.begin()->second;
  if (QWidget* widget = WidgetOf(first)) widget->setFocus(Qt::ActiveWindowFocusReason);
}

namespace {

// The window's frame, as far as Qt knows it: none before the window manager
// has framed the window, and not always sense while it is hidden.
QMargins FrameOf(const QWidget* window) {
  const QRect inner = window->geometry(), outer = window->frameGeometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                       outer.right() - inner.right(), outer.bottom() - inner.bottom());
  if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0) return {};
  return frame;
}

}  // namespace

void TForm::Impl::CentreFrameOn(QPoint centre) {
  // Until the window manager has framed the window its frame is not known:
  // take the main form's, which the same window manager has framed alike.
  QMargins frame = FrameOf(this);
  const QWidget* main = Application && Application->MainForm() ? &Application->MainForm()->Native() : nullptr;
  if (frame.isNull() && main && main != this && main->isVisible()) frame = FrameOf(main);
  const QSize outer = size().grownBy(frame);
  const QPoint top_left = centre - QPoint((outer.width() - 1) / 2, (outer.height() - 1) / 2);
  // The client area's corner: X11 window managers keep it where it is told
  // and put the frame around it. move() takes the frame's corner where Qt
  // knows the frame, the client area's where it does not.
  const QPoint client = top_left + QPoint(frame.left(), frame.top());
  move(client - geometry().topLeft() + pos());
}

int TForm::Impl::RunModal() {
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = QApplication::activeWindow();
  if (!owner && Application && Application->MainForm()) owner = &Application->MainForm()->Native();
  if (!ShowInside(owner)) {
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
  }
  QEventLoop loop;
  modal_loop_ = &loop;
  if (form_.modal_result_ == mrNone) loop.exec(QEventLoop::DialogExec);
  modal_loop_ = nullptr;
  HideWindow();
  setWindowModality(Qt::NonModal);
  return form_.modal_result_;
}

void TForm::Impl::EndModal() {
  if (modal_loop_) modal_loop_->quit();
}

void TForm::Impl::closeEvent(QCloseEvent* event) {
  if (modal_loop_) {
    // Closing a modal form only ends its modal loop.
    event->ignore();
    form_.SetModalResult(mrCancel);
    return;
  }
  bool may_close = true;
  Fire([&](TObject*) { may_close = form_.CloseQuery(); }, &form_);
  if (!may_close) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
  if (Application && Application->MainForm() == &form_) QCoreApplication::quit();
}

void TForm::Impl::keyPressEvent(QKeyEvent* event) {
  TKey key = TKey::Other;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    key = TKey::Return;
  else if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
    key = TKey::Escape;
  bool handled = false;
  if (key != TKey::Other) Fire([&](TObject*) { handled = form_.KeyPress(key); }, &form_);
  if (!handled) QWidget::keyPressEvent(event);
}

void TForm::Impl::SetBusy(bool busy) {
  busy_ = busy;
  client_->setEnabled(!busy);
  if (menu_bar_) menu_bar_->setEnabled(!busy);
}

bool TForm::Impl::AnswerDrag(QDropEvent* event, const std::vector<std::string>& paths) {
  bool take = false;
  if (!busy_ && !paths.empty()) Fire([&](TObject*) { take = form_.CanDropFiles(paths); }, &form_);
  if (take)
    event->acceptProposedAction();
  else
    event->ignore();  // the no-drop cursor
  return take;
}

void TForm::Impl::dragEnterEvent(QDragEnterEvent* event) {
  AnswerDrag(event, LocalFiles(event->mimeData()));
}

void TForm::Impl::dragMoveEvent(QDragMoveEvent* event) {
  AnswerDrag(event, LocalFiles(event->mimeData()));
}

void TForm::Impl::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = LocalFiles(event->mimeData());
  if (AnswerDrag(event, paths)) Fire([&](TObject*) { form_.DropFiles(paths); }, &form_);
}

// --- TForm, on Qt ---

TForm::TForm() : impl_(std::make_unique<Impl>(*this)) {}

TForm::~TForm() {
  // The window and its controls go first, while the form is still whole.
  impl_.reset();
}

void TForm::SetCaption(const std::string& caption) { impl_->setWindowTitle(Q(caption)); }
std::string TForm::Caption() const { return S(impl_->windowTitle()); }
void TForm::SetClientSize(int width, int height) { impl_->SetClientSize(width, height); }
void TForm::SetBorderStyle(TBorderStyle style) { impl_->SetBorderStyle(style); }
void TForm::SetPosition(TPosition position) { impl_->SetPosition(position); }

void TForm::SetMenu(TMainMenu* menu) {
  impl_->SetMenuBar(menu ? static_cast<QtMainMenu*>(menu)->Bar() : nullptr);
}

void TForm::SetFormFont(const std::string& name, int height) {
  impl_->Client()->setFont(MakeFont(name, height, fsNone));
}

void TForm::SetFormColor(TColor color) { SetBackground(impl_->Client(), color); }

TControl* TForm::FocusedControl() const {
  for (QWidget* w = QApplication::focusWidget(); w && w != impl_.get(); w = w->parentWidget())
    if (auto* control = dynamic_cast<TControl*>(w)) return control;
  return nullptr;
}

void TForm::Show() { impl_->show(); }
void TForm::Hide() { impl_->HideWindow(); }
bool TForm::Visible() const { return impl_->isVisible(); }

void TForm::Activate() {
  impl_->raise();
  impl_->activateWindow();
}

void TForm::ShowOver(TForm& owner) {
  impl_->ShowOver(owner.impl_.get());
  Activate();
}

int TForm::ShowModal() {
  modal_result_ = mrNone;
  return impl_->RunModal();
}

void TForm::SetModalResult(int result) {
  modal_result_ = result;
  if (result != mrNone) impl_->EndModal();
}

void TForm::SetBusy(bool busy) { impl_->SetBusy(busy); }
void TForm::SetAcceptFiles(bool on) { impl_->setAcceptDrops(on); }
void TForm::Close() { impl_->close(); }

void TForm::Defer(std::function<void()> task) {
  // The window is the call's context: gone with the form, the call is dropped.
  QMetaObject::invokeMethod(impl_.get(), std::move(task), Qt::QueuedConnection);
}

TRect TForm::FrameBounds() const {
  const QRect r = impl_->frameGeometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

bool TForm::MoveTo(int left, int top) {
  if (QGuiApplication::platformName() == QLatin1String("wayland")) return false;  // the compositor places
  const QRect frame(QPoint(left, top), impl_->frameGeometry().size());
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->availableGeometry().contains(frame)) {
      impl_->move(left, top);  // a window's position is its frame's
      return true;
    }
  return false;
}
