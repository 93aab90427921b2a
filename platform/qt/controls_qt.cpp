// SPDX-License-Identifier: MIT
#include "controls_qt.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <map>

#include "form_qt.h"
#include "names.h"

// Puts the form layer's controls and menus on Qt widgets. Create builds a widget under the parent
// that ParentWidget picks, setters turn the layer's text, fonts and colours into Qt's, and clicks
// and edits come back to the layer's handlers through Fire. Labels and edit fields keep the text
// they were given beside what the widget shows, because the two can differ: a path may be
// shortened, and a name may be shown as a guessed reading. Qt's parent widgets own the controls,
// while menu wrappers are held by the form and by the menu above them.
QFont MakeFont(const std::string& name, int height, unsigned style) {
  static const std::map<std::string, QString> kTwins = {
      {"ＭＳ Ｐゴシック", QStringLiteral("IPAPGothic")},
      {"ＭＳ ゴシック", QStringLiteral("IPAGothic")},
      {"ＭＳ Ｐ明朝", QStringLiteral("IPAPMincho")},
      {"ＭＳ 明朝", QStringLiteral("IPAMincho")},
  };
  const auto twin = kTwins.find(name);
  // A name not in the table goes to Qt unchanged.
  QFont font(twin != kTwins.end() ? twin->second : Q(name));
  // The height is in pixels, not points, so it does not vary with the screen's dpi setting.
  font.setPixelSize(height);
  font.setBold(style & fsBold);
  font.setUnderline(style & fsUnderline);
  return font;
}

// A colour not marked valid becomes Qt's invalid QColor, not black.
QColor ToQColor(TColor color) { return color.valid ? QColor(color.r, color.g, color.b) : QColor(); }

void SetBackground(QWidget* w, TColor color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, ToQColor(color));
  w->setPalette(p);
  // Without this a child widget lets its parent's background show through, whatever its palette
  // says.
  w->setAutoFillBackground(true);
}

QWidget* ParentWidget(TForm& form, TControl* parent) {
  // A cross-cast: a control here is both TControl and QWidget. A null parent also fails it and
  // falls through to the client area.
  if (auto* widget = dynamic_cast<QWidget*>(parent)) return widget;
  return form.Native().Client();
}

// --- TLabel ---

TLabel* TLabel::Create(TForm& form, TControl* parent) {
  return new QtLabel(ParentWidget(form, parent));
}

QtLabel::QtLabel(QWidget* parent) : QtControl(parent) {
  // Qt would otherwise guess at rich text, and a caption with tags in it would lose them.
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void QtLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  FitText();
  // Done here and in SetFocusControl, so the field gets its accessible name whichever of the two
  // is called first.
  if (buddy()) buddy()->setAccessibleName(Q(StripAccessKey(caption)));
}

void QtLabel::SetFocusControl(TControl* control) {
  auto* widget = dynamic_cast<QWidget*>(control);
  setBuddy(widget);
  if (widget) widget->setAccessibleName(Q(StripAccessKey(caption_)));
}

void QtLabel::SetAutoSize(bool on) {
  auto_size_ = on;
  FitText();
}

void QtLabel::SetAlignment(TAlignment alignment) {
  setAlignment((alignment == TAlignment::Center ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
}

void QtLabel::SetEllipsis(TEllipsis ellipsis) {
  ellipsis_ = ellipsis;
  FitText();
}

// Sets the shown text from caption_, then the size. It must run again after a change of caption,
// font, ellipsis or auto-size, as each can alter one or the other.
void QtLabel::FitText() {
  if (ellipsis_ == TEllipsis::Path) {
    // The end of a long path says most: which file it is.
    setText(fontMetrics().elidedText(Q(caption_), Qt::ElideMiddle, width()));
  } else {
    setText(Q(caption_));
  }
  if (auto_size_) {
    // Only grows: a label of 100 by 15 with a hint of 80 by 20 becomes 100 by 20.
    resize(size().expandedTo(sizeHint()));
  } else {
    // Tall enough for the descenders and an underline below them.
    const QFontMetrics m(font());
    // With ascent 10, descent 2 and a one-pixel underline at 2, the line is 10 + max(2, 3) + 1 =
    // 14 pixels.
    const int line =
        m.ascent() + std::max(m.descent(), font().underline() ? m.underlinePos() + m.lineWidth() : 0) + 1;
    if (height() < line) resize(width(), line);
  }
}

void QtLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitText();
}

void QtLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // Shortened anew from the full caption, so a wider label gets back what a narrow one lost.
  // FitText is not called, since it may itself resize the label.
  if (ellipsis_ == TEllipsis::Path)
    setText(fontMetrics().elidedText(Q(caption_), Qt::ElideMiddle, width()));
}

void QtLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A press that is dragged off the label and let go outside it is no click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    Fire(OnClick, this);
}

// --- TEdit ---

TEdit* TEdit::Create(TForm& form, TControl* parent) {
  return new QtEdit(ParentWidget(form, parent));
}

QtEdit::QtEdit(QWidget* parent) : QtControl(parent) {
  setAcceptDrops(false);  // files dropped here go to the form
  // textEdited comes from the user's edits only, so SetText does not fire OnChange.
  QObject::connect(this, &QLineEdit::textEdited, this, [this] { Fire(OnChange, this); });
}

void QtEdit::SetText(const std::string& text) {
  native_ = text;
  shown_.clear();
  guessed_.clear();
  for (const TShownPart& part : ShownParts(text)) {
    if (part.guessed) {
      // The shown form and its bytes are kept as a pair, for Text to turn the one back into the
      // other.
      guessed_.emplace_back(Q(part.shown), part.bytes);
      shown_ += guessed_.back().first;
    } else {
      shown_ += FromNative(part.bytes);  // held byte for byte, as typed text is
    }
  }
  setText(shown_);
}

std::string QtEdit::Text() const {
  const QString typed = text();
  // An untouched field returns exactly the bytes SetText was given, with no conversion.
  if (typed == shown_) return native_;
  // Edited: a guessed part left whole keeps its bytes; the rest is as
  // typed, without the marks, which are no part of any name.
  std::string bytes;
  QString run;
  const auto flush = [&] {
    // Clears marks left over from a guessed part the user has edited. With no guessed part, the
    // same characters were typed or belong to the name, and stay.
    if (!guessed_.empty()) run.remove(QString::fromUtf8(kGuessedNameMark));
    bytes += ToNative(run);
    run.clear();
  };
  for (qsizetype i = 0; i < typed.size();) {
    // At each position a guessed part that still stands whole is swapped for its own bytes. For
    // "dir/" and then such a part, "dir/" gathers in run, the flush converts it, and the part's
    // bytes follow.
    const auto whole = std::find_if(guessed_.begin(), guessed_.end(), [&](const auto& part) {
      return QStringView(typed).sliced(i).startsWith(part.first);
    });
    if (whole != guessed_.end()) {
      flush();
      bytes += whole->second;
      i += whole->first.size();
    } else {
      // Characters are gathered before conversion, so that both halves of a surrogate pair reach
      // ToNative together.
      run += typed[i++];
    }
  }
  flush();
  return bytes;
}

// --- TButton ---

TButton* TButton::Create(TForm& form, TControl* parent) {
  return new QtButton(ParentWidget(form, parent), form);
}

QtButton::QtButton(QWidget* parent, TForm& form) : QtControl(parent) {
  connect(this, &QPushButton::clicked, [this, &form] {
    // Set before OnClick fires, so the handler runs with the result already in place; 0 leaves the
    // form's result alone. The form is held by reference and must outlive the button's clicks.
    if (modal_result_ != 0) form.SetModalResult(modal_result_);
    Fire(OnClick, this);
  });
}

void QtButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  if (!hasFocus()) return;
  QPainter p(this);
  QPen pen(palette().color(QPalette::ButtonText), 1, Qt::DotLine);
  p.setPen(pen);
  // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence -5 against 4:
  // on a button 75 wide the ring runs from 4 to 70, with four pixels free on each side.
  p.drawRect(rect().adjusted(4, 4, -5, -5));
}

// --- TPanel ---

TPanel* TPanel::Create(TForm& form, TControl* parent) {
  return new QtPanel(ParentWidget(form, parent));
}

namespace {

void DrawBevel(QPainter& p, QRect r, TBevel bevel, const QPalette& pal) {
  const QColor light = pal.color(QPalette::Light);
  const QColor dark = pal.color(QPalette::Dark);
  // Light falls from the top left: a raised edge is light there and dark opposite. Any other bevel
  // is drawn sunken, so the caller must leave out None.
  const QColor& top_left = bevel == TBevel::Raised ? light : dark;
  const QColor& bottom_right = bevel == TBevel::Raised ? dark : light;
  p.setPen(top_left);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(bottom_right);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

void QtPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  // From the outside in: each bevel drawn shrinks the rectangle by one pixel, while None takes no
  // room, so an inner bevel alone sits at the very edge.
  for (TBevel bevel : {outer_, inner_}) {
    if (bevel == TBevel::None) continue;
    DrawBevel(p, r, bevel, palette());
    r.adjust(1, 1, -1, -1);
  }
}

// --- TProgressBar ---

TProgressBar* TProgressBar::Create(TForm& form, TControl* parent) {
  return new QtProgressBar(ParentWidget(form, parent));
}

QtProgressBar::QtProgressBar(QWidget* parent) : QtControl(parent) { setTextVisible(true); }

void QtProgressBar::SetText(const std::string& text) {
  // Qt fills in "%p", "%v" and "%m" only; ours ("43%", "1,024 バイト") has none.
  setFormat(Q(text));
}

// --- TImage ---

TImage* TImage::Create(TForm& form, TControl* parent) {
  return new QtImage(ParentWidget(form, parent));
}

void QtImage::ShowApplicationIcon() {
  // Takes the size the control has now, so its bounds should be set first; a later resize
  // stretches this pixmap.
  setPixmap(QApplication::windowIcon().pixmap(width(), height()));
}

// --- menus ---

TMainMenu* TMainMenu::Create(TForm& form) {
  auto* menu = new QtMainMenu(&form.Native());
  // The form keeps the wrapper; the menu bar inside it belongs to the window.
  form.Native().Keep(std::unique_ptr<TObject>(menu));
  return menu;
}

TMenuItem* QtMainMenu::Add(const std::string& caption) {
  // Held by pointer, so the item returned stays where it is when the vector grows.
  items_.push_back(std::make_unique<QtMenuItem>(bar_->addMenu(Q(caption))));
  return items_.back().get();
}

QtMenuItem::QtMenuItem(QAction* action) : action_(action) {
  // The handler holds this item's address, and the connection ends with the action.
  QObject::connect(action, &QAction::triggered, action, [this] { Fire(OnClick, this); });
}

TMenuItem* QtMenuItem::Add(const std::string& caption) {
  // Needs an item made from a QMenu; one made from an action has no menu_ to add to.
  items_.push_back(std::make_unique<QtMenuItem>(menu_->addAction(Q(caption))));
  return items_.back().get();
}

void QtMenuItem::SetAutoCheck(bool on) { action_->setCheckable(on); }
bool QtMenuItem::Checked() const { return action_->isChecked(); }
void QtMenuItem::SetChecked(bool on) { action_->setChecked(on); }

void QtMenuItem::SetShortCut(const std::string& keys) {
  action_->setShortcut(QKeySequence(Q(keys)));
  action_->setShortcutContext(Qt::WindowShortcut);
}

void QtMenuItem::Click() {
  // Goes through Qt as a user's choice does: a checkable item toggles, a disabled one does
  // nothing. A menu's own heading has no action and ignores the call.
  if (action_) action_->trigger();
}
