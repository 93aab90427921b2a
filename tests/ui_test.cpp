// SPDX-License-Identifier: MIT
// The windows as a user meets them, on Qt's offscreen platform.
#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QMimeData>
#include <QProcess>
#include <QPalette>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <new>
#include <thread>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include "about.h"
#include "dest_name.h"
#include "directory.h"
#include "file_controls.h"
#include "ui/main.h"
#include "mounts.h"
#include "names.h"
#include "progress.h"
#include "testing.h"

namespace {

// Memory running out where a test says: while set, every allocation of this
// size off the main thread fails, as the first one of a conversion thread
// that copies a name of that length.
std::atomic<std::size_t> g_failing_size{0};
// Filled in during static initialisation, on the thread that goes on to run main. An allocation
// made by an earlier initialiser never gets as far as comparing it, because g_failing_size is
// still zero then.
const std::thread::id g_main_thread = std::this_thread::get_id();

}  // namespace

// Replaces the allocator of the whole program, so the code under test needs no hook of its own. A
// request fails only when a test has set a size, the request has exactly that size and it comes
// from another thread. The window's thread is spared, so it can still build the message box that
// reports the failure.
void* operator new(std::size_t size) {
  // The size is a lone value that guards no other data, so relaxed order is enough, and ordinary
  // allocations pay little for the check.
  const std::size_t failing = g_failing_size.load(std::memory_order_relaxed);
  if (failing != 0 && size == failing && std::this_thread::get_id() != g_main_thread)
    throw std::bad_alloc();
  // malloc may answer a request for zero bytes with null, which operator new must not return, so
  // such a request is made as one byte. Calling malloc rather than new also keeps this function
  // from calling itself.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so it has to go back through free. Both
// the plain and the sized form are replaced, because the compiler may call either one.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// These shorthands reach the Qt widget behind a control, so that tests can send it real key and
// mouse events and read what it shows. List and Combo ask for a given widget class; W and Win take
// the plain widget or window.
QListWidget* List(TControl* control) { return QtWidget<QListWidget>(control); }
QComboBox* Combo(TControl* control) { return QtWidget<QComboBox>(control); }
QWidget* W(TControl* control) { return QtWidget(control); }
QWidget* Win(TForm* form) { return QtWindow(form); }
// Gives the field's value as a QString for comparing. A name that is not UTF-8 has to be compared
// through edit->Text() itself, which holds the bytes, as
// everyFileNameReachesTheConversionUnchanged does.
QString Text(TEdit* edit) { return FromNative(edit->Text()); }

// A copy of what a message box held when the hook in initTestCase saw it, kept so that a test can
// look at it after the box has closed. default_button is empty when the box has no default, and
// keys holds the shortcut of each button in the order the box lists them.
struct ShownBox {
  QString caption, text;
  QMessageBox::Icon icon;
  int buttons;
  QString default_button;
  QStringList keys;
};

// Receives the addresses that the desktop would open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  // Has to be a slot: QDesktopServices::setUrlHandler is given the name "open" as text and finds
  // the method through the meta-object.
  void open(const QUrl& url) { urls << url; }
};

}  // namespace

class UiTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  // The hook appends each box that opens. Tests clear the list just before the action whose boxes
  // they count, so a size of 1 means one box from that action alone.
  QList<ShownBox> boxes_;
  // Set just before an action and put back to NoButton right after it, so that no later box is
  // answered by accident. With NoButton the hook clicks nothing.
  QMessageBox::StandardButton answer_ = QMessageBox::NoButton;  // clicked in questions

  QString Path(const QString& name) const { return dir_.filePath(name); }
  void Touch(const QString& name, const QByteArray& bytes = "A\0") {
    QFile f(Path(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QStringList FileItems() const {
    QStringList names;
    for (int i = 0; i < List(FormMain->FileListBox)->count(); ++i)
      names << List(FormMain->FileListBox)->item(i)->text();
    return names;
  }
  void SelectFile(const QString& name) {
    const auto found = List(FormMain->FileListBox)->findItems(name, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    List(FormMain->FileListBox)->setCurrentItem(found.front());
  }
  void ExpectReset() {
    QCOMPARE(Text(FormMain->EditSrcFileName), QString());
    QCOMPARE(Text(FormMain->EditDestFileName), QStringLiteral(".utf8."));
  }
  void Convert(const QString& src, const QString& dst) {
    FormMain->EditSrcFileName->SetText(ToNative(src));
    FormMain->EditDestFileName->SetText(ToNative(dst));
    QTest::mouseClick(W(FormMain->ButtonConvert), Qt::LeftButton);
  }
  // Mounts tests/fuse_log.py's file system at `mount`, logging to `log`.
  static bool CanMountFuse() {
    return geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0 &&
           QProcess::execute(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"), QStringLiteral("import fusepy")}) == 0;
  }
  void MountFuse(QProcess& fuse, const QString& mount, const QString& log) {
    QVERIFY(QDir().mkdir(mount));
    fuse.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(SORANE_FUSE_LOG_SCRIPT), mount, log});
    const auto mounted = [&] {
      QFile table(QStringLiteral("/proc/self/mountinfo"));
      return table.open(QIODevice::ReadOnly) && table.readAll().contains(mount.toUtf8());
    };
    QTRY_VERIFY_WITH_TIMEOUT(mounted(), 20000);
  }
  // Notes the box and answers it as answer_ says.
  void Record(QMessageBox& box) {
    QStringList keys;  // the buttons' access keys
    for (const QAbstractButton* button : box.buttons()) keys << button->shortcut().toString();
    boxes_.push_back({box.windowTitle(), MessageText(box), box.icon(),
                      static_cast<int>(box.buttons().size()),
                      box.defaultButton() ? box.defaultButton()->text() : QString(), keys});
    if (QAbstractButton* answer = box.button(answer_)) answer->click();
  }
  QString LastMessage() const { return boxes_.isEmpty() ? QString() : boxes_.back().text; }
  // What a message says happened, without the lines that name its file.
  QString LastOutcome() const { return LastMessage().section(QLatin1Char('\n'), 0, 0); }
  // Drags the URLs onto the window and drops them there; false when the
  // window refuses them.
  bool Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = W(FormMain->ButtonConvert)->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Win(FormMain), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Win(FormMain), &dropped);
    return true;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    Touch("memo.txt");
    Touch("MEMO2.TXT");
    Touch("other.dat");
    Touch("README");
    Touch(".hidden.txt");
    QVERIFY(QDir(dir_.path()).mkdir("folder.txt"));
    QVERIFY(QDir(dir_.path()).mkdir("sub"));
    QVERIFY(QDir::setCurrent(dir_.path()));
    SetMessageBoxHook([this](QMessageBox& box) { Record(box); });
    QSettings(QStringLiteral("sorane"), QStringLiteral("sorane")).clear();  // left by a failed run
    Application->CreateForm(FormMain);
    Application->CreateForm(FormAbout);
    FormMain->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Win(FormMain)));
  }

  // Has to stay the first test: it checks the window before anything was picked, and the next test
  // counts on there being no current row.
  void startsWithNothingPicked() {
    ExpectReset();
    QVERIFY(!FormAbout->Visible());
    // Text files only, matched without regard to case; no directories,
    // hidden files or other types; sorted.
    QCOMPARE(FileItems(), (QStringList{"memo.txt", "MEMO2.TXT"}));
    QCOMPARE(List(FormMain->FileListBox)->currentRow(), -1);
    QCOMPARE(Combo(FormMain->FilterComboBox)->count(), 2);
    QCOMPARE(Combo(FormMain->FilterComboBox)->currentText(), QStringLiteral("テキストファイル (*.txt)"));
    QCOMPARE(Q(FormMain->DirectoryListBox->Directory()), QDir(dir_.path()).absolutePath());
    // Converting now reports the missing source.
    QTest::mouseClick(W(FormMain->ButtonConvert), Qt::LeftButton);
    // The whole text is compared, so this also shows that no file line follows when the source
    // field is empty.
    QCOMPARE(LastMessage(), QStringLiteral("変換元ファイルを開けません。"));
  }

  // Goes through the keyboard, so it also covers the first Down with no row current. The
  // destination gets ".utf8" in front of its last extension, whose case is kept: MEMO2.TXT becomes
  // MEMO2.utf8.TXT.
  void pickingAFileFillsBothFields() {
    W(FormMain->FileListBox)->setFocus();
    QTest::keyClick(W(FormMain->FileListBox), Qt::Key_Down);  // the first arrow picks the first file
    QCOMPARE(Text(FormMain->EditSrcFileName), Path("memo.txt"));
    QCOMPARE(Text(FormMain->EditDestFileName), Path("memo.utf8.txt"));
    QTest::keyClick(W(FormMain->FileListBox), Qt::Key_Down);
    QCOMPARE(Text(FormMain->EditSrcFileName), Path("MEMO2.TXT"));
    QCOMPARE(Text(FormMain->EditDestFileName), Path("MEMO2.utf8.TXT"));
  }

  void changingTypeDirectoryOrDriveResetsTheFields() {
    SelectFile("memo.txt");
    // The second type shows files of every name, so other.dat and README join the list, while the
    // hidden file and the directories stay out.
    Combo(FormMain->FilterComboBox)->setCurrentIndex(1);
    ExpectReset();
    QCOMPARE(FileItems(), (QStringList{"memo.txt", "MEMO2.TXT", "other.dat", "README"}));
    SelectFile("README");
    // With no extension to put it in front of, ".utf8" goes at the end.
    QCOMPARE(Text(FormMain->EditDestFileName), Path("README.utf8"));

    FormMain->DirectoryListBox->SetDirectory(S(Path("sub")));
    ExpectReset();
    // Changing the directory in the list also changes the program's current directory. That is
    // what lets a relative name typed in a field mean a file in the directory shown.
    QCOMPARE(QDir::currentPath(), Path("sub"));
    FormMain->DirectoryListBox->SetDirectory(S(dir_.path()));
    SelectFile("memo.txt");
    // Choosing the drive we are on keeps the directory but refills the list.
    FormMain->DriveComboBox->ChooseItem(FormMain->DriveComboBox->ItemIndex());
    ExpectReset();
    QCOMPARE(Q(FormMain->DirectoryListBox->Directory()), dir_.path());
    // Back to text files, which later tests expect to find listed alone.
    Combo(FormMain->FilterComboBox)->setCurrentIndex(0);
  }

  void drivesAreTheFileSystemsAUserBrowses() {
    const std::vector<TDrive> drives = BrowsableDrives();
    QVERIFY(!drives.empty());
    QCOMPARE(Q(drives.front().root), QStringLiteral("/"));
    for (const TDrive& d : drives) {
      for (const char* hidden : {"/proc", "/sys", "/dev", "/run"})
        QVERIFY2(!d.root.starts_with(hidden), d.root.c_str());
    }
    // DriveOf is checked on a made-up list, so the result does not depend on the machine. The
    // longest root that holds the path wins, and it must end at a name boundary: /home/a/memo lies
    // under both / and /home and gives /home, while /homework merely begins with the same letters
    // and gives /.
    const std::vector<TDrive> some = {{"/", ""}, {"/home", ""}, {"/media/usb", ""}};
    QCOMPARE(Q(DriveOf("/home/a/memo", some)), QStringLiteral("/home"));
    QCOMPARE(Q(DriveOf("/home", some)), QStringLiteral("/home"));
    QCOMPARE(Q(DriveOf("/homework", some)), QStringLiteral("/"));
    QCOMPARE(Q(DriveOf("/media/usb/x", some)), QStringLiteral("/media/usb"));
  }

  // The drive box offers what a file manager shows as places: not the
  // system's own mounts, containers' or other users'.
  void drivesAreThePlacesOfTheUser() {
    const PlaceOwner hanako{"/home/hanako", "hanako", 1000};
    const std::vector<MountEntry> mounts = {
        {"/", "ext4", "/dev/vda1", "rw"},
        {"/proc", "proc", "proc", "rw"},
        {"/run/user/1000", "tmpfs", "tmpfs", "rw"},
        {"/run/user/1000/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse", "rw,user_id=1000,group_id=1000"},
        {"/run/user/1000/doc", "fuse.portal", "portal", "rw,user_id=1000,group_id=1000"},
        {"/home", "ext4", "/dev/vda2", "rw"},
        {"/home/hanako", "ext4", "/dev/vda3", "rw"},
        {"/home/hanako/remote", "fuse.sshfs", "hanako@server:", "rw,user_id=1000,group_id=1000"},
        {"/home/hanako/.cache/doc", "fuse", "x", "rw,user_id=1000,group_id=1000"},
        {"/media/hanako/USBメモリ", "vfat", "/dev/sdb1", "rw"},
        {"/media/taro/他人の", "vfat", "/dev/sdc1", "rw"},
        {"/media/cdrom", "iso9660", "/dev/sr0", "ro"},
        {"/run/media/hanako/SDCARD", "exfat", "/dev/mmcblk0p1", "rw"},
        {"/run/media/taro/SD", "exfat", "/dev/mmcblk1p1", "rw"},
        {"/mnt/data", "ext4", "/dev/sdd1", "rw"},
        {"/mnt/data", "ext4", "/dev/sdd1", "rw"},  // mounted twice: one place
        {"/mnt/sandboxing/env/v1/python", "tmpfs", "model_tools", "ro"},
        {"/var/lib/docker/overlay2/x/merged", "overlay", "overlay", "rw"},
        {"/tmp/taro-mount", "fuse.sshfs", "taro@server:", "rw,user_id=1001,group_id=1001"},
        {"/tmp/hanako-mount", "fuse", "exfat", "rw,user_id=1000,group_id=1000"},
        {"/tmp/a-tmpfs", "tmpfs", "tmpfs", "rw"},
        {"/snap/core/1", "squashfs", "/dev/loop0", "ro"},
    };
    const auto label_of = +[](const std::string& device) -> std::string {
      return device == "/dev/sdd1" ? "データ" : "";
    };
    QStringList listed;
    for (const TDrive& place : PlacesAmong(mounts, hanako, label_of))
      listed << Q(place.root + " = " + place.label);
    const QStringList expected = {
        "/ = ",
        "/home/hanako = ホーム",
        "/home/hanako/remote = remote",
        "/media/cdrom = cdrom",
        "/media/hanako/USBメモリ = USBメモリ",
        "/mnt/data = データ",
        "/run/media/hanako/SDCARD = SDCARD",
        "/run/user/1000/gvfs = gvfs",
        "/tmp/hanako-mount = hanako-mount",
    };
    QCOMPARE(listed, expected);
  }

  // Choosing another drive with the arrow keys leaves the keyboard in the
  // drive box, as a combo box does on Windows, and its value is read anew.
  void theDriveBoxKeepsTheKeyboardWhenADriveIsChosen() {
    FormMain->DirectoryListBox->SetDirectory(S(dir_.path()));
    QComboBox* drives = Combo(FormMain->DriveComboBox);
    QVERIFY2(drives->count() >= 2, "/ and the home directory");
    Win(FormMain)->activateWindow();
    drives->setFocus();
    QTRY_VERIFY(drives->hasFocus());
    const QString was = Q(FormMain->DirectoryListBox->Directory());
    QTest::keyClick(drives, drives->currentIndex() + 1 < drives->count() ? Qt::Key_Down : Qt::Key_Up);
    QTRY_VERIFY(Q(FormMain->DirectoryListBox->Directory()) != was);
    QCoreApplication::processEvents();
    QVERIFY2(drives->hasFocus(), QApplication::focusWidget()
                                     ? QApplication::focusWidget()->metaObject()->className()
                                     : "nothing has the focus");
    // What a screen reader reads as the box's value: the new item.
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(drives)->textInterface();
    QVERIFY(text);
    QCOMPARE(text->text(0, text->characterCount()), drives->currentText());
    FormMain->DirectoryListBox->SetDirectory(S(dir_.path()));
  }

  // Going in and coming back both happen through entries of the list. Inside sub the list still
  // holds the parent under its own name, and Enter on that entry leads back up. The file list is
  // empty in between because nothing was put in sub.
  void directoryListOpensEntriesWithEnter() {
    auto* list = List(FormMain->DirectoryListBox);
    const auto found = list->findItems("sub", Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    list->setCurrentItem(found.front());
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(Q(FormMain->DirectoryListBox->Directory()), Path("sub"));
    QCOMPARE(List(FormMain->FileListBox)->count(), 0);
    list->setCurrentRow(list->row(list->findItems(QDir(dir_.path()).dirName(), Qt::MatchExactly).front()));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(Q(FormMain->DirectoryListBox->Directory()), dir_.path());
  }

  void convertUsesTheFieldsAsTyped() {
    Touch("in.txt", QByteArray("\xFF\xFE\x42\x30\x0A\x00", 6));
    SelectFile("memo.txt");
    boxes_.clear();
    Convert("in.txt", "out.txt");  // relative to the directory shown
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].caption, QStringLiteral("ソラネ"));
    // The file it wrote named whole, though typed relative.
    QCOMPARE(boxes_[0].text, QStringLiteral("できました。\n変換後ファイル：") + Path("out.txt"));
    QCOMPARE(boxes_[0].icon, QMessageBox::Information);
    QCOMPARE(boxes_[0].buttons, 1);
    QFile out(Path("out.txt"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), QByteArray("\xE3\x81\x82\n"));
    QVERIFY(FileItems().contains(QStringLiteral("out.txt")));  // listed at once
    QCOMPARE(List(FormMain->FileListBox)->currentItem()->text(), QStringLiteral("memo.txt"));

    // A failure warns, says why as sorane-convert does, and names the file
    // it is about: the destination for the destination's failures.
    const struct {
      QString src, dst, message;
      int error;
      QString named;
    } failures[] = {
        {"", "x.txt", "変換元ファイルを開けません。", 0, ""},  // nothing to name
        {"in.txt", "nowhere/x.txt", "変換後ファイルをつくれません。", ENOENT,
         "変換後ファイル：" + Path("nowhere/x.txt")},
        {"in.txt", Path("./in.txt"), "変換元と変換後が同じファイルです。", 0,
         "変換元ファイル：" + Path("in.txt")},
        {"in.txt", "/dev/full", "変換後ファイルに書き込めません。", ENOSPC, "変換後ファイル：/dev/full"},
        {"in.txt", ".utf8.", "変換後ファイルをつくれません。", 0, ""},  // the placeholder is no name
    };
    for (const auto& f : failures) {
      boxes_.clear();
      Convert(f.src, f.dst);
      QCOMPARE(boxes_.size(), 1);
      QString expected = f.message;
      // The system's reason on a line of its own, ended as a sentence.
      if (f.error) expected += QStringLiteral("\n") + Q(ReasonText(f.error)) + QStringLiteral("。");
      if (!f.named.isEmpty()) expected += QStringLiteral("\n") + f.named;
      QCOMPARE(boxes_[0].text, expected);
      QCOMPARE(boxes_[0].icon, QMessageBox::Warning);
    }
    QCOMPARE(Q(ReasonText(ENOSPC)), QStringLiteral("デバイスに空き領域がありません"));
    QVERIFY(!QFile::exists(Path("x.txt")));
    QVERIFY(!QFile::exists(Path(".utf8.")));
  }

  // Out of memory off the window thread, a conversion fails as any other
  // does, in a message box, instead of ending the program.
  void outOfMemoryIsAFailureTheWindowShows() {
    // The name is 3000 letters, the extension and the directory, which makes its copy a size that
    // hardly anything else asks for. No such file exists. The message about memory, instead of the
    // one about a source that cannot be opened, shows that the allocation failed first.
    const QString source = Path(QString(3000, QLatin1Char('m')) + QStringLiteral(".txt"));
    boxes_.clear();
    // A string of n bytes needs n + 1 with its terminator. The size is set only around the
    // conversion and put back to zero before the checks, so nothing later can fail by chance.
    g_failing_size = source.toUtf8().size() + 1;  // its copy, with the terminating zero
    Convert(source, Path("oom.txt"));
    g_failing_size = 0;
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].text, QStringLiteral("メモリが足りません。\n変換元ファイル：") + source);
    QCOMPARE(boxes_[0].icon, QMessageBox::Warning);
    QVERIFY(FormMain->Visible());
  }

  void errorBoxShowsExceptionsAndTheWindowStays() {
    QVERIFY(QDir(dir_.path()).mkdir("gone"));
    FormMain->DirectoryListBox->SetDirectory(S(dir_.path()));
    QVERIFY(QDir(dir_.path()).rmdir("gone"));
    auto* list = List(FormMain->DirectoryListBox);
    list->setCurrentItem(list->findItems("gone", Qt::MatchExactly).front());
    boxes_.clear();
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].caption, QStringLiteral("ソラネ"));
    QCOMPARE(boxes_[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes_[0].buttons, 1);
    QCOMPARE(boxes_[0].text, QStringLiteral("ディレクトリ「%1」に移動できません.\n%2.")
                                 .arg(Path("gone"), Q(ReasonText(ENOENT))));
    QVERIFY(FormMain->Visible());
    QCOMPARE(Q(FormMain->DirectoryListBox->Directory()), dir_.path());

    // One we may not enter says so: as root, entered as another user.
    QVERIFY(QDir(dir_.path()).mkdir("locked"));
    QVERIFY(QFile::setPermissions(Path("locked"), QFileDevice::Permissions()));
    FormMain->DirectoryListBox->SetDirectory(S(dir_.path()));
    list->setCurrentItem(list->findItems("locked", Qt::MatchExactly).front());
    boxes_.clear();
    {
      struct AsAnotherUser {
        const bool root = geteuid() == 0;
        AsAnotherUser() {
          if (root) QVERIFY(seteuid(65534) == 0);
        }
        ~AsAnotherUser() {
          if (root) QVERIFY(seteuid(0) == 0);
        }
      } as_another_user;
      QTest::keyClick(list, Qt::Key_Return);
    }
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].text, QStringLiteral("ディレクトリ「%1」に移動できません.\n許可がありません.")
                                 .arg(Path("locked")));
    QCOMPARE(Q(FormMain->DirectoryListBox->Directory()), dir_.path());

    // A full stop is added when the last character sorts after ".".
    QCOMPARE(Q(ExceptionText("abc")), QStringLiteral("abc."));
    QCOMPARE(Q(ExceptionText("abc.")), QStringLiteral("abc."));
    QCOMPARE(Q(ExceptionText("abc!")), QStringLiteral("abc!"));
    QCOMPARE(Q(ExceptionText("")), QString());
    QCOMPARE(Q(ExceptionText("できません。")), QStringLiteral("できません。."));
  }

  void layoutAndKeyboardOrder() {
    QCOMPARE(Win(FormMain)->windowTitle(), QStringLiteral("Unicode(UCS-2) → ソラネ"));
    QCOMPARE(FormMain->Native().Client()->size(), QSize(496, 315));
    // Equal limits mean that the user cannot resize the window, and the next line checks that it
    // offers no maximise button either.
    QCOMPARE(Win(FormMain)->minimumSize(), Win(FormMain)->maximumSize());
    QVERIFY(!(Win(FormMain)->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(W(FormMain->ButtonConvert)->geometry(), QRect(352, 168, 125, 45));
    QCOMPARE(W(FormMain->EditDestFileName)->geometry(), QRect(12, 280, 473, 21));
    QCOMPARE(W(FormMain->ButtonConvert)->font().pixelSize(), 32);
    QCOMPARE(W(FormMain->ButtonConvert)->font().family(), QStringLiteral("IPAPMincho"));

    // The order in which Tab is to visit the controls. Qt's focus chain is a ring that also holds
    // inner widgets and labels, so the walk keeps only the widgets listed here and stops when it
    // is back at the first.
    const QList<QWidget*> expected = {
        W(FormMain->FileListBox),      W(FormMain->DirectoryListBox), W(FormMain->DriveComboBox),
        W(FormMain->FilterComboBox),   W(FormMain->EditDestFileName), W(FormMain->ButtonConvert),
        W(FormMain->EditSrcFileName),  W(FormMain->ButtonExit)};
    QList<QWidget*> chain;
    QWidget* w = expected.front();
    do {
      if (expected.contains(w)) chain << w;
      w = w->nextInFocusChain();
    } while (w != expected.front());
    QCOMPARE(chain, expected);

    // A label's access key moves the focus to its control; the three labels
    // that share D take turns.
    Win(FormMain)->activateWindow();
    // Access keys and focus work only in the active window, so the keys below must wait for it.
    QVERIFY(QTest::qWaitForWindowActive(Win(FormMain)));
    QTest::keyClick(Win(FormMain), Qt::Key_S, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), W(FormMain->EditSrcFileName));
    QTest::keyClick(Win(FormMain), Qt::Key_F, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), W(FormMain->FileListBox));
    // A set, because which of the three comes first depends on where the focus was. Three presses
    // must reach three different controls. Each press goes to the widget that has the focus at
    // that moment, since the press before it moved the focus.
    QSet<QWidget*> d_targets;
    for (int i = 0; i < 3; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
      d_targets << QApplication::focusWidget();
    }
    QCOMPARE(d_targets, (QSet<QWidget*>{W(FormMain->DirectoryListBox), W(FormMain->DriveComboBox),
                                        W(FormMain->EditDestFileName)}));
  }

  void aboutWindowShowsItsStampAndClosesByEveryKey() {
    // The shape that __DATE__ and __TIME__ have, with two spaces between them. The day is padded
    // with a space, so both " 5" and "15" fit "[ 123][0-9]".
    static const QRegularExpression stamp(
        "^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}  "
        "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$");
    QVERIFY2(stamp.match(Q(FormAbout->LabelTime->Caption())).hasMatch(),
             qPrintable(Q(FormAbout->LabelTime->Caption())));
    QCOMPARE(Q(FormAbout->LabelTime->Caption()), Q(BuildStamp()));
    QCOMPARE(FormAbout->Native().Client()->size(), QSize(336, 221));

    // Each way to close the window goes with the result at the same place in results below. Esc
    // counts as OK here, and only Close() gives mrCancel.
    const QList<std::function<void()>> closers = {
        [] { QTest::keyClick(Win(FormAbout), Qt::Key_Escape); },
        [] { QTest::keyClick(Win(FormAbout)->focusWidget(), Qt::Key_Return); },
        [] { QTest::mouseClick(W(FormAbout->OKButton), Qt::LeftButton); },
        [] { FormAbout->Close(); },
    };
    const int results[] = {mrOk, mrOk, mrOk, mrCancel};
    for (int i = 0; i < closers.size(); ++i) {
      bool seen = false;
      // Queued before the click because the click does not return while the dialog is open; the
      // timer then fires inside the modal loop. The findings go into seen instead of being checked
      // on the spot: a failed QVERIFY would leave only the lambda, skip the closer and keep the
      // loop running.
      QTimer::singleShot(0, [&] {
        seen = FormAbout->Visible() && QApplication::activeModalWidget() == Win(FormAbout) &&
               Win(FormAbout)->focusWidget() == W(FormAbout->OKButton) &&
               Q(FormAbout->LabelTime->Caption()) == Q(BuildStamp());
        closers[i]();
      });
      FormMain->About1->Click();  // runs the modal loop
      QVERIFY2(seen, qPrintable(QString::number(i)));
      QCOMPARE(FormAbout->ModalResult(), results[i]);
      QVERIFY(!FormAbout->Visible());
      // A dialog that was hidden but still modal would go on blocking the main window.
      QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
  }

  // ヘルプ opens the manual shipped with the program; menu items show their
  // keys.
  void helpMenuOpensTheManual() {
    // The menu's own actions are read, so the count also shows that nothing else is in it.
    const QList<QAction*> items = QtMenu(FormMain->Help1)->actions();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0]->text(), QStringLiteral("マニュアル(&M)"));
    QCOMPARE(items[0]->shortcut(), QKeySequence(Qt::Key_F1));
    QCOMPARE(items[1], QtAction(FormMain->About1));
    QCOMPARE(QtAction(FormMain->MenuExit)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    UrlCatcher catcher;
    // Takes file addresses away from the desktop, so that no browser opens during the test. The
    // handler is removed right after the click, since catcher lives only as long as this function.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    boxes_.clear();
    FormMain->MenuManual->Click();
    QDesktopServices::unsetUrlHandler("file");
    QVERIFY(boxes_.isEmpty());
    QCOMPARE(catcher.urls.size(), 1);
    const QString manual = catcher.urls[0].toLocalFile();
    QVERIFY2(manual.endsWith(QStringLiteral("/manual.html")), qPrintable(manual));
    // Opening the page shows that the address leads to a file that exists, and the title that it
    // is the manual.
    QFile page(manual);
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(page.readAll()).contains(QStringLiteral("ソラネ マニュアル")));
  }

  void supportAddressOpensInTheBrowser() {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    bool stayed = false;
    // Runs inside the modal loop of ShowModal below. A click on the address must leave the window
    // open, which stayed records before OK is pressed to let ShowModal return.
    QTimer::singleShot(0, [&] {
      QTest::mouseClick(W(FormAbout->LabelGotoURL), Qt::LeftButton);
      stayed = FormAbout->Visible();
      FormAbout->OKButton->Click();
    });
    FormAbout->ShowModal();
    QDesktopServices::unsetUrlHandler("https");
    QVERIFY(stayed);
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls[0].toString(), Q(FormAbout->LabelGotoURL->Caption()));
  }

  void aboutWindowIsReadableUnderADarkPalette() {
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    // The light text of a dark theme would be hard to read on the window's own fixed colours, so
    // the labels must keep theirs whatever the application's palette says.
    dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    QApplication::setPalette(dark);
    const QColor black(0, 0, 0), red(255, 0, 0);
    const QList<QPair<TLabel*, QColor>> labels = {
        {FormAbout->ProductName, black}, {FormAbout->Version, black},
        {FormAbout->LabelNotice, black}, {FormAbout->Label1, black},
        {FormAbout->LabelTime, black},   {FormAbout->Label3, red},
        {FormAbout->LabelGotoURL, red}};
    for (const auto& [label, colour] : labels)
      QCOMPARE(W(label)->palette().color(QPalette::WindowText), colour);
    QApplication::setPalette(light);
  }

  void supportAddressIsUnderlinedAndNothingIsCut() {
    // Drawn as the user sees it: a red underline somewhere in the yellow box,
    // and a bottom row with no red in it, so nothing runs past the box.
    const QImage image = W(FormAbout->LabelGotoURL)->grab().toImage();
    // Counts the clearly red pixels of a row. The limits let slightly blended pixels through,
    // while the yellow background is kept out by its high green value.
    const auto reds = [&](int y) {
      int n = 0;
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        n += c.red() > 200 && c.green() < 80 && c.blue() < 80;
      }
      return n;
    };
    // Letters cover only part of a row, so a row that is red over more than half the width is
    // taken for the underline. When several rows qualify, the lowest is kept.
    int underline_row = -1;
    for (int y = 0; y < image.height(); ++y)
      if (reds(y) > image.width() / 2) underline_row = y;
    QVERIFY2(underline_row >= 0, "no underline drawn");
    QCOMPARE(reds(image.height() - 1), 0);
    QVERIFY(underline_row < image.height() - 1);
  }

  void everyFileNameReachesTheConversionUnchanged() {
    // A Shift_JIS name, as old files have: not UTF-8.
    const std::string sjis = "\x83\x81\x83\x82.txt";
    const std::string dir = dir_.path().toStdString();
    std::ofstream(dir + "/" + sjis, std::ios::binary).write("\xFF\xFE\x41\x00", 4);
    FormMain->DirectoryListBox->SetDirectory(S(dir_.path()));
    // Shown as read, marked as a guess; the fields keep the bytes.
    SelectFile(QStringLiteral("メモ.txt（Shift_JIS 推定）"));
    QVERIFY(List(FormMain->FileListBox)->currentItem()->toolTip().endsWith(
        QStringLiteral("この名前は UTF-8 ではないため、Shift_JIS として読んで表示しています。")));
    // The widget and the control differ on purpose: the line edit shows the readable form with its
    // mark, while Text() gives the bytes that the conversion will open. The ".utf8" of the
    // destination is likewise put in among the original bytes.
    QCOMPARE(QtWidget<QLineEdit>(FormMain->EditSrcFileName)->text(),
             dir_.path() + QStringLiteral("/メモ.txt（Shift_JIS 推定）"));
    QCOMPARE(FormMain->EditSrcFileName->Text(), dir + "/" + sjis);
    QCOMPARE(FormMain->EditDestFileName->Text(), dir + "/\x83\x81\x83\x82.utf8.txt");
    boxes_.clear();
    // The button is clicked directly because the Convert helper would set the fields anew and lose
    // what this test is about.
    QTest::mouseClick(W(FormMain->ButtonConvert), Qt::LeftButton);
    QCOMPARE(LastOutcome(), QStringLiteral("できました。"));
    std::ifstream out(dir + "/\x83\x81\x83\x82.utf8.txt", std::ios::binary);
    QCOMPARE(std::string(std::istreambuf_iterator<char>(out), {}), std::string("A"));
    // Directory names too.
    QVERIFY(mkdir((dir + "/\x95\xB6\x8F\x91").c_str(), 0700) == 0);
    FormMain->DirectoryListBox->SetDirectory(S(dir_.path()));
    const auto found = List(FormMain->DirectoryListBox)->findItems(
        QStringLiteral("文書（Shift_JIS 推定）"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    List(FormMain->DirectoryListBox)->setCurrentItem(found.front());
    QTest::keyClick(W(FormMain->DirectoryListBox), Qt::Key_Return);
    QCOMPARE(FormMain->DirectoryListBox->Directory(), dir + "/\x95\xB6\x8F\x91");
    FormMain->DirectoryListBox->SetDirectory(S(dir_.path()));
  }

  // What is not UCS-2 is said and never converted into nonsense; big-endian
  // UCS-2 without a mark converts in its order when the user says so.
  void textThatIsNotUcs2IsNeverTurnedIntoNonsense() {
    const struct {
      const char* name;
      QByteArray bytes;
      QString message;
    } refused[] = {
        {"ascii.txt", "Plain ASCII text, picked by mistake.\n",
         QStringLiteral("変換元ファイルは UCS-2 ではなく、UTF-8（または ASCII）のテキストのようです。")},
        {"gz.txt", QByteArray("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10),
         QStringLiteral("変換元ファイルはテキストではなく、バイナリファイルのようです。")},
        // Once converted as UCS-2 into ideographs, with できました。
        {"latin1.txt", "Hello world, caf\xE9 au lait.\nSecond line here.\n",
         QStringLiteral("変換元ファイルは UCS-2 ではなく、8 ビットの文字コードのテキストのようです。")},
    };
    for (const auto& c : refused) {
      Touch(c.name, c.bytes);
      boxes_.clear();
      answer_ = QMessageBox::Yes;  // no question to say yes to
      Convert(Path(c.name), Path("refused.utf8.txt"));
      answer_ = QMessageBox::NoButton;
      QCOMPARE(boxes_.size(), 1);
      QCOMPARE(boxes_[0].text, c.message + QStringLiteral("\n変換元ファイル：") + Path(c.name));
      QCOMPARE(boxes_[0].icon, QMessageBox::Warning);
      QVERIFY(!QFile::exists(Path("refused.utf8.txt")));
    }

    Touch("be.txt", QByteArray("\0H\0e\0l\0l\0o\0\n", 12));
    for (const auto answer : {QMessageBox::NoButton, QMessageBox::No, QMessageBox::Yes}) {
      QFile::remove(Path("be.utf8.txt"));
      boxes_.clear();
      answer_ = answer;
      Convert(Path("be.txt"), Path("be.utf8.txt"));
      answer_ = QMessageBox::NoButton;
      QVERIFY(!boxes_.isEmpty());
      QCOMPARE(boxes_[0].caption, QStringLiteral("ソラネ"));
      QCOMPARE(boxes_[0].text,
               QStringLiteral("このファイルは、バイトオーダーマークのないビッグエンディアンの UCS-2 "
                              "のようです。ビッグエンディアンとして変換しますか？\n変換元ファイル：") +
                   Path("be.txt"));
      QCOMPARE(boxes_[0].default_button, QStringLiteral("いいえ(&N)"));
      // Answered from the keyboard as in Windows' own boxes: Alt+Y, Alt+N.
      QCOMPARE(boxes_[0].keys.size(), 2);
      QVERIFY(boxes_[0].keys.contains(QStringLiteral("Alt+Y")));
      QVERIFY(boxes_[0].keys.contains(QStringLiteral("Alt+N")));
      const bool converted = answer == QMessageBox::Yes;
      QCOMPARE(boxes_.size(), converted ? 2 : 1);  // then できました。, or nothing at all
      QCOMPARE(QFile::exists(Path("be.utf8.txt")), converted);
      if (converted) {
        QFile out(Path("be.utf8.txt"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray("Hello\n"));
      }
    }
    // Too short for its bytes to tell UCS-2 from 8-bit text: asked, as UCS-2
    // on はい.
    Touch("maybe.txt", QByteArray("El d\xED" "a"));
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
      QFile::remove(Path("maybe.utf8.txt"));
      boxes_.clear();
      answer_ = answer;
      Convert(Path("maybe.txt"), Path("maybe.utf8.txt"));
      answer_ = QMessageBox::NoButton;
      QVERIFY(!boxes_.isEmpty());
      QCOMPARE(boxes_[0].text,
               QStringLiteral("このファイルは UCS-2 かもしれませんが、8 ビットの文字コードのテキストとも"
                              "読めるため、判断できません。UCS-2 として変換しますか？\n変換元ファイル：") +
                   Path("maybe.txt"));
      QCOMPARE(boxes_[0].default_button, QStringLiteral("いいえ(&N)"));
      const bool converted = answer == QMessageBox::Yes;
      QCOMPARE(boxes_.size(), converted ? 2 : 1);
      QCOMPARE(QFile::exists(Path("maybe.utf8.txt")), converted);
      if (converted) {
        QFile out(Path("maybe.utf8.txt"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray("\xE6\xB1\x85\xE6\x90\xA0\xE6\x87\xAD"));
      }
    }
    // Shift_JIS and EUC-JP: asked about the same way, converted from what
    // they are on はい; a byte that is no character is said in a note.
    const QByteArray japanese_utf8("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE8\xA1\xA8\xE7\xA4\xBA\r\n");
    const struct {
      const char* name;
      QByteArray bytes, utf8;
      QString encoding, note;
      QString asked = {};  // the name in the question, when not `encoding`
    } japanese[] = {
        {"sjis.csv", "\x83\x65\x83\x58\x83\x67\x95\x5C\x8E\xA6\r\n", japanese_utf8,
         QStringLiteral("Shift_JIS"), {}},
        {"euc.txt", "\xA5\xC6\xA5\xB9\xA5\xC8\xC9\xBD\xBC\xA8\r\n", japanese_utf8,
         QStringLiteral("EUC-JP"), {}},
        {"bad-sjis.csv", "\x83\x65\x83\x58\x83\x67\x95\x5C\x8E\xA6\x85\x40\r\n",
         QByteArray("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE8\xA1\xA8\xE7\xA4\xBA\xEF\xBF\xBD@\r\n"),
         QStringLiteral("Shift_JIS"),
         QStringLiteral("\nShift_JIS の文字ではないバイト列 1 個を U+FFFD にしました。")},
        // ISO-2022-JP, with an escape of no set in it.
        {"jis.txt", "\x1B$B%F%9%HI=<(\x1B$A\x1B(B\r\n",
         QByteArray("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE8\xA1\xA8\xE7\xA4\xBA\xEF\xBF\xBD\r\n"),
         QStringLiteral("ISO-2022-JP"),
         QStringLiteral("\nISO-2022-JP の文字ではないバイト列 1 個を U+FFFD にしました。"),
         QStringLiteral("ISO-2022-JP（JIS）")},
    };
    for (const auto& c : japanese) {
      Touch(c.name, c.bytes);
      for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        QFile::remove(Path("jp.utf8.txt"));
        boxes_.clear();
        answer_ = answer;
        Convert(Path(c.name), Path("jp.utf8.txt"));
        answer_ = QMessageBox::NoButton;
        QVERIFY(!boxes_.isEmpty());
        QCOMPARE(boxes_[0].text, QStringLiteral("このファイルは ") + (c.asked.isEmpty() ? c.encoding : c.asked) +
                                     QStringLiteral(" のテキストのようです。") + c.encoding +
                                     QStringLiteral(" から変換しますか？\n変換元ファイル：") +
                                     Path(c.name));
        QCOMPARE(boxes_[0].default_button, QStringLiteral("いいえ(&N)"));
        const bool converted = answer == QMessageBox::Yes;
        QCOMPARE(boxes_.size(), converted ? 2 : 1);
        QCOMPARE(QFile::exists(Path("jp.utf8.txt")), converted);
        if (!converted) continue;
        QFile out(Path("jp.utf8.txt"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), c.utf8);
        QCOMPARE(boxes_[1].text, QStringLiteral("できました。\n変換後ファイル：") + Path("jp.utf8.txt") +
                                     QStringLiteral("\n") + c.encoding +
                                     QStringLiteral(" から変換しました。") + c.note);
      }
    }

    // UCS-2 without a mark is not asked about.
    Touch("nomark.txt", QByteArray("H\0e\0l\0l\0o\0,\0 \0w\0o\0r\0l\0d\0", 24));
    boxes_.clear();
    Convert(Path("nomark.txt"), Path("nomark.utf8.txt"));
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(LastOutcome(), QStringLiteral("できました。"));
  }

  void cancellingASilentPipeKeepsTheOldDestination() {
    // A pipe that nobody writes to delivers no data and no end, so the conversion goes on until it
    // is stopped. That makes the moment of stopping certain, which no ordinary file could.
    const QString fifo = Path("silent.fifo");
    QVERIFY(mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);
    QDir().mkdir(Path("out"));
    Touch("out/old.txt", "old");
    // By 中止, by Esc in either window, and by the main window's close box.
    const QList<std::function<void()>> stops = {
        [] { QTest::mouseClick(W(FormMain->FormProgress()->ButtonCancel), Qt::LeftButton); },
        [] { QTest::keyClick(Win(FormMain->FormProgress()), Qt::Key_Escape); },
        [] { QTest::keyClick(Win(FormMain), Qt::Key_Escape); },
        [] { FormMain->Close(); },
    };
    for (int i = 0; i < stops.size(); ++i) {
      bool shown = false, main_disabled = false, transient = false, centred = false;
      QString caption, name;
      // Fires in the event loop that runs while Convert waits, late enough for the progress window
      // to be up. What it sees is stored and checked after Convert has returned, because a check
      // that failed in here would skip the stop and leave the conversion waiting.
      QTimer::singleShot(1200, [&] {
        shown = FormMain->FormProgress()->Visible();
        const QWindow* window = Win(FormMain->FormProgress())->windowHandle();
        transient = window && window->transientParent() == Win(FormMain)->windowHandle();
        // Within the width of its frame, which is not known before it is shown.
        centred = (Win(FormMain->FormProgress())->frameGeometry().center() -
                   Win(FormMain)->frameGeometry().center()).manhattanLength() <= 8;
        caption = Win(FormMain->FormProgress())->windowTitle();
        // The tooltip is compared because it holds the whole path.
        name = W(FormMain->FormProgress()->LabelFileName)->toolTip();
        main_disabled = !W(FormMain->ButtonConvert)->isEnabled();
        // Each round stops the conversion in another way; the checks after Convert are the same
        // for the four.
        stops[i]();
      });
      boxes_.clear();
      answer_ = QMessageBox::Yes;  // to "上書きしますか？"
      Convert(fifo, Path("out/old.txt"));  // returns once stopped
      answer_ = QMessageBox::NoButton;
      QVERIFY(shown);
      QVERIFY(transient);
      QVERIFY(centred);
      QVERIFY(main_disabled);
      QCOMPARE(caption, QStringLiteral("ソラネ"));
      QCOMPARE(name, fifo);
      QVERIFY(!FormMain->FormProgress()->Visible());
      QVERIFY(W(FormMain->ButtonConvert)->isEnabled());
      QFile old(Path("out/old.txt"));
      QVERIFY(old.open(QIODevice::ReadOnly));
      QCOMPARE(old.readAll(), QByteArray("old"));
      // Hidden files are listed too, so a temporary file left beside the destination would show up
      // here.
      QCOMPARE(QDir(Path("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"old.txt"});
      // The first three ways end with a message that it was stopped. Closing the main window
      // leaves only the question about replacing in boxes_, and the window has to be shown again
      // for the tests that follow.
      if (i < 3) {
        QCOMPARE(boxes_.size(), 2);  // asked to replace, then told
        QCOMPARE(LastMessage(), QStringLiteral("変換を中止しました。\n変換元ファイル：") + fifo);
      } else {
        QCOMPARE(boxes_.size(), 1);  // asked to replace; it closed instead of telling
        QVERIFY(!FormMain->Visible());
        FormMain->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Win(FormMain)));
      }
    }
  }

  // The drive box lists the mounts from the kernel's table alone: a mount
  // that stopped answering (a FUSE file system, a share whose server went)
  // would hang any question put to it, and the window with it.
  void drivesAreListedWithoutAskingTheMounts() {
    if (!CanMountFuse()) QSKIP("mounting a FUSE file system needs root, /dev/fuse and python3-fusepy");
    const QString mount = Path("silent-mount"), log = Path("fuse.log");
    QProcess fuse;
    MountFuse(fuse, mount, log);
    // A check that failed inside MountFuse returned only from there; without this the test would
    // go on with no mount.
    if (QTest::currentTestFailed()) return;
    // Ends the mount on whatever path the test leaves, a failed check included. Otherwise the
    // temporary directory could not be removed. The file system still answers here, so a plain
    // umount works, and its process then ends by itself.
    struct Unmount {
      QString where;
      QProcess& fuse;
      ~Unmount() {
        QProcess::execute(QStringLiteral("umount"), {where});
        fuse.waitForFinished(5000);
      }
    } unmount{mount, fuse};
    // Done once the mount is up, so that whatever the log holds later was asked by
    // BrowsableDrives.
    QFile::remove(log);  // what mounting itself asked

    const std::vector<TDrive> drives = BrowsableDrives();
    const auto listed = std::find_if(drives.begin(), drives.end(),
                                     [&](const TDrive& d) { return Q(d.root) == mount; });
    QVERIFY(listed != drives.end());
    QFile asked(log);
    // No log and an empty log both mean that the file system received no request.
    QVERIFY(!asked.exists() || (asked.open(QIODevice::ReadOnly) && asked.readAll().isEmpty()));
  }

  // A mount that stopped answering is listed in its parent without being
  // asked, and entering it is refused after a moment, the window going on.
  void aMountThatStoppedAnsweringNeverHoldsTheWindow() {
    if (!CanMountFuse()) QSKIP("mounting a FUSE file system needs root, /dev/fuse and python3-fusepy");
    const QString mount = Path("hung-mount"), log = Path("hung.log");
    QProcess fuse;
    MountFuse(fuse, mount, log);
    if (QTest::currentTestFailed()) return;
    struct Unmount {
      QString where;
      QProcess& fuse;
      ~Unmount() {
        fuse.kill();  // its waiting requests fail at once
        fuse.waitForFinished(5000);
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), where});
      }
    } unmount{mount, fuse};
    Touch("hung.log.hang");

    FormMain->DirectoryListBox->SetDirectory(S(dir_.path()));
    auto* list = List(FormMain->DirectoryListBox);
    const auto found = list->findItems(QStringLiteral("hung-mount"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    list->setCurrentItem(found.front());
    boxes_.clear();
    QTest::keyClick(list, Qt::Key_Return);  // returns, or the test times out
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].text, QStringLiteral("ディレクトリ「%1」に移動できません.\n応答がありません.").arg(mount));
    QCOMPARE(Q(FormMain->DirectoryListBox->Directory()), dir_.path());
    QVERIFY(FormMain->Visible());
  }

  void droppedFilesArePickedOrConverted() {
    Touch("d1.txt", QByteArray("\xFF\xFE\x31\x00", 4));
    Touch("d2.txt", QByteArray("\xFF\xFE\x32\x00", 4));
    Touch("d3.txt", "Plain ASCII text, dropped with the others.\n");
    Touch("dbe.txt", QByteArray("\0B\0i\0g\0\n", 8));
    // Only local files and folders are taken.
    QVERIFY(!Drop({QUrl("https://sorane.example/memo.txt")}));
    QVERIFY(!Drop({QUrl::fromLocalFile(Path("d1.txt")), QUrl("https://sorane.example/a.txt")}));

    // One file is picked as in the list: its directory shown, it selected.
    QVERIFY(QDir(dir_.path()).mkpath("dropped"));
    Touch("dropped/d4.txt", QByteArray("\xFF\xFE\x34\x00", 4));
    QVERIFY(Drop({QUrl::fromLocalFile(Path("dropped/d4.txt"))}));
    QTRY_COMPARE(Text(FormMain->EditSrcFileName), Path("dropped/d4.txt"));
    QCOMPARE(Text(FormMain->EditDestFileName), Path("dropped/d4.utf8.txt"));
    QCOMPARE(Q(FormMain->DirectoryListBox->Directory()), Path("dropped"));
    QCOMPARE(List(FormMain->FileListBox)->currentItem()->text(), QStringLiteral("d4.txt"));
    QVERIFY(!QFile::exists(Path("dropped/d4.utf8.txt")));
    FormMain->DirectoryListBox->SetDirectory(S(dir_.path()));

    // Several are converted, big-endian text in its order and Shift_JIS and
    // EUC-JP from theirs once the user says so, and one message sums up.
    Touch("dsj.txt", "\x83\x65\x83\x58\x83\x67\x95\x5C\x8E\xA6\r\n");
    Touch("deuc.txt", "\xA5\xC6\xA5\xB9\xA5\xC8\xC9\xBD\xBC\xA8\r\n");
    boxes_.clear();
    answer_ = QMessageBox::Yes;
    QVERIFY(Drop({QUrl::fromLocalFile(Path("d1.txt")), QUrl::fromLocalFile(Path("d2.txt")),
                  QUrl::fromLocalFile(Path("d3.txt")), QUrl::fromLocalFile(Path("dbe.txt")),
                  QUrl::fromLocalFile(Path("dsj.txt")), QUrl::fromLocalFile(Path("deuc.txt"))}));
    QTRY_COMPARE(boxes_.size(), 3);
    answer_ = QMessageBox::NoButton;
    QCOMPARE(boxes_[0].text,
             QStringLiteral("このファイルは、バイトオーダーマークのないビッグエンディアンの UCS-2 "
                            "のようです。ビッグエンディアンとして変換しますか？\n変換元ファイル：") +
                 Path("dbe.txt"));
    QCOMPARE(boxes_[1].text, QStringLiteral("2 個のファイルは Shift_JIS または EUC-JP のテキストのようです。"
                                            "それぞれの文字コードから変換しますか？"));
    QCOMPARE(boxes_[2].text,
             QStringLiteral("5 個のファイルを変換しました。\n\n"
                            "d3.txt: 変換元ファイルは UCS-2 ではなく、UTF-8（または ASCII）のテキストのようです。"));
    for (const char* name : {"dsj.utf8.txt", "deuc.utf8.txt"}) {
      QFile out(Path(name));
      QVERIFY(out.open(QIODevice::ReadOnly));
      QCOMPARE(out.readAll(), QByteArray("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE8\xA1\xA8\xE7\xA4\xBA\r\n"));
    }
    QVERIFY(QFile::exists(Path("d1.utf8.txt")));
    QVERIFY(QFile::exists(Path("d2.utf8.txt")));
    QVERIFY(!QFile::exists(Path("d3.utf8.txt")));
    QFile big(Path("dbe.utf8.txt"));
    QVERIFY(big.open(QIODevice::ReadOnly));
    QCOMPARE(big.readAll(), QByteArray("Big\n"));

    // ISO-2022-JP among them: the one question names it too.
    Touch("djis.txt", "\x1B$B%F%9%HI=<(\x1B(B\r\n");
    Touch("dsj2.txt", "\x83\x65\x83\x58\x83\x67\x95\x5C\x8E\xA6\r\n");
    boxes_.clear();
    answer_ = QMessageBox::Yes;
    QVERIFY(Drop({QUrl::fromLocalFile(Path("djis.txt")), QUrl::fromLocalFile(Path("dsj2.txt"))}));
    QTRY_COMPARE(boxes_.size(), 2);
    answer_ = QMessageBox::NoButton;
    QCOMPARE(boxes_[0].text,
             QStringLiteral("2 個のファイルは Shift_JIS、EUC-JP または ISO-2022-JP（JIS）のテキストのようです。"
                            "それぞれの文字コードから変換しますか？"));
    QCOMPARE(boxes_[1].text, QStringLiteral("2 個のファイルを変換しました。"));
    for (const char* name : {"djis.utf8.txt", "dsj2.utf8.txt"}) {
      QFile out(Path(name));
      QVERIFY(out.open(QIODevice::ReadOnly));
      QCOMPARE(out.readAll(), QByteArray("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE8\xA1\xA8\xE7\xA4\xBA\r\n"));
    }

    // A folder: its files of the type shown, after one question naming how
    // many; or why nothing happens.
    Touch("dropped/d5.TXT", QByteArray("\xFF\xFE\x35\x00", 4));
    Touch("dropped/other.dat", QByteArray("\xFF\xFE\x36\x00", 4));
    QVERIFY(QDir(dir_.path()).mkpath("empty"));
    const struct {
      QString folder;
      QMessageBox::StandardButton answer;
      QStringList texts;
      bool converted;  // dropped/'s files, by now
    } folders[] = {
        {"dropped", QMessageBox::No,
         {"フォルダ「" + Path("dropped") + "」の 2 個のファイル（*.txt）を変換しますか？"}, false},
        {"dropped", QMessageBox::Yes,
         {"フォルダ「" + Path("dropped") + "」の 2 個のファイル（*.txt）を変換しますか？",
          "2 個のファイルを変換しました。"},
         true},
        {"empty", QMessageBox::Yes,
         {"フォルダ「" + Path("empty") + "」には、変換するファイル（*.txt）がありません。"}, true},
    };
    for (const auto& f : folders) {
      boxes_.clear();
      answer_ = f.answer;
      QVERIFY(Drop({QUrl::fromLocalFile(Path(f.folder))}));
      QTRY_COMPARE(boxes_.size(), f.texts.size());
      answer_ = QMessageBox::NoButton;
      for (int i = 0; i < f.texts.size(); ++i) QCOMPARE(boxes_[i].text, f.texts[i]);
      QCOMPARE(QFile::exists(Path("dropped/d4.utf8.txt")), f.converted);
      QCOMPARE(QFile::exists(Path("dropped/d5.utf8.TXT")), f.converted);
      QVERIFY(!QFile::exists(Path("dropped/other.utf8.dat")));
    }
    // Neither a file nor a folder: said, not a silent refusal.
    boxes_.clear();
    QVERIFY(Drop({QUrl::fromLocalFile(QStringLiteral("/dev/null"))}));
    QTRY_COMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].text,
             QStringLiteral("「/dev/null」はファイルでもフォルダでもないので、変換できません。"));
  }

  void listsAndBoxesAreNamedForScreenReaders() {
    const QList<QPair<QWidget*, QString>> named = {
        {W(FormMain->FileListBox), "変換元ファイル(F)"},
        {W(FormMain->DirectoryListBox), "ディレクトリ(D)"},
        {W(FormMain->FilterComboBox), "ファイルの種類(T)"},
        {W(FormMain->DriveComboBox), "ドライブ(D)"},
        {W(FormMain->EditSrcFileName), "変換元のファイル名(Source)"}};
    // A screen reader has only the accessible name to go by. It is the text of the label beside
    // the control, with the access key in brackets.
    for (const auto& [widget, name] : named) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
      QVERIFY(a);
      QCOMPARE(a->text(QAccessible::Name), name);
    }
    // The combo boxes say their current item, and have their items.
    for (QComboBox* box : {Combo(FormMain->FilterComboBox), Combo(FormMain->DriveComboBox)}) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
      QCOMPARE(a->text(QAccessible::Value), box->currentText());
      QVERIFY(!box->currentText().isEmpty());
      // The first child of a combo box has to be its list, and the box must give that same child
      // index 0 when asked. The items are then read through the accessible tree, not from the
      // widget, since that is the way a screen reader gets to them.
      QAccessibleInterface* list = a->child(0);
      QVERIFY(list);
      QCOMPARE(a->indexOfChild(list), 0);
      QStringList items;
      for (int i = 0; i < list->childCount(); ++i) items << list->child(i)->text(QAccessible::Name);
      QVERIFY2(items.contains(box->currentText()), qPrintable(items.join(QLatin1Char('|'))));
    }
    // Windows are frames and dialogs, and the progress bar is named after
    // its file.
    QCOMPARE(QAccessible::queryAccessibleInterface(Win(FormMain))->role(), QAccessible::Window);
    QCOMPARE(QAccessible::queryAccessibleInterface(Win(FormAbout))->role(), QAccessible::Dialog);
    // Setting a name is enough for this; no conversion has to run and the window need not be
    // shown.
    FormMain->FormProgress()->SetFileName("/tmp/memo.txt");
    QCOMPARE(QAccessible::queryAccessibleInterface(W(FormMain->FormProgress()->ProgressBar1))
                 ->text(QAccessible::Name),
             QStringLiteral("/tmp/memo.txt"));
  }

  // Windows' UTF-16 exports hold characters beyond U+FFFF; the window says
  // when it split one, and the menu item, kept across runs, joins them.
  void utf16ItemIsRememberedAndUsed() {
    QSettings settings(QStringLiteral("sorane"), QStringLiteral("sorane"));
    const QList<QAction*> items = QtMenu(FormMain->File1)->actions();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0]->text(), QStringLiteral("UTF-16 として変換(&U)"));
    QVERIFY(items[0]->isCheckable());
    QCOMPARE(items[1], QtAction(FormMain->MenuExit));
    QVERIFY(!FormMain->MenuUtf16->Checked());

    Touch("emoji.txt", QByteArray("\xFF\xFE\x78\x00\x3D\xD8\x00\xDE\x0D\x00\x0A\x00", 12));
    const struct {
      bool utf16;
      QString message;
      QByteArray out;
      QString caption;
    } cases[] = {
        {false,
         "\n絵文字など 1 個の文字を、ほかのプログラムでは読めない形で書きました。"
         "「コマンド」メニューの「UTF-16 として変換」を選んで変換すると、正しく書けます。",
         QByteArray("\x78\xED\xA0\xBD\xED\xB8\x80\x0D\x0A"), "Unicode(UCS-2) → ソラネ"},
        // The mode is seen while it is on, and named in the message.
        {true, "\nUTF-16 として変換しました。", QByteArray("\x78\xF0\x9F\x98\x80\x0D\x0A"),
         "Unicode(UTF-16) → ソラネ"},
    };
    for (const auto& c : cases) {
      if (FormMain->MenuUtf16->Checked() != c.utf16) FormMain->MenuUtf16->Click();
      QCOMPARE(settings.value(QStringLiteral("convert/utf16"), false).toBool(), c.utf16);
      QCOMPARE(Win(FormMain)->windowTitle(), c.caption);
      boxes_.clear();
      QFile::remove(Path("emoji.utf8.txt"));
      Convert(Path("emoji.txt"), Path("emoji.utf8.txt"));
      QCOMPARE(boxes_.size(), 1);
      QCOMPARE(boxes_[0].text,
               QStringLiteral("できました。\n変換後ファイル：") + Path("emoji.utf8.txt") + c.message);
      QFile out(Path("emoji.utf8.txt"));
      QVERIFY(out.open(QIODevice::ReadOnly));
      QCOMPARE(out.readAll(), c.out);
    }
    FormMain->MenuUtf16->Click();
    QVERIFY(!settings.value(QStringLiteral("convert/utf16")).toBool());

    // A Shift_JIS CSV is named, and never converted as UCS-2: on いいえ
    // nothing is written.
    Touch("sjis.csv", QByteArray("\x8E\x81\x96\xBC\x2C\x8F\x5A\x8F\x8A\x2C\x93\x64\x98\x62"
                                 "\x94\xD4\x8D\x86\x0D\x0A"));
    boxes_.clear();
    answer_ = QMessageBox::No;
    Convert(Path("sjis.csv"), Path("sjis.utf8.csv"));
    answer_ = QMessageBox::NoButton;
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].text, QStringLiteral("このファイルは Shift_JIS のテキストのようです。"
                                            "Shift_JIS から変換しますか？\n変換元ファイル：") +
                                 Path("sjis.csv"));
    QVERIFY(!QFile::exists(Path("sjis.utf8.csv")));
  }

  // Space on 変換！ converts; once the message is closed, the keyboard is
  // still on the button, ready for the next Tab.
  void focusStaysWhereTheUserLeftIt() {
    Win(FormMain)->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Win(FormMain)));
    SelectFile("memo.txt");
    W(FormMain->ButtonConvert)->setFocus();
    QCOMPARE(QApplication::focusWidget(), W(FormMain->ButtonConvert));
    boxes_.clear();
    QTest::keyClick(W(FormMain->ButtonConvert), Qt::Key_Space);
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(QApplication::focusWidget(), W(FormMain->ButtonConvert));
    QCOMPARE(List(FormMain->FileListBox)->currentItem()->text(), QStringLiteral("memo.txt"));
    // So after a question answered はい: a destination that exists, and
    // big-endian text.
    Touch("again.txt", QByteArray("\xFF\xFE\x52\x00", 4));
    Touch("again.utf8.txt", "R");
    Touch("big.txt", QByteArray("\0B\0i\0g", 6));
    // Fills the list at once, so that the new files can be picked without waiting for the change
    // to be noticed.
    FormMain->FileListBox->Refresh();
    for (const char* name : {"again.txt", "big.txt"}) {
      SelectFile(name);
      W(FormMain->ButtonConvert)->setFocus();
      boxes_.clear();
      answer_ = QMessageBox::Yes;
      QTest::keyClick(W(FormMain->ButtonConvert), Qt::Key_Space);
      answer_ = QMessageBox::NoButton;
      QCOMPARE(boxes_.size(), 2);
      QCOMPARE(LastOutcome(), QStringLiteral("できました。"));
      QCOMPARE(QApplication::focusWidget(), W(FormMain->ButtonConvert));
      QCOMPARE(List(FormMain->FileListBox)->currentItem()->text(), QString::fromUtf8(name));
    }
  }

  // A typed source proposes its destination as picking does, until the
  // user names the destination; picking starts over.
  void destinationFollowsTheTypedSource() {
    // The test goes through one history: a picked name, typed names, an emptied source, a
    // destination of the user's own and a new pick. Each step starts from the fields as the one
    // before left them, so the steps cannot be reordered.
    SelectFile("memo.txt");
    QtWidget<QLineEdit>(FormMain->EditSrcFileName)->clear();
    QTest::keyClicks(W(FormMain->EditSrcFileName), "other.txt");
    QCOMPARE(Text(FormMain->EditDestFileName), QStringLiteral("other.utf8.txt"));
    QTest::keyClick(W(FormMain->EditSrcFileName), Qt::Key_Backspace);
    QTest::keyClick(W(FormMain->EditSrcFileName), Qt::Key_Backspace);
    QTest::keyClick(W(FormMain->EditSrcFileName), Qt::Key_Backspace);
    QTest::keyClick(W(FormMain->EditSrcFileName), Qt::Key_Backspace);
    // Four backspaces took ".txt" away, and the proposal followed each of them: a name without an
    // extension gets ".utf8" at its end.
    QCOMPARE(Text(FormMain->EditDestFileName), QStringLiteral("other.utf8"));
    QtWidget<QLineEdit>(FormMain->EditSrcFileName)->clear();
    // A letter is typed and removed again, so that the source becomes empty through the keyboard,
    // as it would for a user.
    QTest::keyClick(W(FormMain->EditSrcFileName), Qt::Key_A);
    QTest::keyClick(W(FormMain->EditSrcFileName), Qt::Key_Backspace);
    QCOMPARE(Text(FormMain->EditDestFileName), QStringLiteral(".utf8."));  // nothing to name
    // The user's own destination stays, whatever the source becomes.
    QTest::keyClicks(W(FormMain->EditDestFileName), "mine");
    QTest::keyClicks(W(FormMain->EditSrcFileName), "third.txt");
    QCOMPARE(Text(FormMain->EditDestFileName), QStringLiteral(".utf8.mine"));
    // A new pick drops the user's destination and lets the proposal follow again. The X typed next
    // lands at the end of the source, so the extension becomes TXTX and the destination changes
    // with it.
    SelectFile("MEMO2.TXT");
    QCOMPARE(Text(FormMain->EditDestFileName), Path("MEMO2.utf8.TXT"));
    QTest::keyClicks(W(FormMain->EditSrcFileName), "X");
    QCOMPARE(Text(FormMain->EditDestFileName), Path("MEMO2.utf8.TXTX"));
  }

  // An existing destination is replaced only after a question, いいえ the
  // default; a drop asks once for all of them.
  void existingDestinationsAreReplacedOnlyWhenTheUserSaysSo() {
    Touch("r.txt", QByteArray("\xFF\xFE\x52\x00", 4));
    Touch("r.utf8.txt", "edited by hand");
    for (const auto answer : {QMessageBox::NoButton, QMessageBox::No, QMessageBox::Yes}) {
      boxes_.clear();
      answer_ = answer;
      Convert(Path("r.txt"), Path("r.utf8.txt"));
      answer_ = QMessageBox::NoButton;
      QCOMPARE(boxes_[0].text, QStringLiteral("変換後ファイルはすでにあります。上書きしますか？\n変換後ファイル：") +
                                   Path("r.utf8.txt"));
      QCOMPARE(boxes_[0].default_button, QStringLiteral("いいえ(&N)"));
      QFile out(Path("r.utf8.txt"));
      QVERIFY(out.open(QIODevice::ReadOnly));
      QCOMPARE(out.readAll(), answer == QMessageBox::Yes ? QByteArray("R") : QByteArray("edited by hand"));
      QCOMPARE(boxes_.size(), answer == QMessageBox::Yes ? 2 : 1);
    }
    // Two of three dropped files have destinations already.
    Touch("e1.txt", QByteArray("\xFF\xFE\x31\x00", 4));
    Touch("e2.txt", QByteArray("\xFF\xFE\x32\x00", 4));
    Touch("e3.txt", QByteArray("\xFF\xFE\x33\x00", 4));
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
      Touch("e1.utf8.txt", "edited by hand");
      Touch("e2.utf8.txt", "edited by hand");
      QFile::remove(Path("e3.utf8.txt"));
      boxes_.clear();
      answer_ = answer;
      QVERIFY(Drop({QUrl::fromLocalFile(Path("e1.txt")), QUrl::fromLocalFile(Path("e2.txt")),
                    QUrl::fromLocalFile(Path("e3.txt"))}));
      QTRY_COMPARE(boxes_.size(), 2);
      answer_ = QMessageBox::NoButton;
      QCOMPARE(boxes_[0].text, QStringLiteral("変換後ファイルが 2 個すでにあります。上書きしますか？"));
      QCOMPARE(boxes_[0].default_button, QStringLiteral("いいえ(&N)"));
      const bool replaced = answer == QMessageBox::Yes;
      for (const auto& [name, converted] : {std::pair{"e1.utf8.txt", "1"}, {"e2.utf8.txt", "2"},
                                            {"e3.utf8.txt", "3"}}) {
        QFile out(Path(name));
        QVERIFY(out.open(QIODevice::ReadOnly));
        const bool kept = !replaced && QByteArray(name) != "e3.utf8.txt";
        QCOMPARE(out.readAll(), kept ? QByteArray("edited by hand") : QByteArray(converted));
      }
      QCOMPARE(LastOutcome(), replaced ? QStringLiteral("3 個のファイルを変換しました。")
                                       : QStringLiteral("1 個のファイルを変換しました。"));
      for (const char* name : {"e1.txt", "e2.txt"})
        QCOMPARE(LastMessage().contains(name + QStringLiteral(": 変換後ファイルがすでにあるので、変換しませんでした。")),
                 !replaced);
    }
  }

  // A batch's result says what happened to how many: the conversion's own
  // outputs (x.utf8.txt beside x.txt, or alone) are neither counted nor
  // errors, and however many files failed, the box stays within the screen,
  // a line for each kind of outcome and the first of the files.
  void batchesAreSummedUpWithinTheScreen() {
    const QByteArray ucs2("\xFF\xFE\x50\x00", 4), utf8("already UTF-8\n");
    const QString utf8_says = QStringLiteral("変換元ファイルは UCS-2 ではなく、UTF-8（または ASCII）のテキストのようです。");
    const auto names = [](const char* format, int n) {
      QStringList list;
      for (int i = 0; i < n; ++i) list << QString::asprintf(format, i);
      return list;
    };
    QStringList many_lines;
    for (int i = 0; i < 8; ++i) many_lines << QString::asprintf("u%02d.txt: ", i) + utf8_says;
    const struct {
      QString folder;
      QStringList ucs2, utf8;  // the folder's files
      QString question, result;
    } cases[] = {
        {"pairs", names("p%02d.txt", 20), names("p%02d.utf8.txt", 20),
         "の 20 個のファイル（*.txt）を変換しますか？",
         "20 個のファイルを変換しました。（20 個は変換済みのため、そのままにしました。）"},
        // An earlier output whose source is gone is left alone all the same.
        {"lone", {"m.txt"}, {"l.utf8.txt", "README.utf8.txt"}, "の 3 個のファイル（*.txt）を変換しますか？",
         "1 個のファイルを変換しました。（2 個は変換済みのため、そのままにしました。）"},
        {"none", {}, {"a.txt", "b.txt"}, "の 2 個のファイル（*.txt）を変換しますか？",
         "変換したファイルはありません。\n\na.txt: " + utf8_says + "\nb.txt: " + utf8_says},
        {"many", {}, names("u%02d.txt", 60), "の 60 個のファイル（*.txt）を変換しますか？",
         "変換したファイルはありません。\n\n60 個のファイル：" + utf8_says + "\n\n" +
             many_lines.join(QLatin1Char('\n')) + "\nほか 52 個は省略しました。"},
    };
    for (const auto& c : cases) {
      QVERIFY(QDir(dir_.path()).mkpath(c.folder));
      for (const QString& name : c.ucs2) Touch(c.folder + "/" + name, ucs2);
      for (const QString& name : c.utf8) Touch(c.folder + "/" + name, utf8);
      // Each box as shown, measured against the screen.
      QList<QRect> shown;
      SetMessageBoxHook([&](QMessageBox& box) {
        box.show();
        QCoreApplication::processEvents();
        shown << box.frameGeometry();
        QVERIFY2(box.screen()->availableGeometry().contains(box.frameGeometry()),
                 qPrintable(QStringLiteral("%1×%2").arg(box.width()).arg(box.height())));
        box.hide();
        Record(box);
      });
      boxes_.clear();
      answer_ = QMessageBox::Yes;
      QVERIFY(Drop({QUrl::fromLocalFile(Path(c.folder))}));
      QTRY_VERIFY(!boxes_.isEmpty() && boxes_.back().buttons == 1);
      answer_ = QMessageBox::NoButton;
      SetMessageBoxHook([this](QMessageBox& box) { Record(box); });
      QCOMPARE(boxes_.front().text, "フォルダ「" + Path(c.folder) + "」" + c.question);
      QCOMPARE(boxes_.back().text, c.result);
      for (const QString& name : c.ucs2) {
        QFile out(Path(c.folder + "/" + Q(sorane::MakeDestFileName(S(name)))));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray("P"));
      }
      for (const QString& name : c.utf8)  // never converted again
        QVERIFY(!QFile::exists(Path(c.folder + "/" + Q(sorane::MakeDestFileName(S(name))))));
    }
    // A failure's reason stays inside its sentence, which ends with 。.
    QVERIFY(QDir(dir_.path()).mkpath("reason/x.utf8.txt"));
    Touch("reason/x.txt", ucs2);
    Touch("reason/y.txt", ucs2);
    boxes_.clear();
    answer_ = QMessageBox::Yes;
    QVERIFY(Drop({QUrl::fromLocalFile(Path("reason"))}));
    QTRY_VERIFY(!boxes_.isEmpty() && boxes_.back().buttons == 1);
    answer_ = QMessageBox::NoButton;
    QCOMPARE(boxes_.back().text, "1 個のファイルを変換しました。\n\nx.txt: 変換後ファイルをつくれません（" +
                                     Q(ReasonText(EISDIR)) + "）。");
    // Dropped together, a file and its output are one conversion.
    Touch("pairs/q.txt", ucs2);
    Touch("pairs/q.utf8.txt", utf8);
    boxes_.clear();
    answer_ = QMessageBox::Yes;
    QVERIFY(Drop({QUrl::fromLocalFile(Path("pairs/q.txt")), QUrl::fromLocalFile(Path("pairs/q.utf8.txt"))}));
    QTRY_VERIFY(!boxes_.isEmpty() && boxes_.back().buttons == 1);
    answer_ = QMessageBox::NoButton;
    QCOMPARE(boxes_.back().text, QStringLiteral("1 個のファイルを変換しました。（1 個は変換済みのため、そのままにしました。）"));
  }

  // Names in a drop's summary are cut at "/" only: 表 and 予 end in 0x5C in
  // Shift_JIS, which is no separator here.
  void namesWithBackslashBytesAreWhole() {
    // A backslash is an ordinary character in a file name here, so only the last "/" ends the
    // directory part.
    QCOMPARE(QString::fromStdString(BaseNameOf("/a/b\\c.txt")), QStringLiteral("b\\c.txt"));
    const std::string dir = dir_.path().toStdString();
    const std::string table = dir + "/\x95\x5C.txt";  // 表.txt in Shift_JIS: not UCS-2 inside
    const std::string plan = dir + "/\x97\x5C.txt";   // 予.txt
    for (const std::string& name : {table, plan}) {
      std::ofstream(name, std::ios::binary) << "Plain ASCII text, dropped with the others.\n";
    }
    boxes_.clear();
    answer_ = QMessageBox::Yes;  // d1.utf8.txt is there from before
    // d1.txt is dropped along so that something is converted; the other two hold plain ASCII and
    // end up as lines of the summary, where their names can be checked. Those names are not UTF-8,
    // so their addresses are built from percent-encoded bytes, with "/" left as it is.
    QVERIFY(Drop({QUrl::fromLocalFile(Path("d1.txt")),
                  QUrl(QStringLiteral("file://") +
                       QString::fromLatin1(QByteArray::fromStdString(table).toPercentEncoding("/"))),
                  QUrl(QStringLiteral("file://") +
                       QString::fromLatin1(QByteArray::fromStdString(plan).toPercentEncoding("/")))}));
    // Questions may come first, so the test waits for a box that says files were converted instead
    // of for a number of boxes.
    QTRY_VERIFY(!boxes_.isEmpty() && boxes_.back().text.contains(QStringLiteral("変換しました")));
    answer_ = QMessageBox::NoButton;
    const QString summary = boxes_.back().text;
    QVERIFY2(summary.contains(QStringLiteral("\n表.txt（Shift_JIS 推定）: ")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("\n予.txt（Shift_JIS 推定）: ")), qPrintable(summary));
    // A name cut at the byte 5C would leave just ".txt" in front of the colon.
    QVERIFY2(!summary.contains(QStringLiteral("\n.txt: ")), qPrintable(summary));
    QCOMPARE(boxes_.back().icon, QMessageBox::Warning);
    unlink(table.c_str());
    unlink(plan.c_str());
  }

  // The lists follow the directory: files and subdirectories that other
  // programs make or remove show at once, the selection and fields kept.
  void listsFollowTheDirectory() {
    SelectFile("memo.txt");
    const QString source = Text(FormMain->EditSrcFileName);
    Touch("appeared.txt");
    // Changes made outside the window reach it through the event loop, so the lists have to be
    // waited for.
    QTRY_VERIFY(FileItems().contains(QStringLiteral("appeared.txt")));
    QCOMPARE(List(FormMain->FileListBox)->currentItem()->text(), QStringLiteral("memo.txt"));
    QCOMPARE(Text(FormMain->EditSrcFileName), source);
    QVERIFY(QFile::remove(Path("appeared.txt")));
    QTRY_VERIFY(!FileItems().contains(QStringLiteral("appeared.txt")));
    QVERIFY(QDir(dir_.path()).mkdir("made"));
    QTRY_VERIFY(!List(FormMain->DirectoryListBox)->findItems(QStringLiteral("made"), Qt::MatchExactly).isEmpty());
    QVERIFY(QDir(dir_.path()).rmdir("made"));
    QTRY_VERIFY(List(FormMain->DirectoryListBox)->findItems(QStringLiteral("made"), Qt::MatchExactly).isEmpty());
    QCOMPARE(List(FormMain->FileListBox)->currentItem()->text(), QStringLiteral("memo.txt"));

    // While the window is busy the lists leave the directory alone; what
    // changed meanwhile shows once it takes input again, and later changes
    // are still followed.
    FormMain->SetBusy(true);
    Touch("while-busy.txt");
    QVERIFY(QDir(dir_.path()).mkdir("made-while-busy"));
    // That something does not happen can only be shown by giving it time: events are processed for
    // these 300 ms, and the file must still be missing from the list.
    QTest::qWait(300);
    QVERIFY(!FileItems().contains(QStringLiteral("while-busy.txt")));
    FormMain->SetBusy(false);
    QTRY_VERIFY(FileItems().contains(QStringLiteral("while-busy.txt")));
    QTRY_VERIFY(!List(FormMain->DirectoryListBox)
                     ->findItems(QStringLiteral("made-while-busy"), Qt::MatchExactly)
                     .isEmpty());
    // Pausing must not have ended the watching, so one more change is made after the window is
    // free again.
    Touch("after-busy.txt");
    QTRY_VERIFY(FileItems().contains(QStringLiteral("after-busy.txt")));
    QCOMPARE(List(FormMain->FileListBox)->currentItem()->text(), QStringLiteral("memo.txt"));
    QVERIFY(QFile::remove(Path("while-busy.txt")) && QFile::remove(Path("after-busy.txt")));
    QVERIFY(QDir(dir_.path()).rmdir("made-while-busy"));
    // Waits for the removal to be seen, so that the next test starts with a settled list.
    QTRY_VERIFY(!FileItems().contains(QStringLiteral("after-busy.txt")));
  }

  // sorane FILE...: one file is picked in its own directory, several are
  // converted as a drop.
  void filesFromTheCommandLine() {
    QVERIFY(QDir(dir_.path()).mkpath("cmd"));
    Touch("cmd/one.txt", QByteArray("\xFF\xFE\x31\x00", 4));
    Touch("cmd/two.txt", QByteArray("\xFF\xFE\x32\x00", 4));
    // The file is opened some time after the call has returned, so the test waits for the
    // directory and can then check the rest at once.
    FormMain->OpenFiles({S(Path("cmd/one.txt"))});
    QTRY_COMPARE(Q(FormMain->DirectoryListBox->Directory()), Path("cmd"));
    QCOMPARE(List(FormMain->FileListBox)->currentItem()->text(), QStringLiteral("one.txt"));
    QCOMPARE(Text(FormMain->EditSrcFileName), Path("cmd/one.txt"));
    QCOMPARE(Text(FormMain->EditDestFileName), Path("cmd/one.utf8.txt"));
    boxes_.clear();
    FormMain->OpenFiles({S(Path("cmd/one.txt")), S(Path("cmd/two.txt"))});
    QTRY_COMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].text, QStringLiteral("2 個のファイルを変換しました。"));
    QVERIFY(QFile::exists(Path("cmd/one.utf8.txt")));
    QVERIFY(QFile::exists(Path("cmd/two.utf8.txt")));
    FormMain->DirectoryListBox->SetDirectory(S(dir_.path()));
  }

  // The next run opens where this one was left: directory, file type and
  // the window's place, kept with the UTF-16 choice.
  void remembersWhereTheUserWas() {
    FormMain->DirectoryListBox->SetDirectory(S(Path("sub")));
    Combo(FormMain->FilterComboBox)->setCurrentIndex(1);
    QVERIFY(FormMain->MoveTo(40, 30));
    // Closing stores the place, and the window object lives on hidden, which lets it be shown
    // again at the end of this test.
    FormMain->Close();
    QSettings settings(QStringLiteral("sorane"), QStringLiteral("sorane"));
    // Stored as bytes and not as text, the form that can hold a directory name in any encoding.
    QCOMPARE(settings.value(QStringLiteral("browse/directory")).toByteArray(), Path("sub").toUtf8());
    {
      // A second main window stands in for the next run of the program. The block ends its life
      // before the settings are changed for the case that follows.
      TFormMain next;
      next.OpenFiles({});
      next.Show();
      QTRY_COMPARE(Q(next.DirectoryListBox->Directory()), Path("sub"));
      QCOMPARE(next.FilterComboBox->ItemIndex(), 1);
      QCOMPARE(next.FrameBounds().left, 40);
      QCOMPARE(next.FrameBounds().top, 30);
    }
    // A directory gone since: the current one, and no error box.
    settings.setValue(QStringLiteral("browse/directory"), Path("gone-since").toUtf8());
    // Writes the changed value out before the new window reads the settings through an object of
    // its own.
    settings.sync();
    boxes_.clear();
    {
      TFormMain next;
      next.OpenFiles({});
      QCoreApplication::sendPostedEvents();  // what it put off till the window is up
      QCOMPARE(Q(next.DirectoryListBox->Directory()), Q(CurrentDirectory()));
    }
    QVERIFY(boxes_.isEmpty());
    // The tests that follow need the main window visible, with text files shown and in the
    // temporary directory, so what this one changed is put back here.
    FormMain->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Win(FormMain)));
    Combo(FormMain->FilterComboBox)->setCurrentIndex(0);
    FormMain->DirectoryListBox->SetDirectory(S(dir_.path()));
  }

  void qtsOwnTextsAreJapanese() {
    // With no translation loaded, translate gives the English text back. That is how a system
    // without Qt's Japanese texts is told from one where they are wrong.
    const QString undo = QCoreApplication::translate("QLineEdit", "&Undo");
    if (undo == QLatin1String("&Undo")) QSKIP("Qt's Japanese translation is not installed");
    QVERIFY2(undo.contains(QStringLiteral("元に戻す")), qPrintable(undo));
  }

  // QtTest calls this after the last test, though exitMenuEndsTheRun is declared below it. The
  // names are removed by their bytes, the files and then the directory. A name that a failed test
  // never created simply gives an error that is ignored.
  void cleanupTestCase() {
    // QTemporaryDir would not find names that are not UTF-8.
    const std::string dir = dir_.path().toStdString();
    unlink((dir + "/\x83\x81\x83\x82.txt").c_str());
    unlink((dir + "/\x83\x81\x83\x82.utf8.txt").c_str());
    rmdir((dir + "/\x95\xB6\x8F\x91").c_str());
  }

  void exitMenuEndsTheRun() {
    // Queued beforehand because Run does not return while the window is open; the click then comes
    // from inside its loop.
    QTimer::singleShot(0, [] { FormMain->MenuExit->Click(); });
    Application->Run();  // returns only once the main window has closed
    QVERIFY(!FormMain->Visible());
  }
};

int main(int argc, char* argv[]) {
  QStandardPaths::setTestModeEnabled(true);  // settings of our own, not the user's
  // Comes before the test object, so it is destroyed after it. The lines below reach it through
  // Application.
  TApplication app(argc, argv);
  Application->Initialize();
  Application->Title = "ソラネ";
  UiTest test;
  // The result is the number of failed tests, so the program exits with zero only when none
  // failed.
  return QTest::qExec(&test, argc, argv);
}

#include "ui_test.moc"
