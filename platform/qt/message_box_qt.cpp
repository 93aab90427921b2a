// SPDX-License-Identifier: MIT
// Message boxes on Qt: QMessageBox, its text broken between phrases to fit
// the screen (on Wayland, the window it is drawn in), scrolling where it is
// taller. A test may stand in for the user (testing.h).
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <optional>

#include "application.h"
#include "form_qt.h"
#include "line_breaks.h"
#include "message_box.h"
#include "qt_text.h"
#include "sheet.h"
#include "testing.h"

namespace {

// What the boxes keep between calls: Qt keeps the rest.
struct QtBoxData {
  MessageBoxHook hook;
};

QtBoxData& BoxData() {
  static QtBoxData data;
  return data;
}

// `inside`: drawn inside the box's parent window (DialogsInside).
void ExecBox(QMessageBox& box, bool inside) {
  std::optional<Sheet> sheet;
  if (inside) sheet.emplace(box.parentWidget(), &box);
  if (BoxData().hook) {
    BoxData().hook(box);
    return;
  }
  if (!inside) {
    box.exec();
    return;
  }
  QEventLoop loop;
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  box.show();
  // The keyboard on the default button at once: a screen reader speaks
  // only that one.
  if (QPushButton* button = box.defaultButton()) button->setFocus(Qt::ActiveWindowFocusReason);
  if (box.isVisible()) loop.exec(QEventLoop::DialogExec);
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

// The room a box has: the screen's, or inside its window the window's.
QSize BoxRoom(const QMessageBox& box, bool inside) {
  if (inside) return Sheet::Room(box.parentWidget());
  const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().size() : QSize(1024, 768);
}

// Gives the box's label the text broken between phrases, and a width that
// holds its widest line, so that Qt breaks no line again inside a word.
void SetBrokenText(QMessageBox& box, const std::string& text, QSize room_size) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (!label) {
    box.setText(Q(text));
    return;
  }
  const QFontMetrics metrics(label->font());
  const int screen_width = room_size.width();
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
  const int screen_height = room_size.height();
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

void PrepareBox(QMessageBox& box, TMsgIcon icon, const std::string& text, bool inside) {
  box.setWindowTitle(Application ? Q(Application->Title) : QString());
  box.setIcon(ToQtIcon(icon));
  box.setTextFormat(Qt::PlainText);  // file names are text, never markup
  SetBrokenText(box, text, BoxRoom(box, inside));
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(kMinimumBoxWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  if (inside) return;  // no window of its own
  KeepFixedSize(&box);  // Qt fixes a message box's size when it shows it
  new ActivateOnShow(&box);
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { BoxData().hook = std::move(hook); }

QString MessageText(const QMessageBox& box) {
  const QVariant given = box.property(kGivenTextProperty);
  return given.isValid() ? given.toString() : box.text();
}

void ShowMessage(const std::string& text, TMsgIcon icon) {
  QWidget* parent = BoxParent();
  const bool inside = DialogsInside(parent);
  QMessageBox box(parent);
  PrepareBox(box, icon, text, inside);
  ExecBox(box, inside);
}

bool AskYesNo(const std::string& text) {
  QWidget* parent = BoxParent();
  const bool inside = DialogsInside(parent);
  QMessageBox box(parent);
  PrepareBox(box, TMsgIcon::Question, text, inside);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));  // Alt+Y, as on Windows
  box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  ExecBox(box, inside);
  return box.clickedButton() == box.button(QMessageBox::Yes);
}
