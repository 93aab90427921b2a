// SPDX-License-Identifier: MIT
#include "file_controls_qt.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <atomic>
#include <cerrno>
#include <cmath>

#include "event_loop.h"
#include "glyphs.h"
#include "names.h"

namespace {

// Builds the list and combo boxes that browse drives, directories and files out of Qt widgets. A
// drive pick goes to the directory list, whose SetDirectory changes the process's current
// directory, rebuilds the tree and passes the path on to the drive box and the file list; the
// filter box sends its mask straight to the file list. The links between controls are plain
// pointers that may be null. List items show readable text but keep the exact name or path as
// bytes under kPathRole, and lookups go by those bytes. Both lists are relisted through a
// DirectoryFollower when their directory changes on disk.
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;  // the exact name or path, as bytes
constexpr int kIndent = 8;

// Kept as bytes rather than QString, so that a name that is not valid UTF-8 comes back unchanged
// from the item.
QByteArray Bytes(const std::string& text) { return QByteArray::fromStdString(text); }
std::string PathOf(const QListWidgetItem* item) {
  // A null item gives an empty string, so callers may pass currentItem() without checking it
  // first.
  return item ? item->data(kPathRole).toByteArray().toStdString() : std::string();
}

// Fixed item height, and the directory tree's indentation.
class ItemDelegate : public QStyledItemDelegate {
 public:
  ItemDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  void SetHeight(int height) { height_ = height; }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The width still follows the item's text; the height is replaced by the fixed one.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented = option;
    // Moves just the left edge: an entry at level 3 starts 24 pixels in. File list items set no
    // level, which reads as 0, so they are not indented.
    indented.rect.adjust(index.data(kLevelRole).toInt() * kIndent, 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }

 private:
  int height_;
};

// Screen readers name a combo box after its label, as they do every other
// control; Qt on Linux would name it after the current item instead.
// Its value is the current item, read as its text (Qt 6.4 gives combo boxes
// no selection over AT-SPI, where Orca would look first), and its items are
// there as the children of its list, as in Qt's own combo boxes.
class LabelledComboBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit LabelledComboBoxAccessible(QComboBox* box)
      : QAccessibleWidget(box, QAccessible::ComboBox) {}
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && !ComboBox()->accessibleName().isEmpty())
      return ComboBox()->accessibleName();
    if (t == QAccessible::Value) return ComboBox()->currentText();
    return QAccessibleWidget::text(t);
  }
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(ComboBox()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() == ComboBox()->view() ? 0 : -1;
  }

  // The text: the current item's, read only.
  QString text(int start, int end) const override { return Shown().mid(start, end - start); }
  int characterCount() const override { return static_cast<int>(Shown().size()); }
  // All of it selected, as in a box whose text was just chosen: Orca reads
  // a new text that is selected, so a change is heard.
  void selection(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
  }
  int selectionCount() const override { return characterCount() > 0 ? 1 : 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }

 private:
  QComboBox* ComboBox() const { return static_cast<QComboBox*>(widget()); }
  QString Shown() const { return ComboBox()->currentText(); }
};

// Qt asks this for objects of all kinds, so others must get nullptr, which leaves them to the
// remaining factories.
QAccessibleInterface* AccessibleFor(const QString&, QObject* object) {
  if (dynamic_cast<QtDriveComboBox*>(object) || dynamic_cast<QtFilterComboBox*>(object))
    return new LabelledComboBoxAccessible(static_cast<QComboBox*>(object));
  return nullptr;
}

void InstallAccessibleFactory() {
  // A static local is initialised once, so the factory is installed by the first combo box built
  // and later ones skip it.
  static const bool installed = [] {
    QAccessible::installFactory(AccessibleFor);
    return true;
  }();
  (void)installed;
}

// The current item is the selected one in the box's list too, where screen
// readers look for a combo box's value; and a new item is told as a new
// text, which Orca speaks. Called on every change of the current item, also
// those made with the box's signals blocked.
void ShowCurrentItem(QComboBox* box) {
  if (box->currentIndex() >= 0)
    box->view()->selectionModel()->select(box->model()->index(box->currentIndex(), 0),
                                          QItemSelectionModel::ClearAndSelect);
  static const char kTold[] = "sorane_told_text";
  const QString now = box->currentText();
  // Told as inserted only: the text it replaced, told as removed, would be
  // read out as "selection deleted".
  if (QAccessible::isActive() && now != box->property(kTold).toString() && !now.isEmpty()) {
    QAccessibleTextInsertEvent event(box, 0, now);
    QAccessible::updateAccessibility(&event);
  }
  box->setProperty(kTold, now);
}

void MirrorCurrentItem(QComboBox* box) {
  QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] { ShowCurrentItem(box); });
  QObject::connect(box->model(), &QAbstractItemModel::rowsInserted, box,
                   [box] { ShowCurrentItem(box); });
}

// A list item that shows a name, and says so when part of it is a guess.
QListWidgetItem* NameItem(const std::string& name, QListWidget* list) {
  QString text;
  bool guessed = false;
  // A single guessed part is enough to give the whole item the tooltip.
  for (const TShownPart& part : ShownParts(name)) {
    text += Q(part.shown);
    guessed = guessed || part.guessed;
  }
  // Constructing the item with the list as its parent appends it and hands over ownership, so
  // callers must not delete it.
  auto* item = new QListWidgetItem(text, list);
  if (guessed)
    item->setToolTip(text + QStringLiteral("\nこの名前は UTF-8 ではないため、"
                                           "Shift_JIS として読んで表示しています。"));
  return item;
}

}  // namespace

// --- following a directory ---

// Long enough to gather a burst into one relist, short enough to look at once.
constexpr int kBurstMs = 100;

DirectoryFollower::DirectoryFollower(QWidget* list, std::function<void()> relist)
    : list_(list), relist_(std::move(relist)) {
  burst_.setSingleShot(true);
  burst_.setInterval(kBurstMs);
  // A running timer is not restarted, so steady changes cannot put the relist off for ever:
  // changes at 0, 40 and 90 ms give one relist at about 100 ms, and a change at 120 ms starts the
  // next wait.
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    if (!burst_.isActive()) burst_.start();
  });
  connect(&burst_, &QTimer::timeout, this, [this] {
    // Cleared here because the relist callback need not call Relisted(): the directory list's does
    // not.
    stale_ = false;
    relist_();
  });
  // Disabling a parent, as a busy form does with its client area, also sends the list an
  // EnabledChange, so the filter sees that too.
  list_->installEventFilter(this);
}

// The directory is stored before Follow() reads it. A relist still pending for the previous
// directory is dropped, and a disabled list gets no watch until it is enabled.
void DirectoryFollower::Watch(const std::string& directory) {
  directory_ = directory;
  Relisted();
  Follow(list_->isEnabled());
}

void DirectoryFollower::Follow(bool on) {
  // The old path is removed first, so at most one directory is watched, and none when following is
  // off or no directory is set.
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  if (on && !directory_.empty()) watcher_.addPath(FromNative(directory_));
}

void DirectoryFollower::Relisted() {
  // The relist just made already covers the changes this timer was waiting to show.
  burst_.stop();
  // Changes may follow while unwatched.
  stale_ = !list_->isEnabled();
}

bool DirectoryFollower::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list_ || event->type() != QEvent::EnabledChange) return false;
  if (!list_->isEnabled()) {
    // Not even told of the changes meanwhile: each would wake this thread.
    Follow(false);
    burst_.stop();
    // Set without knowing of a change, since none can be noticed while unwatched; it makes the
    // list catch up when enabled again.
    stale_ = true;
  } else {
    Follow(true);
    if (!stale_) return false;
    // Put off, so that a relist the window asks for as it ends its work
    // comes first and this one is dropped.
    burst_.start();
  }
  return false;
}

// --- the lists' common part ---

template <class Api>
QtListBox<Api>::QtListBox(QWidget* parent) : QtControl<Api, QListWidget>(parent) {
  this->setItemDelegate(new ItemDelegate(16, this));
  this->setSelectionMode(QAbstractItemView::SingleSelection);
  this->setUniformItemSizes(true);
  this->setIconSize(QSize(16, 16));
  this->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

template <class Api>
std::string QtListBox<Api>::ItemText(int index) const {
  // An index out of range has no item and gives an empty text.
  const QListWidgetItem* item = this->item(index);
  return item ? S(item->text()) : std::string();
}

template <class Api>
void QtListBox<Api>::RebuildKeepingPlace(const QByteArray& kept, const std::function<void()>& rebuild) {
  // Read before the rebuild, because clearing the list loses the position.
  const int scrolled = this->verticalScrollBar()->value();
  rebuild();
  // An empty `kept` leaves the current item as the rebuild set it. Comparison is by stored bytes,
  // since different names may look the same when shown.
  for (int i = 0; i < this->count() && !kept.isEmpty(); ++i)
    if (this->item(i)->data(kPathRole).toByteArray() == kept) this->setCurrentItem(this->item(i));
  // Comes last, because making an item current can scroll to it. If the list has become shorter,
  // the scroll bar limits the value to its new range.
  this->verticalScrollBar()->setValue(scrolled);
}

template <class Api>
void QtListBox<Api>::SetItemHeight(int height) {
  // The cast relies on the constructor having installed an ItemDelegate; replacing the delegate
  // elsewhere would break it.
  static_cast<ItemDelegate*>(this->itemDelegate())->SetHeight(height);
  this->doItemsLayout();
}

template <class Api>
bool QtListBox<Api>::event(QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal) {
    // At 125 % or 150 % the list would cover its frame's top and bottom
    // lines, which fall between device pixels: keep it a pixel inside.
    const qreal ratio = this->devicePixelRatioF();
    // A ratio of 1.25 differs from its floor, 1, and gives an inset of 1; a ratio of 2 gives 0.
    // Worked out again on a screen change, as the ratio may differ there.
    const int inset = ratio != std::floor(ratio) ? 1 : 0;
    this->setViewportMargins(0, inset, 0, inset);
  }
  const bool handled = QtControl<Api, QListWidget>::event(event);
  // Done after the base class has painted, so that the focus frame lies on top of the list's own
  // frame.
  if (event->type() == QEvent::Paint && this->hasFocus()) {
    // A frame that shows when the list has the keyboard focus.
    QPainter painter(this);
    painter.setPen(QPen(this->palette().color(QPalette::Highlight), 1));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so the
    // rectangle is shrunk to keep the right and bottom lines inside the widget.
    painter.drawRect(this->rect().adjusted(0, 0, -1, -1));
  }
  return handled;
}

template <class Api>
void QtListBox<Api>::focusInEvent(QFocusEvent* event) {
  QListWidget::focusInEvent(event);
  this->update();  // the frame
}

template <class Api>
void QtListBox<Api>::focusOutEvent(QFocusEvent* event) {
  QListWidget::focusOutEvent(event);
  this->update();
}

// The template's member functions are defined in this source file, so another list type needs its
// own instantiation here to link.
template class QtListBox<TFileListBox>;
template class QtListBox<TDirectoryListBox>;

// --- TFileListBox ---

TFileListBox* TFileListBox::Create(TForm& form, TControl* parent) {
  return new QtFileListBox(ParentWidget(form, parent));
}

QtFileListBox::QtFileListBox(QWidget* parent)
    : QtListBox(parent), directory_(CurrentDirectory()), follower_(this, [this] {
        // Before the first fill there is nothing to bring up to date; that fill will read the
        // directory afresh.
        if (filled_) Refresh();
      }) {
  setSortingEnabled(false);  // the directory listing comes sorted
  connect(this, &QListWidget::itemSelectionChanged, [this] {
    // Clearing and filling change the selection on the way, and handlers must not see those
    // half-built states.
    if (!refilling_) Fire(OnChange, this);
  });
}

void QtFileListBox::SetMask(const std::string& mask) {
  mask_ = mask;
  if (filled_) Refill();
}

void QtFileListBox::SetDirectory(const std::string& directory) {
  directory_ = directory;
  // Watching starts before the directory is read, so a change made during the reading is still
  // reported.
  follower_.Watch(directory_);
  if (filled_) Refill();
}

void QtFileListBox::SetShowGlyphs(bool on) {
  show_glyphs_ = on;
  if (filled_) Refill();
}

std::string QtFileListBox::FileName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  if (selected.isEmpty()) return {};
  // Built from the item's exact bytes, not its text, so the path opens the real file even when the
  // shown name is a guess.
  return JoinPath(directory_, PathOf(selected.front()));
}

// Compares exact names. When none matches, the selection stays as it was.
bool QtFileListBox::SelectName(const std::string& name) {
  for (int i = 0; i < count(); ++i)
    if (PathOf(item(i)) == name) {
      setCurrentRow(i);  // picks it, as a click does
      return true;
    }
  return false;
}

void QtFileListBox::AddItems() {
  const QPixmap glyph = show_glyphs_ ? FileGlyph() : QPixmap();
  for (const std::string& name : EntryNames(directory_, false)) {
    const std::string reading = LegacyReading(name);  // matched as read, not as marked
    if (!MatchesMask(reading.empty() ? DisplayName(name) : reading, mask_)) continue;
    auto* item = NameItem(name, this);
    item->setData(kPathRole, Bytes(name));  // the exact name, for the fields
    if (show_glyphs_) item->setIcon(glyph);
  }
}

// Drops the selection and fires OnChange once at the end, when the list is complete and filled_ is
// set, so a handler may query the list. Refresh() is the quiet counterpart, which keeps the
// selection and the scrolling and does not fire OnChange.
void QtFileListBox::Refill() {
  follower_.Relisted();
  refilling_ = true;
  clear();
  AddItems();
  setCurrentItem(nullptr);
  refilling_ = false;
  filled_ = true;
  Fire(OnChange, this);
}

void QtFileListBox::Refresh() {
  follower_.Relisted();
  refilling_ = true;
  const QList<QListWidgetItem*> selected = selectedItems();
  // The selected name is copied out before the rebuild runs, because clear() deletes the items
  // that `selected` points to.
  RebuildKeepingPlace(selected.isEmpty() ? QByteArray() : Bytes(PathOf(selected.front())), [this] {
    clear();
    AddItems();
    setCurrentItem(nullptr);
  });
  refilling_ = false;
}

void QtFileListBox::showEvent(QShowEvent* event) {
  QListWidget::showEvent(event);
  // The first reading waits until the list is shown; until then the setters just record their
  // values, so setting up a form does not list directories repeatedly.
  if (!filled_) Refill();
}

void QtFileListBox::focusInEvent(QFocusEvent* event) {
  QtListBox::focusInEvent(event);
  // Without a selection the first arrow key selects the first file.
  if (selectedItems().isEmpty()) selectionModel()->clearCurrentIndex();
}

// --- TDirectoryListBox ---

TDirectoryListBox* TDirectoryListBox::Create(TForm& form, TControl* parent) {
  return new QtDirectoryListBox(ParentWidget(form, parent));
}

// Subdirectories made or removed by other programs show at once; the
// cursor stays on its entry where it is still there.
QtDirectoryListBox::QtDirectoryListBox(QWidget* parent)
    : QtListBox(parent), directory_(CurrentDirectory()), follower_(this, [this] {
        // Rebuild() puts the cursor on the open directory; the kept path then moves it back, or
        // leaves it there if that entry has gone.
        RebuildKeepingPlace(Bytes(PathOf(currentItem())), [this] { Rebuild(); });
      }) {
  connect(this, &QListWidget::itemDoubleClicked, [this](QListWidgetItem* item) {
    Fire([this, item](TObject*) { OpenItem(item); }, this);
  });
  follower_.Watch(directory_);
  Rebuild();
}

void QtDirectoryListBox::SetFileList(TFileListBox* list) {
  file_list_ = list;
  // A newly linked file list takes over the current directory at once, rather than at the next
  // move.
  if (list) list->SetDirectory(directory_);
}

void QtDirectoryListBox::SetDirectory(const std::string& directory) {
  const std::string path =
      CleanPath(IsAbsolutePath(directory) ? directory : JoinPath(CurrentDirectory(), directory));
  // The reason on a line of its own, as a file's failure gives it.
  std::string reason;
  bool entered = DirectoryAnswers(path, &reason);
  if (entered && !SetCurrentDirectory(path)) {
    reason = ReasonText(errno);
    entered = false;
  }
  if (!entered)
    throw Exception("ディレクトリ「" + DisplayName(path) + "」に移動できません" +
                    (reason.empty() ? "" : ".\n" + reason));
  directory_ = path;
  follower_.Watch(directory_);
  Rebuild();
  if (drive_box_) drive_box_->ShowDriveOf(path);
  if (file_list_) file_list_->SetDirectory(path);
}

void QtDirectoryListBox::Rebuild() {
  clear();
  const QPixmap open = OpenFolderGlyph(), closed = ClosedFolderGlyph();
  // "/" here, or a drive such as "C:/".
  std::string path = directory_.substr(0, directory_.find('/') + 1);
  std::vector<std::string> parts;
  // For "/usr/share" the root is "/", the scan starts at 1 and the parts are "usr" and "share", at
  // levels 1 and 2; subdirectories come at level 3.
  for (std::size_t start = path.size(); start < directory_.size();) {
    std::size_t end = directory_.find('/', start);
    if (end == std::string::npos) end = directory_.size();
    // Skips the empty piece that a doubled slash would give.
    if (end > start) parts.push_back(directory_.substr(start, end - start));
    start = end + 1;
  }
  auto add = [&](const std::string& text, const std::string& target, int level, const QPixmap& icon) {
    auto* item = NameItem(text, this);
    item->setIcon(icon);
    item->setData(kPathRole, Bytes(target));
    item->setData(kLevelRole, level);
    return item;
  };
  QListWidgetItem* current = add(path, path, 0, open);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    path = JoinPath(path, parts[i]);
    // Each open level replaces `current`, so it ends as the open directory itself, or the root
    // when there are no parts.
    current = add(parts[i], path, static_cast<int>(i) + 1, open);
  }
  for (const std::string& child : EntryNames(directory_, true))
    add(child, JoinPath(directory_, child), static_cast<int>(parts.size()) + 1, closed);
  setCurrentItem(current);
  scrollToItem(current);
}

void QtDirectoryListBox::OpenItem(QListWidgetItem* item) {
  // PathOf() returns a copy, which matters because SetDirectory() rebuilds the list and deletes
  // `item`.
  if (item) SetDirectory(PathOf(item));
}

void QtDirectoryListBox::OpenCurrent() { OpenItem(currentItem()); }

void QtDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The key is used up here and does not travel on to the form, whose own Return handling would
    // otherwise see it too.
    Fire([this](TObject*) { OpenCurrent(); }, this);
    return;
  }
  QtListBox::keyPressEvent(event);
}

// --- TDriveComboBox ---

TDriveComboBox* TDriveComboBox::Create(TForm& form, TControl* parent) {
  return new QtDriveComboBox(ParentWidget(form, parent));
}

QtDriveComboBox::QtDriveComboBox(QWidget* parent) : QtControl(parent) {
  InstallAccessibleFactory();
  MirrorCurrentItem(this);
  ReloadDrives();
  // Qt emits activated for a user's choice and not for setCurrentIndex(), so showing another drive
  // from code does not change directory.
  connect(this, &QComboBox::activated, [this](int index) { ChooseItem(index); });
}

void QtDriveComboBox::ReloadDrives() {
  const QSignalBlocker block(this);
  drives_ = BrowsableDrives();
  clear();
  for (const TDrive& drive : drives_) {
    // A place by its name, as file managers show it; the path in its tip.
    const std::string text = drive.label.empty() ? drive.root : drive.label;
    addItem(ClosedFolderGlyph(), Q(DisplayName(text)), Bytes(drive.root));
    setItemData(count() - 1, Q(DisplayName(drive.root)), Qt::ToolTipRole);
  }
  ShowDriveOf(dir_list_ ? dir_list_->Directory() : CurrentDirectory());
}

void QtDriveComboBox::showPopup() {
  ReloadDrives();  // a stick mounted since the last look shows up
  QComboBox::showPopup();
}

void QtDriveComboBox::SetDirList(TDirectoryListBox* list) {
  dir_list_ = list;
  // Links back, so that the directory list can report its moves here. A null list is stored but
  // gets no back link.
  if (auto* qt_list = dynamic_cast<QtDirectoryListBox*>(list)) {
    qt_list->SetDriveBox(this);
    ShowDriveOf(list->Directory());
  }
}

void QtDriveComboBox::ShowDriveOf(const std::string& directory) {
  const QSignalBlocker block(this);
  setCurrentIndex(findData(Bytes(DriveOf(directory, drives_))));
  ShowCurrentItem(this);
}

void QtDriveComboBox::ChooseItem(int index) {
  if (!dir_list_ || index < 0) return;
  setCurrentIndex(index);
  const std::string root = itemData(index).toByteArray().toStdString();
  const std::string current = dir_list_->Directory();
  // Choosing the drive already open keeps the directory and reads it again; choosing another goes
  // to that drive's root.
  const std::string target = DriveOf(current, drives_) == root ? current : root;
  Fire(
      [this, target](TObject*) {
        try {
          dir_list_->SetDirectory(target);
        } catch (...) {
          // The box already shows the new drive when the move fails, so it is set back before the
          // exception goes on to Fire().
          ShowDriveOf(dir_list_->Directory());  // stay on the drive we are on
          throw;
        }
      },
      this);
}

// --- TFilterComboBox ---

TFilterComboBox* TFilterComboBox::Create(TForm& form, TControl* parent) {
  return new QtFilterComboBox(ParentWidget(form, parent));
}

QtFilterComboBox::QtFilterComboBox(QWidget* parent) : QtControl(parent) {
  InstallAccessibleFactory();
  MirrorCurrentItem(this);
  connect(this, &QComboBox::currentIndexChanged, [this] {
    // SetFilter() blocks this signal while it refills the box, which is why it passes the mask on
    // itself.
    if (file_list_) Fire([this](TObject*) { file_list_->SetMask(Mask()); }, this);
  });
}

void QtFilterComboBox::SetFilter(const std::string& filter) {
  const QSignalBlocker block(this);
  clear();
  const QStringList parts = Q(filter).split(QLatin1Char('|'));
  for (int i = 0; i + 1 < parts.size(); i += 2) addItem(parts[i], parts[i + 1]);
  setCurrentIndex(count() > 0 ? 0 : -1);
  ShowCurrentItem(this);
  if (file_list_) file_list_->SetMask(Mask());
}

std::string QtFilterComboBox::Mask() const {
  // Without a current item the mask falls back to "*.*", the same as the file list starts with.
  return currentIndex() >= 0 ? S(currentData().toString()) : "*.*";
}

void QtFilterComboBox::SetFileList(TFileListBox* list) {
  file_list_ = list;
  if (list) list->SetMask(Mask());
}
