// The windows as a user meets them, on Qt's offscreen platform.
#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "about.h"
#include "main.h"

namespace {

struct ShownBox {
  QString caption, text;
  QMessageBox::Icon icon;
  int buttons;
};

// Receives the addresses that the desktop would open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

}  // namespace

class UiTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QList<ShownBox> boxes_;

  QString Path(const QString& name) const { return dir_.filePath(name); }
  void Touch(const QString& name, const QByteArray& bytes = "A\0") {
    QFile f(Path(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QStringList FileItems() const {
    QStringList names;
    for (int i = 0; i < FormMain->FileListBox->count(); ++i)
      names << FormMain->FileListBox->item(i)->text();
    return names;
  }
  void SelectFile(const QString& name) {
    const auto found = FormMain->FileListBox->findItems(name, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    FormMain->FileListBox->setCurrentItem(found.front());
  }
  void ExpectReset() {
    QCOMPARE(FormMain->EditSrcFileName->Text(), QString());
    QCOMPARE(FormMain->EditDestFileName->Text(), QStringLiteral(".utf8."));
  }
  void Convert(const QString& src, const QString& dst) {
    FormMain->EditSrcFileName->SetText(src);
    FormMain->EditDestFileName->SetText(dst);
    QTest::mouseClick(FormMain->ButtonConvert, Qt::LeftButton);
  }
  QString LastMessage() const { return boxes_.isEmpty() ? QString() : boxes_.back().text; }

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
    SetMessageBoxHook([this](QMessageBox& box) {
      boxes_.push_back({box.windowTitle(), box.text(), box.icon(),
                        static_cast<int>(box.buttons().size())});
    });
    Application->CreateForm(FormMain);
    Application->CreateForm(FormAbout);
    FormMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(FormMain));
  }

  void startsWithNothingPicked() {
    ExpectReset();
    QVERIFY(!FormAbout->isVisible());
    // Text files only, matched without regard to case; no directories,
    // hidden files or other types; sorted.
    QCOMPARE(FileItems(), (QStringList{"memo.txt", "MEMO2.TXT"}));
    QCOMPARE(FormMain->FileListBox->currentRow(), -1);
    QCOMPARE(FormMain->FilterComboBox->count(), 2);
    QCOMPARE(FormMain->FilterComboBox->currentText(), QStringLiteral("テキストファイル (*.txt)"));
    QCOMPARE(FormMain->DirectoryListBox->Directory(), QDir(dir_.path()).absolutePath());
    // Converting now reports the missing source.
    QTest::mouseClick(FormMain->ButtonConvert, Qt::LeftButton);
    QCOMPARE(LastMessage(), QStringLiteral("変換元ファイルを開けません。"));
  }

  void pickingAFileFillsBothFields() {
    FormMain->FileListBox->setFocus();
    QTest::keyClick(FormMain->FileListBox, Qt::Key_Down);  // the first arrow picks the first file
    QCOMPARE(FormMain->EditSrcFileName->Text(), Path("memo.txt"));
    QCOMPARE(FormMain->EditDestFileName->Text(), Path("memo.utf8.txt"));
    QTest::keyClick(FormMain->FileListBox, Qt::Key_Down);
    QCOMPARE(FormMain->EditSrcFileName->Text(), Path("MEMO2.TXT"));
    QCOMPARE(FormMain->EditDestFileName->Text(), Path("MEMO2.utf8.TXT"));
  }

  void changingTypeDirectoryOrDriveResetsTheFields() {
    SelectFile("memo.txt");
    FormMain->FilterComboBox->setCurrentIndex(1);
    ExpectReset();
    QCOMPARE(FileItems(), (QStringList{"memo.txt", "MEMO2.TXT", "other.dat", "README"}));
    SelectFile("README");
    QCOMPARE(FormMain->EditDestFileName->Text(), Path("README.utf8"));

    FormMain->DirectoryListBox->SetDirectory(Path("sub"));
    ExpectReset();
    QCOMPARE(QDir::currentPath(), Path("sub"));
    FormMain->DirectoryListBox->SetDirectory(dir_.path());
    SelectFile("memo.txt");
    // Choosing the drive we are on keeps the directory but refills the list.
    emit FormMain->DriveComboBox->activated(FormMain->DriveComboBox->currentIndex());
    ExpectReset();
    QCOMPARE(FormMain->DirectoryListBox->Directory(), dir_.path());
    FormMain->FilterComboBox->setCurrentIndex(0);
  }

  void drivesAreTheFileSystemsAUserBrowses() {
    const QList<TDrive> drives = BrowsableDrives();
    QVERIFY(!drives.isEmpty());
    QCOMPARE(drives.front().root, QStringLiteral("/"));
    for (const TDrive& d : drives) {
      for (const char* hidden : {"/proc", "/sys", "/dev", "/run"})
        QVERIFY2(!d.root.startsWith(QLatin1String(hidden)), qPrintable(d.root));
    }
    const QList<TDrive> some = {{"/", ""}, {"/home", ""}, {"/media/usb", ""}};
    QCOMPARE(DriveOf("/home/a/memo", some), QStringLiteral("/home"));
    QCOMPARE(DriveOf("/home", some), QStringLiteral("/home"));
    QCOMPARE(DriveOf("/homework", some), QStringLiteral("/"));
    QCOMPARE(DriveOf("/media/usb/x", some), QStringLiteral("/media/usb"));
  }

  void directoryListOpensEntriesWithEnter() {
    auto* list = FormMain->DirectoryListBox;
    const auto found = list->findItems("sub", Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    list->setCurrentItem(found.front());
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->Directory(), Path("sub"));
    QCOMPARE(FormMain->FileListBox->count(), 0);
    list->setCurrentRow(list->row(list->findItems(QDir(dir_.path()).dirName(), Qt::MatchExactly).front()));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->Directory(), dir_.path());
  }

  void convertUsesTheFieldsAsTyped() {
    Touch("in.txt", QByteArray("\xFF\xFE\x42\x30\x0A\x00", 6));
    SelectFile("memo.txt");
    boxes_.clear();
    Convert("in.txt", "out.txt");  // relative to the directory shown
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].caption, QStringLiteral("ソラネ"));
    QCOMPARE(boxes_[0].text, QStringLiteral("できました。"));
    QCOMPARE(boxes_[0].icon, QMessageBox::NoIcon);
    QCOMPARE(boxes_[0].buttons, 1);
    QFile out(Path("out.txt"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), QByteArray("\xE3\x81\x82\n"));

    const struct {
      QString src, dst, message;
    } failures[] = {
        {"", "x.txt", "変換元ファイルを開けません。"},
        {"in.txt", "nowhere/x.txt", "変換後ファイルをつくれません。"},
        {"in.txt", Path("./in.txt"), "変換元と変換後が同じファイルです。"},
        {"in.txt", "/dev/full", "変換後ファイルに書き込めません。"},
    };
    for (const auto& f : failures) {
      boxes_.clear();
      Convert(f.src, f.dst);
      QCOMPARE(boxes_.size(), 1);
      QCOMPARE(boxes_[0].text, f.message);
    }
    QVERIFY(!QFile::exists(Path("x.txt")));
  }

  void errorBoxShowsExceptionsAndTheWindowStays() {
    QVERIFY(QDir(dir_.path()).mkdir("gone"));
    FormMain->DirectoryListBox->SetDirectory(dir_.path());
    QVERIFY(QDir(dir_.path()).rmdir("gone"));
    auto* list = FormMain->DirectoryListBox;
    list->setCurrentItem(list->findItems("gone", Qt::MatchExactly).front());
    boxes_.clear();
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].caption, QStringLiteral("ソラネ"));
    QCOMPARE(boxes_[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes_[0].buttons, 1);
    QCOMPARE(boxes_[0].text, QStringLiteral("ディレクトリ「%1」に移動できません.").arg(Path("gone")));
    QVERIFY(FormMain->isVisible());
    QCOMPARE(list->Directory(), dir_.path());

    // A full stop is added when the last character sorts after ".".
    QCOMPARE(ExceptionText("abc"), QStringLiteral("abc."));
    QCOMPARE(ExceptionText("abc."), QStringLiteral("abc."));
    QCOMPARE(ExceptionText("abc!"), QStringLiteral("abc!"));
    QCOMPARE(ExceptionText(""), QString());
    QCOMPARE(ExceptionText("できません。"), QStringLiteral("できません。."));
  }

  void layoutAndKeyboardOrder() {
    QCOMPARE(FormMain->windowTitle(), QStringLiteral("Unicode(UCS-2) → ソラネ"));
    QCOMPARE(FormMain->Client()->size(), QSize(496, 315));
    QCOMPARE(FormMain->minimumSize(), FormMain->maximumSize());
    QVERIFY(!(FormMain->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(FormMain->ButtonConvert->geometry(), QRect(352, 168, 125, 45));
    QCOMPARE(FormMain->EditDestFileName->geometry(), QRect(12, 280, 473, 21));
    QCOMPARE(FormMain->ButtonConvert->font().pixelSize(), 32);
    QCOMPARE(FormMain->ButtonConvert->font().family(), QStringLiteral("IPAPMincho"));

    const QList<QWidget*> expected = {
        FormMain->FileListBox,      FormMain->DirectoryListBox, FormMain->DriveComboBox,
        FormMain->FilterComboBox,   FormMain->EditDestFileName, FormMain->ButtonConvert,
        FormMain->EditSrcFileName,  FormMain->ButtonExit};
    QList<QWidget*> chain;
    QWidget* w = expected.front();
    do {
      if (expected.contains(w)) chain << w;
      w = w->nextInFocusChain();
    } while (w != expected.front());
    QCOMPARE(chain, expected);

    // A label's access key moves the focus to its control; the three labels
    // that share D take turns.
    FormMain->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FormMain));
    QTest::keyClick(FormMain, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), FormMain->EditSrcFileName);
    QTest::keyClick(FormMain, Qt::Key_F, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), FormMain->FileListBox);
    QSet<QWidget*> d_targets;
    for (int i = 0; i < 3; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
      d_targets << QApplication::focusWidget();
    }
    QCOMPARE(d_targets, (QSet<QWidget*>{FormMain->DirectoryListBox, FormMain->DriveComboBox,
                                        FormMain->EditDestFileName}));
  }

  void aboutWindowShowsItsStampAndClosesByEveryKey() {
    static const QRegularExpression stamp(
        "^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}  "
        "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$");
    QVERIFY2(stamp.match(FormAbout->LabelTime->text()).hasMatch(),
             qPrintable(FormAbout->LabelTime->text()));
    QCOMPARE(FormAbout->LabelTime->text(), BuildStamp());
    QCOMPARE(FormAbout->Client()->size(), QSize(336, 221));

    const QList<std::function<void()>> closers = {
        [] { QTest::keyClick(FormAbout, Qt::Key_Escape); },
        [] { QTest::keyClick(FormAbout->focusWidget(), Qt::Key_Return); },
        [] { QTest::mouseClick(FormAbout->OKButton, Qt::LeftButton); },
        [] { FormAbout->close(); },
    };
    const int results[] = {mrOk, mrOk, mrOk, mrCancel};
    for (int i = 0; i < closers.size(); ++i) {
      bool seen = false;
      QTimer::singleShot(0, [&] {
        seen = FormAbout->isVisible() && QApplication::activeModalWidget() == FormAbout &&
               FormAbout->focusWidget() == FormAbout->OKButton &&
               FormAbout->LabelTime->text() == BuildStamp();
        closers[i]();
      });
      FormMain->About1->Action()->trigger();  // runs the modal loop
      QVERIFY2(seen, qPrintable(QString::number(i)));
      QCOMPARE(FormAbout->ModalResult(), results[i]);
      QVERIFY(!FormAbout->isVisible());
      QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
  }

  void supportAddressOpensInTheBrowser() {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    bool stayed = false;
    QTimer::singleShot(0, [&] {
      QTest::mouseClick(FormAbout->LabelGotoURL, Qt::LeftButton);
      stayed = FormAbout->isVisible();
      FormAbout->OKButton->click();
    });
    FormAbout->ShowModal();
    QDesktopServices::unsetUrlHandler("https");
    QVERIFY(stayed);
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls[0].toString(), FormAbout->LabelGotoURL->text());
  }

  void exitMenuEndsTheRun() {
    QTimer::singleShot(0, [] { FormMain->MenuExit->Action()->trigger(); });
    Application->Run();  // returns only once the main window has closed
    QVERIFY(!FormMain->isVisible());
  }
};

int main(int argc, char* argv[]) {
  TApplication app(argc, argv);
  Application->Initialize();
  Application->Title = "ソラネ";
  UiTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ui_test.moc"
