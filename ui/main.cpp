// SPDX-License-Identifier: MIT
// The main window's handlers.
#include "main.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QApplication>
#include <QMimeData>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <new>
#include <thread>

#include "about.h"
#include "batch_check.h"
#include "dest_name.h"
#include "messages.h"
#include "progress.h"

#ifdef _WIN32
#include <QFileInfo>
#else
#include <sys/stat.h>
#endif

TFormMain* FormMain = nullptr;

namespace {

// How long a conversion may take before the progress window comes up, and
// how often the window follows it.
constexpr int kProgressDelayMs = 500;
constexpr int kProgressUpdateMs = 100;

// Where the UTF-16 choice is kept between runs.
const char* const kUtf16Setting = "convert/utf16";

const char* const kReplaceQuestion = "変換後ファイルはすでにあります。上書きしますか？";
const char* const kKeptExisting = "変換後ファイルがすでにあるので、変換しませんでした。";

QSettings Settings() { return QSettings(QStringLiteral("sorane"), QStringLiteral("sorane")); }

// Big-endian UCS-2 without a mark reads as nonsense in the default order.
const char* const kBigEndianQuestion =
    "このファイルは、バイトオーダーマークのないビッグエンディアンの UCS-2 のようです。"
    "ビッグエンディアンとして変換しますか？";

// What a finished conversion did that the user may not expect, one line
// each; empty when there is nothing to say.
QString Notes(const sorane::TextStats& stats) {
  QString notes;
  if (stats.split_pairs)
    notes += QStringLiteral(
                 "\nU+FFFF を超える文字 %1 個を、3 バイトずつ 2 つに分けて書きました。"
                 "1 文字にするには「コマンド」メニューの「UTF-16 として変換」を選んでください。")
                 .arg(stats.split_pairs);
  if (stats.replaced_halves)
    notes += QStringLiteral("\n対になっていないサロゲート %1 個を U+FFFD にしました。")
                 .arg(stats.replaced_halves);
  return notes;
}

QString Message(sorane::ConvertResult result) {
  const std::string_view message = MessageFor(result);
  return QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
}

bool IsRegularFile(const QString& path) {
#ifdef _WIN32
  return QFileInfo(path).isFile();
#else
  struct stat st;
  return stat(NativeName(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

// The dragged files, when every one is a local regular file; else none.
QStringList LocalFiles(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
#ifdef _WIN32
    const QString path = url.toLocalFile();
#else
    // The exact bytes of the name, which toLocalFile() would decode lossily.
    const QString path = FromNativeName(
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
#endif
    if (!IsRegularFile(path)) return {};
    paths << path;
  }
  return paths;
}

QString BaseName(const std::string& path) { return DisplayName(FromNativeName(BaseNameOf(path))); }

// What the destination field shows when there is no source to name one from.
const QString kNoDestination = QStringLiteral(".utf8.");

bool IsExistingFile(const std::string& name) { return sorane::IdentityOf(name).regular; }

// The outcome's message: its first line as ever, then the system's reason.
QString Outcome(const std::string& source, sorane::ConvertResult result, int error) {
  QString text = Message(result);
  // An empty source field is no system error.
  if (result != sorane::ConvertResult::Done && error != 0 && !source.empty())
    text += QLatin1Char('\n') + ReasonText(error);
  return text;
}

}  // namespace

TFormMain::TFormMain() : progress_(std::make_unique<TFormProgress>()) {
  CreateControls();
  MenuUtf16->SetChecked(Settings().value(QString::fromUtf8(kUtf16Setting), false).toBool());
  progress_->OnCancel = Handler(&TFormMain::ProgressCancel);
}

TFormMain::~TFormMain() = default;

void TFormMain::FileListBoxChange(TObject*) { PickSource(FileListBox->FileName()); }

void TFormMain::OpenFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  QStringList files;
  for (const QString& path : paths)
    files << (QDir::isAbsolutePath(path) ? path : CurrentDirectory() + QLatin1Char('/') + path);
  if (files.size() > 1) {
    // Converting runs its own loop: once the window is up.
    QTimer::singleShot(0, this, [this, files] { ConvertDropped(files); });
    return;
  }
  const std::string native = NativeName(files.front());
  const std::string base = BaseNameOf(native);
  const QString name = FromNativeName(base);
  try {
    DirectoryListBox->SetDirectory(FromNativeName(native.substr(0, native.size() - base.size())));
  } catch (const std::exception&) {
    // A directory we cannot enter: the fields still name the file.
  }
  FileListBox->Refill();
  for (int i = 0; i < FileListBox->count(); ++i)
    if (FileListBox->item(i)->text() == DisplayName(name)) {
      FileListBox->setCurrentRow(i);  // picks it, as a click does
      return;
    }
  PickSource(files.front());  // not of the type listed: the fields all the same
}

void TFormMain::PickSource(const QString& path) {
  EditSrcFileName->SetText(path);
  dest_edited_ = false;
  ProposeDestination();
}

void TFormMain::ProposeDestination() {
  const QString source = EditSrcFileName->Text();
  EditDestFileName->SetText(source.isEmpty()
                                ? kNoDestination
                                : FromNativeName(sorane::MakeDestFileName(NativeName(source))));
}

// A typed source gets its destination proposed as a picked one does, until
// the user names the destination.
void TFormMain::EditSrcFileNameChange(TObject*) {
  if (!dest_edited_) ProposeDestination();
}

void TFormMain::EditDestFileNameChange(TObject*) { dest_edited_ = true; }

sorane::ConvertOptions TFormMain::Options() const {
  sorane::ConvertOptions options;
  options.text.utf16 = MenuUtf16->Checked();
  return options;
}

void TFormMain::MenuUtf16Click(TObject*) {
  Settings().setValue(QString::fromUtf8(kUtf16Setting), MenuUtf16->Checked());
}

void TFormMain::ButtonConvertClick(TObject*) {
  // Where the focus goes back to, taken before any question takes it away.
  const QPointer<QWidget> had_focus = QApplication::focusWidget();
  std::vector<Job> jobs{
      {NativeName(EditSrcFileName->Text()), NativeName(EditDestFileName->Text()), std::nullopt}};
  // The placeholder is no name: never write a hidden ".utf8." file.
  if (!jobs[0].source.empty() && EditDestFileName->Text() == kNoDestination) {
    ShowMessage(Message(sorane::ConvertResult::DestCreateFailed), QMessageBox::Warning);
    return;
  }
  // Picking a UTF-8, Shift_JIS or binary file by mistake is common; it is
  // said, not turned into nonsense. Big-endian text converts in its order.
  switch (const sorane::TextGuess guess = sorane::GuessSourceText(jobs[0].source)) {
    case sorane::TextGuess::Ucs2: break;
    case sorane::TextGuess::Ucs2Big:
      if (!AskYesNo(QString::fromUtf8(kBigEndianQuestion))) return;
      jobs[0].order = sorane::ByteOrder::Big;
      break;
    default:
      ShowMessage(Message(sorane::NotUcs2Result(guess)), QMessageBox::Warning);
      return;
  }
  // A desktop program asks before replacing a file the user did not name.
  // (Not when it is the source itself: that is refused anyway.)
  const sorane::FileIdentity target = sorane::IdentityOf(jobs[0].destination);
  if (target.regular && target != sorane::IdentityOf(jobs[0].source) &&
      !AskYesNo(QString::fromUtf8(kReplaceQuestion)))
    return;
  RunJobs(jobs, false, had_focus);
  if (close_requested_) {
    Close();
    return;
  }
  const Job& job = jobs[0];
  const bool done = *job.result == sorane::ConvertResult::Done;
  ShowMessage(Outcome(job.source, *job.result, job.error) + (done ? Notes(job.stats) : QString()),
              done ? QMessageBox::Information : QMessageBox::Warning);
}

void TFormMain::ConvertDropped(const QStringList& paths) {
  std::vector<Job> jobs;
  std::size_t existing = 0;
  for (const QString& path : paths) {
    const std::string source = NativeName(path);
    jobs.push_back({source, sorane::MakeDestFileName(source), std::nullopt});
    jobs.back().kept = IsExistingFile(jobs.back().destination);  // until the user says replace
    existing += jobs.back().kept;
  }
  // One question for all the destinations that exist; いいえ keeps them and
  // converts the rest.
  if (existing > 0 &&
      AskYesNo(QStringLiteral("変換後ファイルが %1 個すでにあります。上書きしますか？").arg(existing)))
    for (Job& job : jobs) job.kept = false;
  // Settled before anything is written, as sorane-convert does; thousands
  // of files take a while, so under the progress window too.
  RunJobs(jobs, true);
  if (close_requested_) {
    Close();
    return;
  }
  int converted = 0;
  sorane::TextStats stats;
  QString failures;
  for (const Job& job : jobs) {
    if (job.kept) {
      failures += QStringLiteral("\n%1: %2").arg(BaseName(job.source), QString::fromUtf8(kKeptExisting));
    } else if (*job.result == sorane::ConvertResult::Done) {
      ++converted;
      stats.split_pairs += job.stats.split_pairs;
      stats.replaced_halves += job.stats.replaced_halves;
    } else {
      QString line = Message(*job.result);
      if (job.error != 0) line += QStringLiteral("（%1）").arg(ReasonText(job.error));
      failures += QStringLiteral("\n%1: %2").arg(BaseName(job.source), line);
    }
  }
  QString summary = QStringLiteral("%1 個のファイルを変換しました。").arg(converted) + Notes(stats);
  if (!failures.isEmpty()) summary += QStringLiteral("\n") + failures;
  ShowMessage(summary, failures.isEmpty() ? QMessageBox::Information : QMessageBox::Warning);
}

void TFormMain::RunJobs(std::vector<Job>& jobs, bool check_first, QWidget* focus) {
  close_requested_ = false;
  struct Shared {
    std::atomic<std::size_t> index{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::int64_t> total{-1};
    std::atomic<bool> cancel{false};
  } shared;
  // Disabling takes the focus away; it goes back where the user left it.
  const QPointer<QWidget> had_focus = focus ? focus : QApplication::focusWidget();
  // Busy: nothing to click or browse, but the window still paints.
  Client()->setEnabled(false);
  MainMenu1->Bar()->setEnabled(false);
  setAcceptDrops(false);
  cancel_ = &shared.cancel;

  const sorane::ConvertOptions options = Options();
  QEventLoop loop;
  // Nothing may leave this thread, or the program ends: memory running out
  // fails the job it hit, as any failure does, and the rest go on.
  sorane::ConvertSession session;  // buffers and directory, kept from one file to the next
  std::thread worker([&] {
    if (check_first) {
      try {
        std::vector<std::string> sources, targets;
        for (const Job& job : jobs) {
          sources.push_back(job.source);
          targets.push_back(job.destination);
        }
        // Each conversion looks at its source's start itself, as below.
        const auto checks = sorane::CheckBatch(sources, targets, {.enabled = true},
                                               [&shared] { return !shared.cancel; }, true);
        for (std::size_t i = 0; i < jobs.size(); ++i)
          if (checks[i] != sorane::ConvertResult::Done) jobs[i].result = checks[i];
      } catch (const std::bad_alloc&) {
        // Unchecked, none may be written: one might overwrite another's source.
        for (Job& job : jobs)
          if (!job.kept) job.result = sorane::ConvertResult::OutOfMemory;
      }
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      if (jobs[i].result || jobs[i].kept) continue;  // refused beforehand, or kept
      if (shared.cancel) {
        jobs[i].result = sorane::ConvertResult::Cancelled;
        continue;
      }
      shared.done = 0;
      shared.total = -1;
      shared.index = i;
      sorane::ConvertOptions job_options = options;
      job_options.text.order = jobs[i].order;
      job_options.session = &session;
      if (check_first) job_options.check = {.enabled = true};
      try {
        jobs[i].result = sorane::ConvertFile(
            {jobs[i].source}, {jobs[i].destination},
            [&shared](std::uint64_t done, std::optional<std::uint64_t> total) {
              shared.done = done;
              shared.total = total ? static_cast<std::int64_t>(*total) : -1;
              return !shared.cancel;
            },
            &jobs[i].error, job_options, &jobs[i].stats);
      } catch (const std::bad_alloc&) {  // the names' copies; ConvertFile says its own
        jobs[i].result = sorane::ConvertResult::OutOfMemory;
        jobs[i].error = 0;
      }
    }
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });

  std::size_t shown = jobs.size();  // the job the progress window names
  const auto follow = [&] {
    const std::int64_t total = shared.total;
    if (const std::size_t index = shared.index; index != shown) {
      shown = index;
      progress_->SetFileName(DisplayName(FromNativeName(jobs[shown].source)));
    }
    progress_->SetProgress(shared.done, total >= 0 ? std::optional<std::uint64_t>(total)
                                                   : std::nullopt);
  };
  QTimer show_later;
  show_later.setSingleShot(true);
  connect(&show_later, &QTimer::timeout, [&] {
    follow();
    // Kept above the main window by the window manager: the native window
    // is made, and told whose it is, before it is first shown; centred on
    // the main window, not the screen.
    progress_->winId();
    if (progress_->windowHandle() && windowHandle())
      progress_->windowHandle()->setTransientParent(windowHandle());
    progress_->move(frameGeometry().center() - progress_->rect().center());
    progress_->show();
    progress_->raise();
    progress_->activateWindow();
  });
  QTimer updates;
  connect(&updates, &QTimer::timeout, follow);
  show_later.start(kProgressDelayMs);
  updates.start(kProgressUpdateMs);
  loop.exec();
  worker.join();

  show_later.stop();
  updates.stop();
  progress_->hide();
  cancel_ = nullptr;
  setAcceptDrops(true);
  MainMenu1->Bar()->setEnabled(true);
  Client()->setEnabled(true);
  activateWindow();
  if (had_focus) had_focus->setFocus(Qt::OtherFocusReason);
  FileListBox->Refresh();  // the new file, at once
}

void TFormMain::ProgressCancel(TObject*) {
  if (cancel_) *cancel_ = true;
}

void TFormMain::keyPressEvent(QKeyEvent* event) {
  // Esc stops a conversion from the main window as from the progress window.
  if (cancel_ && event->key() == Qt::Key_Escape) {
    *cancel_ = true;
    return;
  }
  TForm::keyPressEvent(event);
}

void TFormMain::closeEvent(QCloseEvent* event) {
  if (cancel_) {
    // Stop first: the conversion keeps the old destination; then close.
    *cancel_ = true;
    close_requested_ = true;
    event->ignore();
    return;
  }
  TForm::closeEvent(event);
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
  if (!cancel_ && !LocalFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();  // the no-drop cursor
}

void TFormMain::dragMoveEvent(QDragMoveEvent* event) {
  if (!cancel_ && !LocalFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TFormMain::dropEvent(QDropEvent* event) {
  const QStringList paths = LocalFiles(event->mimeData());
  if (cancel_ || paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  if (paths.size() == 1) {
    PickSource(paths.front());
    return;
  }
  // Converting runs its own loop; let the drag finish first.
  QTimer::singleShot(0, this, [this, paths] { ConvertDropped(paths); });
}

void TFormMain::ButtonExitClick(TObject*) { Close(); }

void TFormMain::About1Click(TObject*) { FormAbout->ShowModal(); }
