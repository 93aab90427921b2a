// SPDX-License-Identifier: MIT
// The main window's handlers.
#include "ui/main.h"

#include <algorithm>
#include <new>
#include <thread>

#include "about.h"
#include "batch_report.h"
#include "dest_name.h"
#include "directory.h"
#include "event_loop.h"
#include "file_identity.h"
#include "message_box.h"
#include "ui/messages.h"
#include "names.h"
#include "progress.h"
#include "settings.h"
#include "source_check.h"
#include "shell.h"

TFormMain* FormMain = nullptr;

namespace {

// How long a conversion may take before the progress window comes up, and
// how often the window follows it.
constexpr int kProgressDelayMs = 500;
constexpr int kProgressUpdateMs = 100;

// What is kept between runs.
const char* const kUtf16Setting = "convert/utf16";
const char* const kDirectorySetting = "browse/directory";
const char* const kFilterSetting = "browse/filter";
const char* const kLeftSetting = "window/left";
const char* const kTopSetting = "window/top";

const char* const kCaption = "Unicode(UCS-2) → ソラネ";
const char* const kUtf16Caption = "Unicode(UTF-16) → ソラネ";

const char* const kReplaceQuestion = "変換後ファイルはすでにあります。上書きしますか？";
const char* const kKeptExisting = "変換後ファイルがすでにあるので、変換しませんでした。";

// Big-endian UCS-2 without a mark reads as nonsense in the default order.
const char* const kBigEndianQuestion =
    "このファイルは、バイトオーダーマークのないビッグエンディアンの UCS-2 のようです。"
    "ビッグエンディアンとして変換しますか？";

// A source whose bytes read as UCS-2 and as 8-bit text alike is the user's
// to say.
const char* const kMaybeUcs2Question =
    "このファイルは UCS-2 かもしれませんが、8 ビットの文字コードのテキストとも読めるため、"
    "判断できません。UCS-2 として変換しますか？";

std::string EncodingName(sorane::SourceEncoding from) {
  if (from == sorane::SourceEncoding::Iso2022Jp) return "ISO-2022-JP";
  return from == sorane::SourceEncoding::EucJp ? "EUC-JP" : "Shift_JIS";
}
std::string JapaneseQuestion(sorane::SourceEncoding from) {
  const std::string name = EncodingName(from);
  // ISO-2022-JP is better known as JIS.
  const std::string named = from == sorane::SourceEncoding::Iso2022Jp ? name + "（JIS）" : name;
  return "このファイルは " + named + " のテキストのようです。" + name + " から変換しますか？";
}

// A note's line; empty for what the window leaves unsaid.
std::string NoteLine(sorane::Note note, std::uint64_t n) {
  const std::string count = std::to_string(n);
  switch (note) {
    case sorane::Note::SplitPairs:
      return "\n絵文字など " + count +
             " 個の文字を、ほかのプログラムでは読めない形で書きました。"
             "「コマンド」メニューの「UTF-16 として変換」を選んで変換すると、正しく書けます。";
    case sorane::Note::ReplacedHalves: return "\n対になっていないサロゲート " + count + " 個を U+FFFD にしました。";
    case sorane::Note::InvalidCp932: return "\nShift_JIS の文字ではないバイト列 " + count + " 個を U+FFFD にしました。";
    case sorane::Note::InvalidEucJp: return "\nEUC-JP の文字ではないバイト列 " + count + " 個を U+FFFD にしました。";
    case sorane::Note::InvalidIso2022Jp:
      return "\nISO-2022-JP の文字ではないバイト列 " + count + " 個を U+FFFD にしました。";
    case sorane::Note::OddByteDropped: break;
  }
  return {};
}

// What a finished conversion did that the user may not expect, one line
// each; empty when there is nothing to say.
std::string Notes(const sorane::TextStats& stats) {
  std::string notes;
  for (const auto [note, n] : sorane::NotesOf(stats)) notes += NoteLine(note, n);
  return notes;
}

std::string Message(sorane::ConvertResult result) { return std::string(MessageFor(result)); }

std::string BaseName(const std::string& path) { return DisplayName(BaseNameOf(path)); }

// The system's reason, on a line of its own, ends as a Japanese sentence.
std::string ReasonSentence(int error) {
  std::string reason = ReasonText(error);
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  for (const char* end : {"。", "！", "？"})
    if (reason.size() >= 3 && reason.compare(reason.size() - 3, 3, end) == 0) return reason;
  return reason + "。";
}

// The lines that name the file a message is about.
std::string SourceLine(const std::string& shown) { return "\n変換元ファイル：" + DisplayName(shown); }
std::string DestinationLine(const std::string& shown) { return "\n変換後ファイル：" + DisplayName(shown); }

// What the destination field shows when there is no source to name one from.
const std::string kNoDestination = ".utf8.";

// The manual: beside the program (Windows, and the build tree), or where
// the package puts documentation.
std::string ManualPath() {
  const std::string exe = Application->ExeName();
  const std::string dir = exe.substr(0, exe.size() - BaseNameOf(exe).size());
  for (const char* relative : {"manual.html", "docs/manual.html", "../share/doc/sorane/manual.html"})
    if (IsRegularFile(dir + relative)) return dir + relative;
  return {};
}

}  // namespace

TFormMain::TFormMain() : progress_(std::make_unique<TFormProgress>()) {
  CreateControls();
  MenuUtf16->SetChecked(TSettings::ReadBool(kUtf16Setting, false));
  ShowMode();
  progress_->OnCancel = Handler(&TFormMain::ProgressCancel);
  const int filter = TSettings::ReadInteger(kFilterSetting, 0);
  if (filter > 0 && filter < FilterComboBox->Count()) FilterComboBox->SetItemIndex(filter);
  const int left = TSettings::ReadInteger(kLeftSetting, -1), top = TSettings::ReadInteger(kTopSetting, -1);
  if (left >= 0 && top >= 0) MoveTo(left, top);  // where it stood, if that is on a screen now
}

TFormMain::~TFormMain() = default;

void TFormMain::RestoreState() {
  const std::string last = TSettings::ReadString(kDirectorySetting, "");
  if (last.empty()) return;
  try {
    DirectoryListBox->SetDirectory(last);
  } catch (const std::exception&) {
    // Gone, or not answering: the current directory it is.
  }
}

void TFormMain::SaveState() {
  TSettings::WriteString(kDirectorySetting, DirectoryListBox->Directory());
  TSettings::WriteInteger(kFilterSetting, FilterComboBox->ItemIndex());
  const TRect frame = FrameBounds();
  TSettings::WriteInteger(kLeftSetting, frame.left);
  TSettings::WriteInteger(kTopSetting, frame.top);
}

void TFormMain::ShowMode() { SetCaption(MenuUtf16->Checked() ? kUtf16Caption : kCaption); }

void TFormMain::FileListBoxChange(TObject*) { PickSource(FileListBox->FileName()); }

void TFormMain::OpenFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    // Listing a directory may wait on its file system: once the window is up.
    Defer([this] { RestoreState(); });
    return;
  }
  std::vector<std::string> files;
  for (const std::string& path : paths)
    files.push_back(IsAbsolutePath(path) ? path : JoinPath(CurrentDirectory(), path));
  // Converting runs its own loop: once the window is up.
  Defer([this, files] { TakeFiles(files); });
}

void TFormMain::ShowFile(const std::string& path) {
  const std::string base = BaseNameOf(path);
  try {
    DirectoryListBox->SetDirectory(path.substr(0, path.size() - base.size()));
  } catch (const std::exception&) {
    // A directory we cannot enter: the fields still name the file.
  }
  if (!FileListBox->SelectName(base))
    PickSource(path);  // not of the type listed: the fields all the same
}

void TFormMain::TakeFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> files, folders;
  for (const std::string& path : paths) {
    if (IsRegularFile(path)) {
      files.push_back(path);
    } else if (CanEnterDirectory(path)) {
      folders.push_back(path);
    } else {
      ShowMessage("「" + DisplayName(path) + "」はファイルでもフォルダでもないので、変換できません。",
                  TMsgIcon::Warning);
      return;
    }
  }
  if (folders.empty() && files.size() == 1) {
    ShowFile(files.front());
    return;
  }
  std::size_t earlier = 0;  // another file's destination in the batch: written, not converted
  if (!folders.empty()) {
    // A folder's files of the type chosen, as its list would show them.
    const std::string mask = FilterComboBox->Mask();
    std::size_t found = 0;
    for (const std::string& folder : folders)
      for (const std::string& name : EntryNames(folder, false))
        if (MatchesMask(DisplayName(name), mask)) {
          files.push_back(JoinPath(folder, name));
          ++found;
        }
    const std::size_t loose = files.size() - found;
    earlier = TakeOutDestinations(files);
    found = files.size() - std::min(files.size(), loose);  // what the folders add, as asked
    const std::string where = folders.size() == 1 ? "フォルダ「" + DisplayName(folders.front()) + "」"
                                                  : std::to_string(folders.size()) + " 個のフォルダ";
    if (found == 0) {
      ShowMessage(where + "には、変換するファイル（" + mask + "）がありません。", TMsgIcon::Information);
      return;
    }
    if (!AskYesNo(where + "の " + std::to_string(found) + " 個のファイル（" + mask +
                  "）を変換しますか？"))
      return;
  }
  ConvertDropped(files, earlier);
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

void TFormMain::MenuUtf16Click(TObject*) {
  TSettings::WriteBool(kUtf16Setting, MenuUtf16->Checked());
  ShowMode();
}

std::string TFormMain::Shown(const std::string& path) const {
  return IsAbsolutePath(path) ? path : JoinPath(DirectoryListBox->Directory(), path);
}

std::string TFormMain::Outcome(const sorane::BatchJob& job) const {
  const sorane::ConvertResult result = *job.result;
  std::string text = Message(result);
  if (job.source.empty()) return text;  // nothing to name, and no system error
  if (result != sorane::ConvertResult::Done && job.error != 0) text += '\n' + ReasonSentence(job.error);
  if (result == sorane::ConvertResult::Done || sorane::IsDestinationFailure(result)) {
    if (job.destination != kNoDestination) text += DestinationLine(Shown(job.destination));
  } else {
    text += SourceLine(Shown(job.source));
  }
  if (result == sorane::ConvertResult::Done) {
    if (job.from)  // the Japanese encoding the user said it is in
      text += "\n" + EncodingName(*job.from) + " から変換しました。";
    else if (MenuUtf16->Checked())
      text += "\nUTF-16 として変換しました。";
  }
  return text;
}

void TFormMain::ButtonConvertClick(TObject*) {
  // Where the focus goes back to, taken before any question takes it away.
  TControl* const had_focus = FocusedControl();
  sorane::Batch batch({{EditSrcFileName->Text(), EditDestFileName->Text()}}, Options());
  sorane::BatchJob& job = batch.jobs()[0];
  // The placeholder is no name: never write a hidden ".utf8." file.
  if (!job.source.empty() && job.destination == kNoDestination) {
    job.result = sorane::ConvertResult::DestCreateFailed;
    ShowMessage(Outcome(job), TMsgIcon::Warning);
    return;
  }
  // Picking a UTF-8 or binary file by mistake is common; it is said, not
  // turned into nonsense. Big-endian text converts in its order, Shift_JIS
  // and EUC-JP from theirs, once the user says so.
  switch (const sorane::TextGuess guess = sorane::GuessSourceText(job.source)) {
    case sorane::TextGuess::Ucs2: break;
    case sorane::TextGuess::Ucs2Big:
      if (!AskYesNo(kBigEndianQuestion + SourceLine(Shown(job.source)))) return;
      job.order = sorane::ByteOrder::Big;
      break;
    case sorane::TextGuess::MaybeUcs2:
      if (!AskYesNo(kMaybeUcs2Question + SourceLine(Shown(job.source)))) return;
      break;
    case sorane::TextGuess::ShiftJis:
    case sorane::TextGuess::EucJp:
    case sorane::TextGuess::Iso2022Jp: {
      const sorane::SourceEncoding from = *sorane::JapaneseAnswer(sorane::NotUcs2Result(guess));
      if (!AskYesNo(JapaneseQuestion(from) + SourceLine(Shown(job.source)))) return;
      job.from = from;
      break;
    }
    default:
      job.result = sorane::NotUcs2Result(guess);
      ShowMessage(Outcome(job), TMsgIcon::Warning);
      return;
  }
  // A desktop program asks before replacing a file the user did not name.
  // (Not when it is the source itself: that is refused anyway.)
  const sorane::FileIdentity target = sorane::IdentityOf(job.destination);
  if (target.regular && target != sorane::IdentityOf(job.source) &&
      !AskYesNo(kReplaceQuestion + DestinationLine(Shown(job.destination))))
    return;
  RunJobs(batch, Step::Convert, had_focus);
  if (close_requested_) {
    Close();
    return;
  }
  const bool done = *job.result == sorane::ConvertResult::Done;
  ShowMessage(Outcome(job) + (done ? Notes(job.stats) : ""),
              done ? TMsgIcon::Information : TMsgIcon::Warning);
}

void TFormMain::ConvertDropped(std::vector<std::string> paths, std::size_t earlier) {
  earlier += TakeOutDestinations(paths);
  std::vector<sorane::BatchJob> jobs;
  for (const std::string& source : paths) jobs.push_back({source, sorane::MakeDestFileName(source)});
  sorane::ConvertOptions options = Options();
  options.check.enabled = true;  // what is not UCS-2 is turned down, and said
  sorane::Batch batch(std::move(jobs), options);
  // Settled before anything is written, as sorane-convert does; thousands
  // of files take a while, so under the progress window too.
  RunJobs(batch, Step::Check);
  if (close_requested_) {
    Close();
    return;
  }
  if (batch.Stopped()) {
    batch.CancelRest();
  } else {
    // One question for all the destinations that exist; いいえ keeps them and
    // converts the rest.
    const std::size_t existing = batch.KeepExisting();
    if (existing > 0 &&
        AskYesNo("変換後ファイルが " + std::to_string(existing) + " 個すでにあります。上書きしますか？"))
      batch.ReplaceKept();
    RunJobs(batch, Step::Convert);
    // Big-endian text converts in its order, Shift_JIS and EUC-JP from
    // theirs, once the user says so, as for a picked file.
    const sorane::BatchQuestions questions = batch.Questions();
    const std::vector<sorane::BatchJob>& asked = batch.jobs();
    const std::vector<std::size_t>& big = questions.big_endian;
    const std::vector<std::size_t>& japanese = questions.japanese;
    const bool jis = std::any_of(japanese.begin(), japanese.end(), [&](std::size_t i) {
      return asked[i].result == sorane::ConvertResult::NotUcs2Iso2022Jp;
    });
    bool again = false;
    if (!close_requested_ && !batch.Stopped() && !big.empty() &&
        AskYesNo(big.size() == 1 ? kBigEndianQuestion + SourceLine(asked[big.front()].source)
                                 : std::to_string(big.size()) +
                                       " 個のファイルは、バイトオーダーマークのないビッグエンディアンの "
                                       "UCS-2 のようです。ビッグエンディアンとして変換しますか？")) {
      batch.ReadAsBigEndian(big);
      again = true;
    }
    if (!close_requested_ && !batch.Stopped() && !japanese.empty() &&
        AskYesNo(japanese.size() == 1
                     ? JapaneseQuestion(*sorane::JapaneseAnswer(*asked[japanese.front()].result)) +
                           SourceLine(asked[japanese.front()].source)
                     : std::to_string(japanese.size()) +
                           (jis ? " 個のファイルは Shift_JIS、EUC-JP または ISO-2022-JP（JIS）のテキストのようです。"
                                : " 個のファイルは Shift_JIS または EUC-JP のテキストのようです。") +
                           "それぞれの文字コードから変換しますか？")) {
      batch.ReadAsJapanese(japanese);
      again = true;
    }
    if (again) RunJobs(batch, Step::Convert);
    if (close_requested_) {
      Close();
      return;
    }
  }
  TBatchReport report;
  report.earlier_outputs = earlier;
  for (const sorane::BatchJob& job : batch.jobs()) {
    if (job.kept) {
      report.failures.push_back({BaseName(job.source), kKeptExisting});
    } else if (*job.result == sorane::ConvertResult::NotUcs2 && IsProposedDestinationName(job.source)) {
      ++report.earlier_outputs;  // an earlier output whose source is not in the batch
    } else if (*job.result != sorane::ConvertResult::Done) {
      std::string line = Message(*job.result);
      if (job.error != 0) {
        // The reason inside the sentence, which still ends with its 。.
        const std::string stop = "。";
        if (line.size() >= stop.size() && line.compare(line.size() - stop.size(), stop.size(), stop) == 0)
          line.resize(line.size() - stop.size());
        line += "（" + ReasonText(job.error) + "）" + stop;
      }
      report.failures.push_back({BaseName(job.source), line});
    }
  }
  report.converted = batch.Converted();
  report.notes = (report.converted > 0 && MenuUtf16->Checked() ? "\nUTF-16 として変換しました。" : "") +
                 Notes(batch.Stats());
  ShowMessage(BatchSummary(report), report.failures.empty() ? TMsgIcon::Information : TMsgIcon::Warning);
}

void TFormMain::RunJobs(sorane::Batch& batch, Step step, TControl* focus) {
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

  sorane::BatchEvents events;
  events.keep_going = [&shared] { return !shared.cancel; };
  events.starting = [&shared](std::size_t i) {
    shared.done = 0;
    shared.total = -1;
    shared.index = i;
  };
  events.progress = [&shared](std::uint64_t done, std::optional<std::uint64_t> total) {
    shared.done = done;
    shared.total = total ? static_cast<std::int64_t>(*total) : -1;
    return !shared.cancel;
  };
  TEventLoop loop;
  // Nothing may leave this thread, or the program ends: memory running out
  // fails the job it hit, as any failure does, and the rest go on.
  std::thread worker([&] {
    try {
      if (step == Step::Check)
        batch.Check(events.keep_going);
      else
        batch.Convert(events);
    } catch (const std::bad_alloc&) {
      // Unchecked, none may be written: one might overwrite another's source.
      for (sorane::BatchJob& job : batch.jobs())
        if (step == Step::Check || !job.result) job.result = sorane::ConvertResult::OutOfMemory;
    }
    loop.Quit();
  });

  const std::vector<sorane::BatchJob>& jobs = batch.jobs();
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
  if (step == Step::Convert) FileListBox->Refresh();  // the new files, at once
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
  if (!cancel_) {
    SaveState();
    return true;
  }
  // Stop first: the conversion keeps the old destination; then close.
  *cancel_ = true;
  close_requested_ = true;
  return false;
}

// Any local file or folder is taken; what cannot be converted is said, not
// shown as a no-drop cursor alone.
bool TFormMain::CanDropFiles(const std::vector<std::string>&) { return !cancel_; }

void TFormMain::DropFiles(const std::vector<std::string>& paths) {
  // Questions and conversions run loops of their own; let the drag finish
  // first. The window the files came to is then in front, not the program
  // they came from, so that its questions have the keyboard.
  Defer([this, paths] {
    Activate();
    TakeFiles(paths);
  });
}

void TFormMain::ButtonExitClick(TObject*) { Close(); }

void TFormMain::MenuManualClick(TObject*) {
  const std::string manual = ManualPath();
  if (manual.empty())
    ShowMessage("マニュアルが見つかりません。", TMsgIcon::Warning);
  else if (!OpenDocument(manual))
    ShowMessage("マニュアルを開けません。\n" + DisplayName(manual), TMsgIcon::Warning);
}

void TFormMain::About1Click(TObject*) { FormAbout->ShowModal(); }
