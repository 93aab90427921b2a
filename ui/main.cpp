// SPDX-License-Identifier: MIT
// The main window's handlers.
#include "main.h"

#include <new>
#include <thread>

#include "about.h"
#include "batch_check.h"
#include "dest_name.h"
#include "event_loop.h"
#include "names.h"
#include "progress.h"
#include "settings.h"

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

// Big-endian UCS-2 without a mark reads as nonsense in the default order.
const char* const kBigEndianQuestion =
    "このファイルは、バイトオーダーマークのないビッグエンディアンの UCS-2 のようです。"
    "ビッグエンディアンとして変換しますか？";

// What a finished conversion did that the user may not expect, one line
// each; empty when there is nothing to say.
std::string Notes(const sorane::TextStats& stats) {
  std::string notes;
  if (stats.split_pairs)
    notes += "\nU+FFFF を超える文字 " + std::to_string(stats.split_pairs) +
             " 個を、3 バイトずつ 2 つに分けて書きました。"
             "1 文字にするには「コマンド」メニューの「UTF-16 として変換」を選んでください。";
  if (stats.replaced_halves)
    notes += "\n対になっていないサロゲート " + std::to_string(stats.replaced_halves) +
             " 個を U+FFFD にしました。";
  return notes;
}

std::string Message(sorane::ConvertResult result) { return std::string(sorane::MessageFor(result)); }

// Every dropped path a regular file: folders and devices are no source.
bool AllRegularFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    if (!IsRegularFile(path)) return false;
  return !paths.empty();
}

std::string BaseName(const std::string& path) { return DisplayName(BaseNameOf(path)); }

// What the destination field shows when there is no source to name one from.
const std::string kNoDestination = ".utf8.";

bool IsExistingFile(const std::string& name) { return sorane::IdentityOf(name).regular; }

// The outcome's message: its first line as ever, then the system's reason.
std::string Outcome(const std::string& source, sorane::ConvertResult result, int error) {
  std::string text = Message(result);
  // An empty source field is no system error.
  if (result != sorane::ConvertResult::Done && error != 0 && !source.empty())
    text += '\n' + ReasonText(error);
  return text;
}

}  // namespace

TFormMain::TFormMain() : progress_(std::make_unique<TFormProgress>()) {
  CreateControls();
  MenuUtf16->SetChecked(TSettings::ReadBool(kUtf16Setting, false));
  progress_->OnCancel = Handler(&TFormMain::ProgressCancel);
}

TFormMain::~TFormMain() = default;

void TFormMain::FileListBoxChange(TObject*) { PickSource(FileListBox->FileName()); }

void TFormMain::OpenFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::vector<std::string> files;
  for (const std::string& path : paths)
    files.push_back(IsAbsolutePath(path) ? path : JoinPath(CurrentDirectory(), path));
  if (files.size() > 1) {
    // Converting runs its own loop: once the window is up.
    RunLater([this, files] { ConvertDropped(files); });
    return;
  }
  const std::string& file = files.front();
  const std::string base = BaseNameOf(file);
  try {
    DirectoryListBox->SetDirectory(file.substr(0, file.size() - base.size()));
  } catch (const std::exception&) {
    // A directory we cannot enter: the fields still name the file.
  }
  FileListBox->Refill();
  if (!FileListBox->SelectName(base))
    PickSource(file);  // not of the type listed: the fields all the same
}

void TFormMain::PickSource(const std::string& path) {
  EditSrcFileName->SetText(path);
  dest_edited_ = false;
  ProposeDestination();
}

void TFormMain::ProposeDestination() {
  const std::string source = EditSrcFileName->Text();
  EditDestFileName->SetText(source.empty() ? kNoDestination : sorane::MakeDestFileName(source));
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

void TFormMain::MenuUtf16Click(TObject*) { TSettings::WriteBool(kUtf16Setting, MenuUtf16->Checked()); }

void TFormMain::ButtonConvertClick(TObject*) {
  // Where the focus goes back to, taken before any question takes it away.
  TControl* const had_focus = FocusedControl();
  std::vector<Job> jobs{{EditSrcFileName->Text(), EditDestFileName->Text(), std::nullopt}};
  // The placeholder is no name: never write a hidden ".utf8." file.
  if (!jobs[0].source.empty() && jobs[0].destination == kNoDestination) {
    ShowMessage(Message(sorane::ConvertResult::DestCreateFailed), TMsgIcon::Warning);
    return;
  }
  // Picking a UTF-8, Shift_JIS or binary file by mistake is common; it is
  // said, not turned into nonsense. Big-endian text converts in its order.
  switch (const sorane::TextGuess guess = sorane::GuessSourceText(jobs[0].source)) {
    case sorane::TextGuess::Ucs2: break;
    case sorane::TextGuess::Ucs2Big:
      if (!AskYesNo(kBigEndianQuestion)) return;
      jobs[0].order = sorane::ByteOrder::Big;
      break;
    default:
      ShowMessage(Message(sorane::NotUcs2Result(guess)), TMsgIcon::Warning);
      return;
  }
  // A desktop program asks before replacing a file the user did not name.
  // (Not when it is the source itself: that is refused anyway.)
  const sorane::FileIdentity target = sorane::IdentityOf(jobs[0].destination);
  if (target.regular && target != sorane::IdentityOf(jobs[0].source) && !AskYesNo(kReplaceQuestion))
    return;
  RunJobs(jobs, false, had_focus);
  if (close_requested_) {
    Close();
    return;
  }
  const Job& job = jobs[0];
  const bool done = *job.result == sorane::ConvertResult::Done;
  ShowMessage(Outcome(job.source, *job.result, job.error) + (done ? Notes(job.stats) : ""),
              done ? TMsgIcon::Information : TMsgIcon::Warning);
}

void TFormMain::ConvertDropped(const std::vector<std::string>& paths) {
  std::vector<Job> jobs;
  std::size_t existing = 0;
  for (const std::string& source : paths) {
    jobs.push_back({source, sorane::MakeDestFileName(source), std::nullopt});
    jobs.back().kept = IsExistingFile(jobs.back().destination);  // until the user says replace
    existing += jobs.back().kept;
  }
  // One question for all the destinations that exist; いいえ keeps them and
  // converts the rest.
  if (existing > 0 &&
      AskYesNo("変換後ファイルが " + std::to_string(existing) + " 個すでにあります。上書きしますか？"))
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
  std::string failures;
  for (const Job& job : jobs) {
    if (job.kept) {
      failures += "\n" + BaseName(job.source) + ": " + kKeptExisting;
    } else if (*job.result == sorane::ConvertResult::Done) {
      ++converted;
      stats.split_pairs += job.stats.split_pairs;
      stats.replaced_halves += job.stats.replaced_halves;
    } else {
      std::string line = Message(*job.result);
      if (job.error != 0) line += "（" + ReasonText(job.error) + "）";
      failures += "\n" + BaseName(job.source) + ": " + line;
    }
  }
  std::string summary = std::to_string(converted) + " 個のファイルを変換しました。" + Notes(stats);
  if (!failures.empty()) summary += "\n" + failures;
  ShowMessage(summary, failures.empty() ? TMsgIcon::Information : TMsgIcon::Warning);
}

void TFormMain::RunJobs(std::vector<Job>& jobs, bool check_first, TControl* focus) {
  close_requested_ = false;
  struct Shared {
    std::atomic<std::size_t> index{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::int64_t> total{-1};
    std::atomic<bool> cancel{false};
  } shared;
  // Disabling takes the focus away; it goes back where the user left it.
  TControl* const had_focus = focus ? focus : FocusedControl();
  // Busy: nothing to click or browse, but the window still paints.
  SetBusy(true);
  cancel_ = &shared.cancel;

  const sorane::ConvertOptions options = Options();
  TEventLoop loop;
  // Nothing may leave this thread, or the program ends: memory running out
  // fails the job it hit, as any failure does, and the rest go on.
  std::thread worker([&] {
    if (check_first) {
      try {
        std::vector<std::string> sources, targets;
        for (const Job& job : jobs) {
          sources.push_back(job.source);
          targets.push_back(job.destination);
        }
        const auto checks = sorane::CheckBatch(sources, targets, {.enabled = true},
                                               [&shared] { return !shared.cancel; });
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
    loop.Quit();
  });

  std::size_t shown = jobs.size();  // the job the progress window names
  const auto follow = [&] {
    const std::int64_t total = shared.total;
    if (const std::size_t index = shared.index; index != shown) {
      shown = index;
      progress_->SetFileName(jobs[shown].source);
    }
    progress_->SetProgress(shared.done, total >= 0 ? std::optional<std::uint64_t>(total)
                                                   : std::nullopt);
  };
  TTimer show_later;
  show_later.OnTimer = [&](TObject*) {
    follow();
    progress_->ShowOver(*this);
  };
  TTimer updates;
  updates.OnTimer = [&](TObject*) { follow(); };
  show_later.Start(kProgressDelayMs, false);
  updates.Start(kProgressUpdateMs);
  loop.Run();
  worker.join();

  show_later.Stop();
  updates.Stop();
  progress_->Hide();
  cancel_ = nullptr;
  SetBusy(false);
  Activate();
  if (had_focus) had_focus->SetFocus();
  FileListBox->Refresh();  // the new file, at once
}

void TFormMain::ProgressCancel(TObject*) {
  if (cancel_) *cancel_ = true;
}

bool TFormMain::KeyPress(TKey key) {
  // Esc stops a conversion from the main window as from the progress window.
  if (cancel_ && key == TKey::Escape) {
    *cancel_ = true;
    return true;
  }
  return TForm::KeyPress(key);
}

bool TFormMain::CloseQuery() {
  if (!cancel_) return true;
  // Stop first: the conversion keeps the old destination; then close.
  *cancel_ = true;
  close_requested_ = true;
  return false;
}

bool TFormMain::CanDropFiles(const std::vector<std::string>& paths) {
  return !cancel_ && AllRegularFiles(paths);
}

void TFormMain::DropFiles(const std::vector<std::string>& paths) {
  if (paths.size() == 1) {
    PickSource(paths.front());
    return;
  }
  // Converting runs its own loop; let the drag finish first.
  RunLater([this, paths] { ConvertDropped(paths); });
}

void TFormMain::ButtonExitClick(TObject*) { Close(); }

void TFormMain::About1Click(TObject*) { FormAbout->ShowModal(); }
