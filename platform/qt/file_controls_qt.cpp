// SPDX-License-Identifier: MIT
#include "file_controls.h"

#include <QAbstractItemView>
#include <cmath>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScrollBar>
#include <QPainter>
#include <QSet>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyledItemDelegate>
#include <QRegularExpression>
#include <algorithm>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "glyphs.h"
#ifndef Q_OS_WIN
#include "mounts.h"
#endif

namespace {

constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;
constexpr int kIndent = 8;

// Fixed item height, and the directory tree's indentation.
class ItemDelegate : public QStyledItemDelegate {
 public:
  ItemDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  void SetHeight(int height) { height_ = height; }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented = option;
    indented.rect.adjust(index.data(kLevelRole).toInt() * kIndent, 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }

 private:
  int height_;
};

// A directory we may list and enter.
bool CanEnter(const QString& path) {
#ifdef Q_OS_WIN
  const QFileInfo info(path);
  return info.isDir() && info.isExecutable() && info.isReadable();
#else
  struct stat st;
  const std::string native = NativeName(path);
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         access(native.c_str(), R_OK | X_OK) == 0;
#endif
}

bool IsPseudoMount(const QByteArray& type, const QString& root) {
  static const QSet<QByteArray> kPseudoTypes = {
      "proc",     "sysfs",       "devtmpfs", "devpts",   "cgroup",    "cgroup2",
      "securityfs", "pstore",    "debugfs",  "tracefs",  "configfs",  "fusectl",
      "mqueue",   "hugetlbfs",   "bpf",      "autofs",   "binfmt_misc", "efivarfs",
      "nsfs",     "rpc_pipefs",  "squashfs", "ramfs",    "selinuxfs", "fuse.gvfsd-fuse",
      "fuse.portal", "fuse.lxcfs"};
  if (kPseudoTypes.contains(type)) return true;
  for (const char* system : {"/proc", "/sys", "/dev", "/run", "/snap", "/var/lib/docker"}) {
    const QString prefix = QString::fromLatin1(system);
    if (root == prefix || root.startsWith(prefix + QLatin1Char('/'))) return true;
  }
  return false;
}

// Screen readers name a combo box after its label, as they do every other
// control; Qt on Linux would name it after the current item instead.
// Its value is the current item, and its items are there as the children of
// its list, as in Qt's own combo boxes.
class LabelledComboBoxAccessible : public QAccessibleWidget {
 public:
  explicit LabelledComboBoxAccessible(QComboBox* box)
      : QAccessibleWidget(box, QAccessible::ComboBox) {}
  QString text(QAccessible::Text t) const override {
    const auto* box = static_cast<const QComboBox*>(widget());
    if (t == QAccessible::Name && !box->accessibleName().isEmpty()) return box->accessibleName();
    if (t == QAccessible::Value) return box->currentText();
    return QAccessibleWidget::text(t);
  }
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(ComboBox()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() == ComboBox()->view() ? 0 : -1;
  }

 private:
  QComboBox* ComboBox() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* AccessibleFor(const QString&, QObject* object) {
  if (dynamic_cast<TDriveComboBox*>(object) || dynamic_cast<TFilterComboBox*>(object))
    return new LabelledComboBoxAccessible(static_cast<QComboBox*>(object));
  return nullptr;
}

void InstallAccessibleFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(AccessibleFor);
    return true;
  }();
  (void)installed;
}

// The current item is the selected one in the box's list too, where screen
// readers look for a combo box's value.
void MirrorCurrentItem(QComboBox* box) {
  const auto mirror = [box] {
    if (box->currentIndex() >= 0)
      box->view()->selectionModel()->select(box->model()->index(box->currentIndex(), 0),
                                            QItemSelectionModel::ClearAndSelect);
  };
  QObject::connect(box, &QComboBox::currentIndexChanged, box, mirror);
  QObject::connect(box->model(), &QAbstractItemModel::rowsInserted, box, mirror);
}

}  // namespace

QList<TDrive> BrowsableDrives() {
  QList<TDrive> drives;
  const auto add = [&drives](const QString& root, const QString& label) {
    const auto same = [&](const TDrive& d) { return d.root == root; };
    auto existing = std::find_if(drives.begin(), drives.end(), same);
    if (existing == drives.end())
      drives.push_back({root, label});
    else if (existing->label.isEmpty())
      existing->label = label;
  };
#ifdef Q_OS_WIN
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
    if (volume.isValid()) add(volume.rootPath(), volume.name());
#else
  drives.push_back({QStringLiteral("/"), QString()});  // always there, and first
  // From the kernel's table alone: a mount that does not answer must not
  // keep the window from opening.
  for (const MountEntry& mount : MountedFileSystems()) {
    const QString root = FromNativeName(mount.root);
    if (IsPseudoMount(QByteArray::fromStdString(mount.type), root)) continue;
    add(root, QString::fromStdString(DeviceLabel(mount.source)));
  }
#endif
  std::sort(drives.begin() + (drives.isEmpty() ? 0 : 1), drives.end(),
            [](const TDrive& a, const TDrive& b) { return a.root < b.root; });
  return drives;
}

QString DriveOf(const QString& path, const QList<TDrive>& drives) {
  QString best;
  for (const TDrive& drive : drives) {
    const QString prefix = drive.root.endsWith(QLatin1Char('/')) ? drive.root : drive.root + QLatin1Char('/');
    const bool holds = path == drive.root || path.startsWith(prefix);
    if (holds && drive.root.size() > best.size()) best = drive.root;
  }
  return best;
}

QStringList EntryNames(const QString& directory, bool directories) {
  QStringList names;
#ifdef Q_OS_WIN
  const QDir::Filters kind = directories ? QDir::Dirs | QDir::NoDotAndDotDot : QDir::Files;
  names = QDir(directory).entryList(kind);
#else
  // QDir would decode names lossily; read the bytes ourselves.
  DIR* dir = opendir(NativeName(directory).c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;  // hidden, "." and ".."
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0) continue;
    if (directories ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))
      names << FromNativeName(entry->d_name);
  }
  closedir(dir);
#endif
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
  });
  return names;
}

bool MatchesMask(const QString& name, const QString& mask) {
  const QString shown = DisplayName(name);  // valid UTF-16 for the matcher
  for (QString pattern : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    pattern = pattern.trimmed();
    // "*.*" means every file, with or without a full stop in its name.
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*")) return true;
    if (QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive).match(shown).hasMatch())
      return true;
  }
  return false;
}

QString JoinPath(const QString& directory, const QString& name) {
  if (directory.endsWith(QLatin1Char('/')) || directory.endsWith(QDir::separator()))
    return directory + name;
  return directory + QLatin1Char('/') + name;
}

// --- TCustomListBox ---

TCustomListBox::TCustomListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new ItemDelegate(16, this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setIconSize(QSize(16, 16));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TCustomListBox::RebuildKeepingPlace(const QString& kept, const std::function<void()>& rebuild) {
  const int scrolled = verticalScrollBar()->value();
  rebuild();
  for (int i = 0; i < count() && !kept.isEmpty(); ++i)
    if (item(i)->data(kPathRole).toString() == kept) setCurrentItem(item(i));
  verticalScrollBar()->setValue(scrolled);
}

void TCustomListBox::SetItemHeight(int height) {
  static_cast<ItemDelegate*>(itemDelegate())->SetHeight(height);
  doItemsLayout();
}

bool TCustomListBox::event(QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal) {
    // At 125 % or 150 % the list would cover its frame's top and bottom
    // lines, which fall between device pixels: keep it a pixel inside.
    const qreal ratio = devicePixelRatioF();
    const int inset = ratio != std::floor(ratio) ? 1 : 0;
    setViewportMargins(0, inset, 0, inset);
  }
  const bool handled = QListWidget::event(event);
  if (event->type() == QEvent::Paint && hasFocus()) {
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  return handled;
}

void TCustomListBox::focusInEvent(QFocusEvent* event) {
  QListWidget::focusInEvent(event);
  update();  // the frame
}

void TCustomListBox::focusOutEvent(QFocusEvent* event) {
  QListWidget::focusOutEvent(event);
  update();
}

// --- TFileListBox ---

TFileListBox::TFileListBox(QWidget* parent)
    : TCustomListBox(parent), directory_(CurrentDirectory()) {
  setSortingEnabled(false);  // the directory listing comes sorted
  connect(this, &QListWidget::itemSelectionChanged, [this] {
    if (!refilling_) Fire(OnChange, this);
  });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    if (filled_) Refresh();
  });
}

void TFileListBox::SetMask(const QString& mask) {
  mask_ = mask;
  if (filled_) Refill();
}

void TFileListBox::SetDirectory(const QString& directory) {
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  directory_ = directory;
  watcher_.addPath(directory_);
  if (filled_) Refill();
}

void TFileListBox::SetShowGlyphs(bool on) {
  show_glyphs_ = on;
  if (filled_) Refill();
}

QString TFileListBox::FileName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  if (selected.isEmpty()) return QString();
  return JoinPath(directory_, selected.front()->data(kPathRole).toString());
}

void TFileListBox::AddItems() {
  const QPixmap glyph = show_glyphs_ ? FileGlyph() : QPixmap();
  for (const QString& name : EntryNames(directory_, false)) {
    if (!MatchesMask(name, mask_)) continue;
    auto* item = new QListWidgetItem(DisplayName(name), this);
    item->setData(kPathRole, name);  // the exact name, for the fields
    if (show_glyphs_) item->setIcon(glyph);
  }
}

void TFileListBox::Refill() {
  refilling_ = true;
  clear();
  AddItems();
  setCurrentItem(nullptr);
  refilling_ = false;
  filled_ = true;
  Fire(OnChange, this);
}

void TFileListBox::Refresh() {
  refilling_ = true;
  const QList<QListWidgetItem*> selected = selectedItems();
  RebuildKeepingPlace(selected.isEmpty() ? QString() : selected.front()->data(kPathRole).toString(),
                      [this] {
                        clear();
                        AddItems();
                        setCurrentItem(nullptr);
                      });
  refilling_ = false;
}

void TFileListBox::showEvent(QShowEvent* event) {
  QListWidget::showEvent(event);
  if (!filled_) Refill();
}

void TFileListBox::focusInEvent(QFocusEvent* event) {
  TCustomListBox::focusInEvent(event);
  // Without a selection the first arrow key selects the first file.
  if (selectedItems().isEmpty()) selectionModel()->clearCurrentIndex();
}

// --- TDirectoryListBox ---

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : TCustomListBox(parent), directory_(CurrentDirectory()) {
  connect(this, &QListWidget::itemDoubleClicked, [this](QListWidgetItem* item) {
    Fire([this, item](TObject*) { OpenItem(item); }, this);
  });
  // Subdirectories made or removed by other programs show at once; the
  // cursor stays on its entry where it is still there.
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    RebuildKeepingPlace(currentItem() ? currentItem()->data(kPathRole).toString() : QString(),
                        [this] { Rebuild(); });
  });
  watcher_.addPath(directory_);
  Rebuild();
}

void TDirectoryListBox::SetFileList(TFileListBox* list) {
  file_list_ = list;
  if (list) list->SetDirectory(directory_);
}

void TDirectoryListBox::SetDirectory(const QString& directory) {
  const QString absolute =
      QDir::isAbsolutePath(directory) ? directory : JoinPath(CurrentDirectory(), directory);
  const QString path = QDir::cleanPath(absolute);
  if (!CanEnter(path) || !SetCurrentDirectory(path))
    throw Exception(QStringLiteral("ディレクトリ「%1」に移動できません").arg(DisplayName(path)));
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  directory_ = path;
  watcher_.addPath(directory_);
  Rebuild();
  if (drive_box_) drive_box_->ShowDriveOf(path);
  if (file_list_) file_list_->SetDirectory(path);
}

void TDirectoryListBox::Rebuild() {
  clear();
  const QPixmap open = OpenFolderGlyph(), closed = ClosedFolderGlyph();
  // "/" here, or a drive such as "C:/".
  QString path = directory_.left(directory_.indexOf(QLatin1Char('/')) + 1);
  const QStringList parts = directory_.mid(path.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  auto add = [&](const QString& text, const QString& target, int level, const QPixmap& icon) {
    auto* item = new QListWidgetItem(icon, DisplayName(text), this);
    item->setData(kPathRole, target);
    item->setData(kLevelRole, level);
    return item;
  };
  QListWidgetItem* current = add(path, path, 0, open);
  for (int i = 0; i < parts.size(); ++i) {
    path = JoinPath(path, parts[i]);
    current = add(parts[i], path, i + 1, open);
  }
  for (const QString& child : EntryNames(directory_, true))
    add(child, JoinPath(directory_, child), static_cast<int>(parts.size()) + 1, closed);
  setCurrentItem(current);
  scrollToItem(current);
}

void TDirectoryListBox::OpenItem(QListWidgetItem* item) {
  if (item) SetDirectory(item->data(kPathRole).toString());
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    QListWidgetItem* item = currentItem();
    Fire([this, item](TObject*) { OpenItem(item); }, this);
    return;
  }
  TCustomListBox::keyPressEvent(event);
}

// --- TDriveComboBox ---

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
  InstallAccessibleFactory();
  MirrorCurrentItem(this);
  ReloadDrives();
  connect(this, &QComboBox::activated, [this](int index) { DriveChosen(index); });
}

void TDriveComboBox::ReloadDrives() {
  const QSignalBlocker block(this);
  drives_ = BrowsableDrives();
  clear();
  for (const TDrive& drive : drives_) {
    const QString text = drive.label.isEmpty()
                             ? drive.root
                             : QStringLiteral("%1 [%2]").arg(drive.root, drive.label);
    addItem(ClosedFolderGlyph(), DisplayName(text), drive.root);
  }
  ShowDriveOf(dir_list_ ? dir_list_->Directory() : CurrentDirectory());
}

void TDriveComboBox::showPopup() {
  ReloadDrives();  // a stick mounted since the last look shows up
  QComboBox::showPopup();
}

void TDriveComboBox::SetDirList(TDirectoryListBox* list) {
  dir_list_ = list;
  if (list) {
    list->drive_box_ = this;
    ShowDriveOf(list->Directory());
  }
}

void TDriveComboBox::ShowDriveOf(const QString& directory) {
  const QSignalBlocker block(this);
  setCurrentIndex(findData(DriveOf(directory, drives_)));
}

void TDriveComboBox::DriveChosen(int index) {
  if (!dir_list_ || index < 0) return;
  const QString root = itemData(index).toString();
  const QString current = dir_list_->Directory();
  const QString target = DriveOf(current, drives_) == root ? current : root;
  Fire(
      [this, target](TObject*) {
        try {
          dir_list_->SetDirectory(target);
        } catch (...) {
          ShowDriveOf(dir_list_->Directory());  // stay on the drive we are on
          throw;
        }
      },
      this);
}

// --- TFilterComboBox ---

TFilterComboBox::TFilterComboBox(QWidget* parent) : QComboBox(parent) {
  InstallAccessibleFactory();
  MirrorCurrentItem(this);
  connect(this, &QComboBox::currentIndexChanged, [this] {
    if (file_list_) Fire([this](TObject*) { file_list_->SetMask(Mask()); }, this);
  });
}

void TFilterComboBox::SetFilter(const QString& filter) {
  const QSignalBlocker block(this);
  clear();
  const QStringList parts = filter.split(QLatin1Char('|'));
  for (int i = 0; i + 1 < parts.size(); i += 2) addItem(parts[i], parts[i + 1]);
  setCurrentIndex(count() > 0 ? 0 : -1);
  if (file_list_) file_list_->SetMask(Mask());
}

QString TFilterComboBox::Mask() const {
  return currentIndex() >= 0 ? currentData().toString() : QStringLiteral("*.*");
}

void TFilterComboBox::SetFileList(TFileListBox* list) {
  file_list_ = list;
  if (list) list->SetMask(Mask());
}
