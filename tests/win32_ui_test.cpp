// SPDX-License-Identifier: MIT
// The main window and the About window on Windows, as a user meets them:
// keys and clicks go to the controls as messages, through the layer's loop
// and the dialog manager; message boxes are answered by the test.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "about.h"
#include "ui/main.h"
#include "names.h"
#include "progress.h"
#include "test_support.h"
#include "win32/testing.h"
#include "win32_test_support.h"
#include "windows_child.h"

namespace {

// Opened in binary mode, so the bytes compared are the ones on disk, with no line-end translation.
// A file that cannot be opened gives an empty string rather than an error, so a missing output
// shows up as a failed comparison with the expected text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(WidePathOf(path)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Any failure to read the attributes counts as absent, and a directory counts as present.
bool Exists(const std::string& path) {
  return GetFileAttributesW(WidePathOf(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A label's text drawn in its own font fits the label's window.
void ExpectTextFits(TLabel* label) {
  const SIZE text = DrawnTextSize(HandleOf(label));
  RECT client;
  // A client rectangle starts at 0,0, so its right and bottom are the width and height the drawn
  // text has to fit in.
  GetClientRect(HandleOf(label), &client);
  EXPECT_LE(text.cx, client.right) << label->Caption();
  EXPECT_LE(text.cy, client.bottom) << label->Caption();
}

// The control's rectangle in its form's client area, in device pixels.
RECT ClientRect(TControl* control, TForm& form) {
  RECT rect;
  GetWindowRect(HandleOf(control), &rect);
  // GetWindowRect gives screen coordinates. A null source window means the screen, and the 2
  // treats the RECT as its two corner points, both moved into the form's client area.
  MapWindowPoints(nullptr, HandleOf(form), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The forms and the temporary folder belong to the suite, not to one test: selection, typed text,
// current directory and files carry over from test to test. A test that changes the directory sets
// it back, and one that depends on the selection sets it first.
class MainWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The stored settings go before the forms are made, so a choice kept by an earlier run cannot
    // decide how this one starts; TheUtf16ChoiceIsKeptInTheRegistry asserts that the choice begins
    // unchecked.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Sorane");  // as on a first run
    dir_ = new TempDir;
    // The length is given because a string_view made from the bare literal would stop at the zero
    // byte. 41 00 is "A" in little-endian UCS-2, here without a byte order mark, and it converts
    // to the single byte "A".
    dir_->Write("memo.txt", std::string_view("A\0", 2));
    dir_->Write("MEMO2.TXT", std::string_view("B\0", 2));
    dir_->Write("other.dat", std::string_view("C\0", 2));
    // This one matches *.txt but must stay out of the list; the expected file lists below leave it
    // out under both filters.
    SetFileAttributesW(WidePathOf(dir_->Write("hidden.txt", "")).c_str(), FILE_ATTRIBUTE_HIDDEN);
    dir_->Mkdir("sub");
    // Set before the forms are made: the first test expects the directory list to stand on this
    // folder without being told.
    SetCurrentDirectory(dir_->Path());
    Application->Title = "ソラネ";
    Application->CreateForm(FormMain);
    Application->CreateForm(FormAbout);
    FormMain->Show();
    Settle();
  }

  // Each test starts with no recorded boxes and with answer_ false, and with a hook that records a
  // box and answers it at once. Tests that need the real box on the screen take this hook away and
  // use SetMessageBoxWindowHook instead.
  void SetUp() override {
    boxes_.clear();
    answer_ = false;
    SetMessageBoxHook([this](const MessageBoxCall& call) {
      boxes_.push_back(call);
      return answer_;
    });
    FormMain->Activate();
    Settle();
  }
  // Both hooks are cleared here because their lambdas hold the fixture or locals of the finished
  // test by reference, and must not be called in the next one.
  void TearDown() override {
    SetMessageBoxHook(nullptr);
    SetMessageBoxWindowHook(nullptr);
  }

  static std::string Path(const std::string& name) { return dir_->Path() + "\\" + name; }
  static std::vector<std::string> FileItems() {
    std::vector<std::string> items;
    for (int i = 0; i < FormMain->FileListBox->Count(); ++i)
      items.push_back(FormMain->FileListBox->ItemText(i));
    return items;
  }
  // The reset destination is not empty: with no source name and no extension, what is left of the
  // proposal is ".utf8." alone.
  static void ExpectReset() {
    EXPECT_EQ(FormMain->EditSrcFileName->Text(), "");
    EXPECT_EQ(FormMain->EditDestFileName->Text(), ".utf8.");
  }
  static void Click(TButton* button) {
    // Posted rather than sent, so the click is handled from the message loop, as a user's would
    // be, and not inside this call.
    PostMessageW(HandleOf(button), BM_CLICK, 0, 0);
    Settle();
  }
  static void Focus(TControl* control) {
    control->SetFocus();
    Settle();
  }
  static TControl* Focused() { return FormMain->FocusedControl(); }
  std::string LastText() const { return boxes_.empty() ? std::string() : boxes_.back().text; }

  static TempDir* dir_;
  std::vector<MessageBoxCall> boxes_;
  bool answer_ = false;
};

TempDir* MainWindow::dir_ = nullptr;

TEST_F(MainWindow, StartsWithNothingPickedAndTheTextFilesListed) {
  ExpectReset();
  EXPECT_FALSE(FormAbout->Visible());
  // other.dat is left out by the filter and hidden.txt by its attribute. The order ignores case:
  // "." comes before "2", so memo.txt precedes MEMO2.TXT, while a plain byte order would put the
  // capitals first.
  EXPECT_EQ(FileItems(), (std::vector<std::string>{"memo.txt", "MEMO2.TXT"}));
  EXPECT_EQ(FormMain->FileListBox->ItemIndex(), -1);
  EXPECT_EQ(FormMain->FilterComboBox->ItemText(FormMain->FilterComboBox->ItemIndex()),
            "テキストファイル (*.txt)");
  EXPECT_EQ(FormMain->DirectoryListBox->Directory(), dir_->Path());
  // The button can be pressed with no source chosen; the answer is one warning box owned by the
  // main window, and nothing is converted.
  Click(FormMain->ButtonConvert);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "変換元ファイルを開けません。");
  EXPECT_EQ(boxes_[0].caption, "ソラネ");
  EXPECT_EQ(boxes_[0].icon, TMsgIcon::Warning);
  EXPECT_EQ(boxes_[0].owner, HandleOf(*FormMain));
}

TEST_F(MainWindow, PickingAFileFillsBothFields) {
  Focus(FormMain->FileListBox);
  // An earlier test may have left a selection, from which the arrow would move on to the next
  // file; -1 clears it.
  FormMain->FileListBox->SetItemIndex(-1);
  PressKey(VK_DOWN);  // the first arrow picks the first file
  EXPECT_EQ(FormMain->EditSrcFileName->Text(), Path("memo.txt"));
  EXPECT_EQ(FormMain->EditDestFileName->Text(), Path("memo.utf8.txt"));
  PressKey(VK_DOWN);
  EXPECT_EQ(FormMain->EditSrcFileName->Text(), Path("MEMO2.TXT"));
  EXPECT_EQ(FormMain->EditDestFileName->Text(), Path("MEMO2.utf8.TXT"));
}

TEST_F(MainWindow, ChangingTypeOrDirectoryResetsTheFields) {
  // Fills both fields first, so that the reset after the filter change has something to clear.
  FormMain->FileListBox->SelectName("memo.txt");
  FormMain->FilterComboBox->SetItemIndex(1);
  ExpectReset();
  // The second filter adds other.dat, but the hidden file still does not appear.
  EXPECT_EQ(FileItems(), (std::vector<std::string>{"memo.txt", "MEMO2.TXT", "other.dat"}));
  FormMain->FilterComboBox->SetItemIndex(0);
  FormMain->FileListBox->SelectName("memo.txt");
  FormMain->DirectoryListBox->SetDirectory(Path("sub"));
  ExpectReset();
  EXPECT_EQ(CurrentDirectory(), Path("sub"));
  // Back to the suite's folder, which the later tests take as the current one.
  FormMain->DirectoryListBox->SetDirectory(dir_->Path());
  ExpectReset();
}

TEST_F(MainWindow, TypingASourceProposesTheDestinationUntilTheDestinationIsTyped) {
  FormMain->FileListBox->SelectName("memo.txt");
  Focus(FormMain->EditSrcFileName);  // the dialog manager selects its text
  TypeText("other.txt");
  EXPECT_EQ(FormMain->EditSrcFileName->Text(), "other.txt");
  // A relative source gives a relative destination: ".utf8" goes in before the extension and no
  // directory is put in front.
  EXPECT_EQ(FormMain->EditDestFileName->Text(), "other.utf8.txt");
  Focus(FormMain->EditDestFileName);
  PressKey(VK_END);
  // One typed letter is enough to make the destination the user's own; from here on, typing a
  // source must not overwrite it.
  TypeText("x");
  EXPECT_EQ(FormMain->EditDestFileName->Text(), "other.utf8.txtx");
  Focus(FormMain->EditSrcFileName);
  TypeText("third.txt");
  EXPECT_EQ(FormMain->EditDestFileName->Text(), "other.utf8.txtx");  // the user's own stays
  FormMain->FileListBox->SelectName("MEMO2.TXT");  // picking starts over
  EXPECT_EQ(FormMain->EditDestFileName->Text(), Path("MEMO2.utf8.TXT"));
  Focus(FormMain->EditSrcFileName);
  // Shows that the pick has turned the proposing on again: "X" at the end makes the source's
  // extension TXTX, and the destination follows with MEMO2.utf8.TXTX.
  PressKey(VK_END);
  TypeText("X");
  EXPECT_EQ(FormMain->EditDestFileName->Text(), Path("MEMO2.utf8.TXTX"));
}

// Pick a file, Tab to 変換！, Space, the message, Enter: the focus is back on
// 変換！ and the new file is listed, the picked one still selected.
TEST_F(MainWindow, TheKeyboardPathConvertsAndLeavesTheFocusOnConvert) {
  // The fixture's hook would answer without a window. Here the real box has to open, so that Enter
  // can be posted to it and the focus can be watched when it closes.
  SetMessageBoxHook(nullptr);
  std::vector<MessageBoxCall> shown;
  SetMessageBoxWindowHook([&](HWND box, const MessageBoxCall& call) {
    shown.push_back(call);
    PostKeyTo(box, VK_RETURN, false);
  });
  FormMain->FileListBox->SetItemIndex(-1);
  Focus(FormMain->FileListBox);
  PressKey(VK_HOME);
  EXPECT_EQ(FormMain->EditSrcFileName->Text(), Path("memo.txt"));
  // Five steps in the tab order: directories, drives, filter, destination, then the convert
  // button.
  for (int i = 0; i < 5; ++i) PressKey(VK_TAB);
  ASSERT_EQ(Focused(), FormMain->ButtonConvert);
  PressKey(VK_SPACE);
  // The main window is disabled while its modal box is open, so being enabled again after a box
  // was shown means that the box has closed.
  PumpUntil([&] { return !shown.empty() && IsWindowEnabled(HandleOf(*FormMain)); });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "できました。\n変換後ファイル：" + Path("memo.utf8.txt"));
  EXPECT_EQ(shown[0].icon, TMsgIcon::Information);
  EXPECT_EQ(shown[0].caption, "ソラネ");
  EXPECT_EQ(ReadFile(Path("memo.utf8.txt")), "A");
  Settle();
  EXPECT_EQ(Focused(), FormMain->ButtonConvert);
  EXPECT_EQ(FormMain->FileListBox->ItemText(FormMain->FileListBox->ItemIndex()), "memo.txt");
  // The list has to pick up the new file by itself, sorted between the two others, and "memo.txt"
  // has to stay selected although the list was refilled.
  EXPECT_EQ(FileItems(), (std::vector<std::string>{"memo.txt", "memo.utf8.txt", "MEMO2.TXT"}));
  // The output is removed and the list is waited for, so that later tests do not meet this file.
  DeleteFileW(WidePathOf(Path("memo.utf8.txt")).c_str());
  PumpUntil([] { return FormMain->FileListBox->Count() == 2; });
}

// The real question box: いいえ is the default (Enter) and Esc's answer;
// Alt+Y says はい. Only はい replaces the file.
TEST_F(MainWindow, AnExistingDestinationIsReplacedOnlyAfterTheQuestion) {
  // FF FE is the byte order mark and 52 00 the letter "R"; the mark does not reach the output,
  // which is expected to be "R" alone.
  dir_->Write("r.txt", std::string_view("\xFF\xFE\x52\x00", 4));
  const std::string target = dir_->Write("r.utf8.txt", "edited by hand");
  SetMessageBoxHook(nullptr);
  struct Case {
    const char* keys;
    WPARAM key;
    bool alt;
    const char* expected;
  } cases[] = {{"Enter", VK_RETURN, false, "edited by hand"},
               {"Esc", VK_ESCAPE, false, "edited by hand"},
               {"Alt+Y", 'Y', true, "R"}};
  for (const Case& c : cases) {
    std::vector<MessageBoxCall> shown;
    SetMessageBoxWindowHook([&](HWND box, const MessageBoxCall& call) {
      shown.push_back(call);
      // The hook sees every box of the round. Only the question gets the key under test; a result
      // box that follows is closed with Enter.
      PostKeyTo(box, call.question ? c.key : VK_RETURN, call.question && c.alt);
    });
    FormMain->EditSrcFileName->SetText(Path("r.txt"));
    FormMain->EditDestFileName->SetText(target);
    Click(FormMain->ButtonConvert);
    PumpUntil([&] { return IsWindowEnabled(HandleOf(*FormMain)); });
    ASSERT_GE(shown.size(), 1u) << c.keys;
    EXPECT_TRUE(shown[0].question) << c.keys;
    EXPECT_EQ(shown[0].text, "変換後ファイルはすでにあります。上書きしますか？\n変換後ファイル：" + target);
    EXPECT_EQ(ReadFile(target), c.expected) << c.keys;
    // Refusing ends after the question, which is one box. Accepting is followed by the result,
    // which makes two.
    EXPECT_EQ(shown.size(), std::string(c.expected) == "R" ? 2u : 1u) << c.keys;
  }
}

TEST_F(MainWindow, TabFollowsTheDesignedOrderAndLabelsLeadToTheirControls) {
  const std::vector<TControl*> order = {
      FormMain->FileListBox,      FormMain->DirectoryListBox, FormMain->DriveComboBox,
      FormMain->FilterComboBox,   FormMain->EditDestFileName, FormMain->ButtonConvert,
      FormMain->EditSrcFileName,  FormMain->ButtonExit};
  Focus(FormMain->FileListBox);
  // The loop runs one step past the last control: at i = 8, 8 % 8 is 0, so the eighth Tab has to
  // come back to the file list.
  for (std::size_t i = 1; i <= order.size(); ++i) {
    PressKey(VK_TAB);
    EXPECT_EQ(Focused(), order[i % order.size()]) << i;
  }
  // A label cannot take the focus itself, so its letter is checked by the control that has the
  // focus afterwards.
  PressAlt('S');
  EXPECT_EQ(Focused(), FormMain->EditSrcFileName);
  PressAlt('F');
  EXPECT_EQ(Focused(), FormMain->FileListBox);
  PressAlt('T');
  EXPECT_EQ(Focused(), FormMain->FilterComboBox);
  // The three labels that share D take turns.
  std::set<TControl*> d_targets;
  // A set, because the order of the turns does not matter. Three presses must reach three
  // different controls; one reached twice would leave only two members.
  for (int i = 0; i < 3; ++i) {
    PressAlt('D');
    d_targets.insert(Focused());
  }
  EXPECT_EQ(d_targets, (std::set<TControl*>{FormMain->DirectoryListBox, FormMain->DriveComboBox,
                                            FormMain->EditDestFileName}));
}

TEST_F(MainWindow, TheLayoutIsTheDesignedOneAndEveryLabelHoldsItsText) {
  EXPECT_EQ(FormMain->Caption(), "Unicode(UCS-2) → ソラネ");
  const HWND main = HandleOf(*FormMain);
  const int dpi = static_cast<int>(GetDpiForWindow(main));
  RECT client;
  GetClientRect(main, &client);
  // Sizes are designed at 96 dpi and scaled to the window's own. At 144 dpi, 496 becomes 744, and
  // 315 becomes 472.5, which MulDiv rounds to 473.
  EXPECT_EQ(client.right, MulDiv(496, dpi, 96));
  EXPECT_EQ(client.bottom, MulDiv(315, dpi, 96));
  // Fixed size, minimise but no maximise.
  const LONG_PTR style = GetWindowLongPtrW(main, GWL_STYLE);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  const RECT convert = ClientRect(FormMain->ButtonConvert, *FormMain);
  EXPECT_EQ(convert.left, MulDiv(352, dpi, 96));
  EXPECT_EQ(convert.top, MulDiv(168, dpi, 96));
  EXPECT_EQ(convert.right - convert.left, MulDiv(125, dpi, 96));
  EXPECT_EQ(convert.bottom - convert.top, MulDiv(45, dpi, 96));
  const RECT dest = ClientRect(FormMain->EditDestFileName, *FormMain);
  EXPECT_EQ(dest.left, MulDiv(12, dpi, 96));
  EXPECT_EQ(dest.top, MulDiv(280, dpi, 96));
  EXPECT_EQ(dest.right - dest.left, MulDiv(473, dpi, 96));

  // Each label shows its whole text, and ends before what stands to its
  // right (in designed pixels, through the layer).
  const struct {
    // 496 is the designed client width, so those two labels may run to the form's right edge; 352
    // is the left edge of the convert button checked above.
    TLabel* label;
    int room;  // where the next control on its line begins
  } labels[] = {{FormMain->Label2, 188},  {FormMain->Label1, 376}, {FormMain->Label3, 188},
                {FormMain->Label4, 352},  {FormMain->Label6, 496}, {FormMain->Label5, 496}};
  for (const auto& l : labels) {
    ExpectTextFits(l.label);
    const TRect bounds = l.label->Bounds();
    EXPECT_LE(bounds.left + bounds.width, l.room) << l.label->Caption();
    EXPECT_GE(bounds.height, 12) << l.label->Caption();
  }
}

TEST_F(MainWindow, TheUtf16ChoiceIsKeptInTheRegistry) {
  const auto stored = [] {
    // 99 is neither of the stored values, so a registry value that is missing cannot pass for 0 or
    // 1.
    DWORD value = 99, size = sizeof value;
    RegGetValueW(HKEY_CURRENT_USER, L"Software\\Sorane\\convert", L"utf16", RRF_RT_REG_DWORD, nullptr,
                 &value, &size);
    return value;
  };
  ASSERT_FALSE(FormMain->MenuUtf16->Checked());
  // A menu choice arrives as WM_COMMAND with the command's id in the low word and 0 in the high
  // one. It is sent, not posted, so the handler has finished when the checks start.
  SendMessageW(HandleOf(*FormMain), WM_COMMAND, MAKEWPARAM(CommandIdOf(FormMain->MenuUtf16), 0), 0);
  EXPECT_TRUE(FormMain->MenuUtf16->Checked());
  EXPECT_EQ(stored(), 1u);
  EXPECT_EQ(FormMain->Caption(), "Unicode(UTF-16) → ソラネ");
  // Asks the system's menu as well, since Checked() alone is only the layer's own view of the
  // item.
  EXPECT_TRUE(GetMenuState(GetMenu(HandleOf(*FormMain)), static_cast<UINT>(CommandIdOf(FormMain->MenuUtf16)),
                           MF_BYCOMMAND) &
              MF_CHECKED);
  // The second choice toggles back. That checks the 0 in the registry and also leaves the UCS-2
  // setting that later tests expect in captions and messages.
  SendMessageW(HandleOf(*FormMain), WM_COMMAND, MAKEWPARAM(CommandIdOf(FormMain->MenuUtf16), 0), 0);
  EXPECT_FALSE(FormMain->MenuUtf16->Checked());
  EXPECT_EQ(stored(), 0u);
  EXPECT_EQ(FormMain->Caption(), "Unicode(UCS-2) → ソラネ");
}

TEST_F(MainWindow, OneDroppedFileIsPickedSeveralAreConverted) {
  const std::string inner = dir_->Mkdir("dropped");
  dir_->Write("dropped/d4.txt", std::string_view("\xFF\xFE\x34\x00", 4));
  IDropTarget* target = DropTargetOf(*FormMain);
  ASSERT_NE(target, nullptr);
  // Plays the part of OLE: DragEnter, then Drop, on the window's own target. The effect variable
  // carries the allowed effects in and the chosen one out, so it is filled again before Drop; the
  // result is what DragEnter chose.
  const auto drop = [&](std::vector<std::string> paths) {
    IDataObject* data = NewFileDrop(std::move(paths));
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(data, 0, {0, 0}, &effect);
    const DWORD entered = effect;
    effect = DROPEFFECT_COPY;
    target->Drop(data, 0, {0, 0}, &effect);
    data->Release();
    return entered;
  };
  EXPECT_EQ(drop({inner + "\\d4.txt"}), static_cast<DWORD>(DROPEFFECT_COPY));
  // The fields are waited for, since the drop need not have been dealt with when Drop returns. The
  // checks that follow show the actual text if the wait ran out.
  PumpUntil([&] { return FormMain->EditSrcFileName->Text() == inner + "\\d4.txt"; });
  EXPECT_EQ(FormMain->EditSrcFileName->Text(), inner + "\\d4.txt");
  EXPECT_EQ(FormMain->EditDestFileName->Text(), inner + "\\d4.utf8.txt");
  EXPECT_EQ(FormMain->DirectoryListBox->Directory(), inner);
  EXPECT_EQ(FormMain->FileListBox->ItemText(FormMain->FileListBox->ItemIndex()), "d4.txt");
  // A single dropped file is only picked: both fields are filled and the lists move to its folder,
  // but nothing is written.
  EXPECT_FALSE(Exists(inner + "\\d4.utf8.txt"));
  FormMain->DirectoryListBox->SetDirectory(dir_->Path());

  dir_->Write("d1.txt", std::string_view("\xFF\xFE\x31\x00", 4));
  dir_->Write("d2.txt", std::string_view("\xFF\xFE\x32\x00", 4));
  boxes_.clear();
  // With two files there is no picking: they are converted straight away to names beside the
  // sources, and one box sums them up.
  drop({Path("d1.txt"), Path("d2.txt")});
  PumpUntil([&] { return !boxes_.empty(); });
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "2 個のファイルを変換しました。");
  EXPECT_EQ(ReadFile(Path("d1.utf8.txt")), "1");
  EXPECT_EQ(ReadFile(Path("d2.utf8.txt")), "2");
}

// A drop asks once for all the destinations that exist: いいえ, the default
// (Enter), keeps them and converts the rest; Alt+Y says はい, which replaces them.
TEST_F(MainWindow, ADropOntoExistingDestinationsAsksOnceAndKeepsThemUnlessTold) {
  IDropTarget* target = DropTargetOf(*FormMain);
  ASSERT_NE(target, nullptr);
  dir_->Write("e1.txt", std::string_view("\xFF\xFE\x31\x00", 4));
  dir_->Write("e2.txt", std::string_view("\xFF\xFE\x32\x00", 4));
  dir_->Write("e3.txt", std::string_view("\xFF\xFE\x33\x00", 4));
  SetMessageBoxHook(nullptr);
  struct Case {
    const char* keys;
    WPARAM key;
    bool alt;
    bool replaced;
  } cases[] = {{"Enter", VK_RETURN, false, false}, {"Alt+Y", 'Y', true, true}};
  for (const Case& c : cases) {
    // Each round needs the same start: two destinations that exist and one that does not. Round
    // one creates e3.utf8.txt, so without the delete the second question would count 3 instead of
    // 2.
    dir_->Write("e1.utf8.txt", "edited by hand");
    dir_->Write("e2.utf8.txt", "edited by hand");
    DeleteFileW(WidePathOf(Path("e3.utf8.txt")).c_str());
    std::vector<MessageBoxCall> shown;
    SetMessageBoxWindowHook([&](HWND box, const MessageBoxCall& call) {
      shown.push_back(call);
      PostKeyTo(box, call.question ? c.key : VK_RETURN, call.question && c.alt);
    });
    IDataObject* data = NewFileDrop({Path("e1.txt"), Path("e2.txt"), Path("e3.txt")});
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(data, 0, {0, 0}, &effect);
    effect = DROPEFFECT_COPY;
    target->Drop(data, 0, {0, 0}, &effect);
    data->Release();
    // Two boxes are expected in either case, the question and then the summary, because e3.txt is
    // converted whatever the answer is.
    PumpUntil([&] { return shown.size() >= 2 && IsWindowEnabled(HandleOf(*FormMain)); });
    ASSERT_EQ(shown.size(), 2u) << c.keys;
    EXPECT_TRUE(shown[0].question) << c.keys;
    EXPECT_EQ(shown[0].text, "変換後ファイルが 2 個すでにあります。上書きしますか？");
    EXPECT_EQ(ReadFile(Path("e1.utf8.txt")), c.replaced ? "1" : "edited by hand") << c.keys;
    EXPECT_EQ(ReadFile(Path("e2.utf8.txt")), c.replaced ? "2" : "edited by hand") << c.keys;
    EXPECT_EQ(ReadFile(Path("e3.utf8.txt")), "3") << c.keys;
    // Only the first line is compared; without a line break, find gives npos and substr the whole
    // text. Replacing gives 3 converted files, keeping gives just e3.txt.
    EXPECT_EQ(shown[1].text.substr(0, shown[1].text.find('\n')),
              c.replaced ? "3 個のファイルを変換しました。" : "1 個のファイルを変換しました。")
        << c.keys;
  }
}

// A batch's result, in the real box: the conversion's own outputs are
// neither counted nor errors, and the box stays on the screen however many
// files failed; a failure's reason ends as a sentence.
TEST_F(MainWindow, ABatchIsSummedUpInABoxThatStaysOnTheScreen) {
  SetMessageBoxHook(nullptr);
  std::vector<MessageBoxCall> shown;
  std::vector<std::string> outside;  // boxes that did not fit, and their size
  SetMessageBoxWindowHook([&](HWND box, const MessageBoxCall& call) {
    shown.push_back(call);
    RECT frame;
    GetWindowRect(box, &frame);
    MONITORINFO monitor{};
    // GetMonitorInfoW fails unless the structure's size is filled in first.
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor);
    // rcWork is the monitor without the taskbar. It and the window rectangle are both in screen
    // coordinates, so they can be compared directly, on a second monitor too.
    if (frame.top < monitor.rcWork.top || frame.bottom > monitor.rcWork.bottom ||
        frame.left < monitor.rcWork.left || frame.right > monitor.rcWork.right)
      outside.push_back(std::to_string(frame.right - frame.left) + "x" +
                        std::to_string(frame.bottom - frame.top));
    PostKeyTo(box, call.question ? 'Y' : VK_RETURN, call.question);
  });
  IDropTarget* target = DropTargetOf(*FormMain);
  ASSERT_NE(target, nullptr);
  const auto drop = [&](std::vector<std::string> paths) {
    // Each drop starts an empty record, so that front() is this drop's question, if it has one,
    // and back() its summary.
    shown.clear();
    IDataObject* data = NewFileDrop(std::move(paths));
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(data, 0, {0, 0}, &effect);
    effect = DROPEFFECT_COPY;
    target->Drop(data, 0, {0, 0}, &effect);
    data->Release();
    // A question alone does not end the wait: the last box must be a result, and the main window
    // must be enabled again, which means that box has closed.
    PumpUntil([&] { return !shown.empty() && !shown.back().question && IsWindowEnabled(HandleOf(*FormMain)); },
              60000);
    return shown.empty() ? std::string() : shown.back().text;
  };
  const std::string pairs = dir_->Mkdir("pairs");
  // Each source comes with the output it would give: 50 00 converts to "P", which is already in
  // pN.utf8.txt. The folder so holds 40 files that match *.txt, of which only 20 are sources.
  for (int i = 0; i < 20; ++i) {
    dir_->Write("pairs/p" + std::to_string(i) + ".txt", std::string_view("\xFF\xFE\x50\x00", 4));
    dir_->Write("pairs/p" + std::to_string(i) + ".utf8.txt", "P");
  }
  // The 40 files are split into 20 converted and 20 left alone as earlier outputs. The question
  // before it speaks of 20 files, not 40.
  EXPECT_EQ(drop({pairs}),
            "20 個のファイルを変換しました。（20 個は変換済みのため、そのままにしました。）");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front().text, "フォルダ「" + pairs + "」の 20 個のファイル（*.txt）を変換しますか？");
  EXPECT_EQ(ReadFile(pairs + "/p3.utf8.txt"), "P");
  // Had an output been taken for a source, its own output would be here, with the suffix doubled.
  EXPECT_FALSE(Exists(pairs + "/p3.utf8.utf8.txt"));

  const std::string says = "変換元ファイルは UCS-2 ではなく、UTF-8（または ASCII）のテキストのようです。";
  const std::string many = dir_->Mkdir("many");
  std::vector<std::string> files;
  std::string listed;
  for (int i = 0; i < 60; ++i) {
    // The zero in front of one-digit numbers makes u00 to u59 sort by name in the order they are
    // dropped.
    const std::string name = (i < 10 ? "u0" : "u") + std::to_string(i) + ".txt";
    files.push_back(dir_->Write("many/" + name, "already UTF-8\n"));
    // The box names the first eight files and sums up the others: 60 - 8 = 52. The reason all
    // sixty share is also said once above them, with the count.
    if (i < 8) listed += "\n" + name + ": " + says;
  }
  EXPECT_EQ(drop(files), "変換したファイルはありません。\n\n60 個のファイル：" + says + "\n" + listed +
                             "\nほか 52 個は省略しました。");
  // Compared with an empty list instead of testing for emptiness, so that a failure prints the
  // sizes of the boxes that did not fit.
  EXPECT_EQ(outside, std::vector<std::string>{});

  // A destination that cannot be made says the system's reason as a sentence.
  dir_->Write("r1.txt", std::string_view("\xFF\xFE\x31\x00", 4));
  dir_->Write("r1.utf8.txt", "");
  // Read-only, so that writing fails even though the hook answers the question with yes.
  SetFileAttributesW(WidePathOf(Path("r1.utf8.txt")).c_str(), FILE_ATTRIBUTE_READONLY);
  FormMain->EditSrcFileName->SetText(Path("r1.txt"));
  FormMain->EditDestFileName->SetText(Path("r1.utf8.txt"));
  shown.clear();
  Click(FormMain->ButtonConvert);
  PumpUntil([&] { return !shown.empty() && !shown.back().question && IsWindowEnabled(HandleOf(*FormMain)); });
  // Made writable again, since Windows does not delete a read-only file and the folder has to be
  // cleared away.
  SetFileAttributesW(WidePathOf(Path("r1.utf8.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_FALSE(shown.empty());
  const std::string text = shown.back().text;
  // second is where line two starts and third the line break that ends it. If the text has no
  // break at all, npos + 1 wraps to 0 and third becomes npos, which the next assertion catches.
  const std::size_t second = text.find('\n') + 1, third = text.find('\n', second);
  ASSERT_NE(third, std::string::npos) << text;
  // The Japanese full stop takes three bytes in UTF-8, so the last three bytes of line two are
  // compared.
  EXPECT_EQ(text.substr(third - 3, 3), "。") << text;
}

// After a drop from another program (Explorer holds the foreground), the
// question is the foreground window, with the keyboard in it.
TEST_F(MainWindow, AQuestionAfterADropTakesTheKeyboardFromAnotherProgram) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION other{};
  // An array and not a pointer to a literal, because CreateProcessW may write into its command
  // line.
  wchar_t command[] = L"notepad.exe";
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &other));
  WaitForInputIdle(other.hProcess, 10000);
  HWND notepad = nullptr;
  // The window may not exist at the first tries and the request for the foreground may be refused,
  // so both are repeated until the other program really holds it.
  PumpUntil([&] {
    notepad = FindWindowW(L"Notepad", nullptr);
    if (notepad) SetForegroundWindow(notepad);
    return notepad && GetForegroundWindow() == notepad;
  });
  // Without this the test would prove nothing: the question has to take the foreground from
  // another program.
  ASSERT_EQ(GetForegroundWindow(), notepad);

  dir_->Write("fg1.txt", std::string_view("\xFF\xFE\x31\x00", 4));
  dir_->Write("fg2.txt", std::string_view("\xFF\xFE\x32\x00", 4));
  // Only fg1 has a destination already, so the question speaks of one file and the drop has a
  // reason to ask.
  dir_->Write("fg1.utf8.txt", "old");
  SetMessageBoxHook(nullptr);
  bool foreground = false, keyboard = false;
  std::string question;
  SetMessageBoxWindowHook([&](HWND box, const MessageBoxCall& call) {
    if (call.question) {
      question = call.text;
      // Once the box is up and the system has settled who has the keys.
      RunLater([&, box] {
        foreground = GetForegroundWindow() == box;
        // The focus may be on the box itself or on one of its buttons, and both count as having
        // the keyboard.
        keyboard = GetFocus() && (GetFocus() == box || IsChild(box, GetFocus()));
        // Sent to whatever has the focus, as a real key would be. Esc answers no, which is why
        // fg1.utf8.txt must still hold "old" at the end.
        PostKeyNow(GetFocus() ? GetFocus() : box, VK_ESCAPE, false);
      });
    } else {
      PostKeyTo(box, VK_RETURN, false);
    }
  });
  IDataObject* data = NewFileDrop({Path("fg1.txt"), Path("fg2.txt")});
  DWORD effect = DROPEFFECT_COPY;
  IDropTarget* target = DropTargetOf(*FormMain);
  target->DragEnter(data, 0, {0, 0}, &effect);
  effect = DROPEFFECT_COPY;
  target->Drop(data, 0, {0, 0}, &effect);
  data->Release();
  PumpUntil([&] { return !question.empty() && IsWindowEnabled(HandleOf(*FormMain)); });
  TerminateProcess(other.hProcess, 0);
  WaitForSingleObject(other.hProcess, 10000);
  CloseHandle(other.hThread);
  CloseHandle(other.hProcess);
  EXPECT_EQ(question, "変換後ファイルが 1 個すでにあります。上書きしますか？");
  EXPECT_TRUE(foreground);
  EXPECT_TRUE(keyboard);
  EXPECT_EQ(ReadFile(Path("fg1.utf8.txt")), "old");
}

// Files and folders other programs make show in the lists, but not while the
// window is busy converting (each new file would relist the folder); what
// changed meanwhile shows once it is not busy, and the selection stays.
TEST_F(MainWindow, TheListsFollowTheDirectoryOnceTheWindowIsNotBusy) {
  const auto listed = [](TCustomListBox* list, const std::string& text) {
    for (int i = 0; i < list->Count(); ++i)
      if (list->ItemText(i) == text) return true;
    return false;
  };
  FormMain->FileListBox->SetItemIndex(0);
  const std::string picked = FormMain->FileListBox->ItemText(0);
  dir_->Write("appeared.txt", "a\0");
  // Asserted, not expected: if the list does not follow the folder at all, the absence of new
  // files while busy would mean nothing.
  ASSERT_TRUE(PumpUntil([&] { return listed(FormMain->FileListBox, "appeared.txt"); }));

  FormMain->SetBusy(true);
  dir_->Write("while-busy.txt", "b\0");
  dir_->Mkdir("made-while-busy");
  // The condition is never true, so messages are handled for the full time, long enough for an
  // unwanted relisting to show itself.
  PumpUntil([] { return false; }, 500);
  EXPECT_FALSE(listed(FormMain->FileListBox, "while-busy.txt"));
  EXPECT_FALSE(listed(FormMain->DirectoryListBox, "made-while-busy"));
  FormMain->SetBusy(false);
  EXPECT_TRUE(PumpUntil([&] { return listed(FormMain->FileListBox, "while-busy.txt"); }));
  EXPECT_TRUE(PumpUntil([&] { return listed(FormMain->DirectoryListBox, "made-while-busy"); }));
  // Compared by name, not by index: files sorted in ahead of the picked one, such as appeared.txt,
  // move it down.
  EXPECT_EQ(FormMain->FileListBox->ItemText(FormMain->FileListBox->ItemIndex()), picked);

  for (const char* name : {"appeared.txt", "while-busy.txt"})
    DeleteFileW(WidePathOf(Path(name)).c_str());
  RemoveDirectoryW(WidePathOf(Path("made-while-busy")).c_str());
  EXPECT_TRUE(PumpUntil([&] { return !listed(FormMain->FileListBox, "appeared.txt"); }));
  FormMain->FileListBox->SetItemIndex(-1);
}

// A directory that went away is said in the error box (captioned, with the
// error icon and a full stop), the system's reason on its second line, and
// the window stays where it was.
TEST_F(MainWindow, ADirectoryThatWentAwayIsSaidInTheErrorBox) {
  const std::string gone = dir_->Mkdir("gone");
  // Looks the entry up by its text and gives -1 when it is not listed, which the wait below takes
  // as not there yet.
  const auto index_of_gone = [] {
    for (int i = 0; i < FormMain->DirectoryListBox->Count(); ++i)
      if (FormMain->DirectoryListBox->ItemText(i) == "gone") return i;
    return -1;
  };
  ASSERT_TRUE(PumpUntil([&] { return index_of_gone() >= 0; }));
  Focus(FormMain->DirectoryListBox);
  FormMain->DirectoryListBox->SetItemIndex(index_of_gone());
  // Removed only after its entry is selected, so that Enter asks for a directory that no longer
  // exists.
  ASSERT_TRUE(RemoveDirectoryW(WidePathOf(gone).c_str()));
  PressKey(VK_RETURN);
  ASSERT_EQ(boxes_.size(), 1u);
  const std::string reason = ReasonText(ENOENT);  // the system's, for a file not found
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(boxes_[0].text, ExceptionText("ディレクトリ「" + gone + "」に移動できません.\n" + reason));
  EXPECT_EQ(boxes_[0].icon, TMsgIcon::Error);
  EXPECT_EQ(boxes_[0].caption, "ソラネ");
  // The failed move must leave three things alone: the list's directory, the process's current
  // directory and the open window.
  EXPECT_EQ(FormMain->DirectoryListBox->Directory(), dir_->Path());
  EXPECT_EQ(CurrentDirectory(), dir_->Path());
  EXPECT_TRUE(FormMain->Visible());
}

// A path is shown with "\\" alone however it was typed: "/", or the yen
// sign, which is the separator on a Japanese keyboard (0x5C in the Japanese
// code page); a picked name's own "¥" stays a letter of that name.
TEST_F(MainWindow, PathsAreShownWithBackslashesAndATypedYenSignSeparates) {
  const std::string sub = dir_->Mkdir("typed");
  dir_->Write("typed\\y.txt", std::string_view("\xFF\xFE\x59\x00", 4));
  const std::string yen_name = dir_->Write("円¥記号.txt", std::string_view("\xFF\xFE\x5A\x00", 4));
  const struct {
    const char* typed;
    std::string said;
  } cases[] = {
      {"typed/missing.txt", "変換元ファイルを開けません。\n" + ReasonText(ENOENT) +
                                "\n変換元ファイル：" + sub + "\\missing.txt"},
      {"typed¥y.txt", "できました。\n変換後ファイル：" + sub + "\\y.utf8.txt"},
  };
  // Both typed names are relative, while the messages show them in full under the current
  // directory. "typed/missing.txt" appears as sub + "\missing.txt", and the yen sign in the second
  // name is read as a separator, which leads to y.txt in the same folder.
  for (const auto& c : cases) {
    boxes_.clear();
    Focus(FormMain->EditSrcFileName);  // the dialog manager selects its text
    TypeText(c.typed);
    Click(FormMain->ButtonConvert);
    PumpUntil([&] { return !boxes_.empty() && IsWindowEnabled(HandleOf(*FormMain)); });
    ASSERT_EQ(boxes_.size(), 1u) << c.typed;
    EXPECT_EQ(boxes_[0].text, c.said) << c.typed;
  }
  // "Y" is the content of typed\y.txt, so the typed yen sign really led to that file.
  EXPECT_EQ(ReadFile(sub + "\\y.utf8.txt"), "Y");
  boxes_.clear();
  // The same character, but in a name picked from the list: here it must reach the field unchanged
  // and be kept in the output's name too.
  FormMain->FileListBox->SelectName("円¥記号.txt");
  EXPECT_EQ(FormMain->EditSrcFileName->Text(), yen_name);
  Click(FormMain->ButtonConvert);
  PumpUntil([&] { return !boxes_.empty() && IsWindowEnabled(HandleOf(*FormMain)); });
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "できました。\n変換後ファイル：" + Path("円¥記号.utf8.txt"));
  EXPECT_EQ(ReadFile(Path("円¥記号.utf8.txt")), "Z");
  for (const std::string& made : {sub + "\\y.utf8.txt", Path("円¥記号.utf8.txt"), yen_name})
    DeleteFileW(WidePathOf(made).c_str());
  PumpUntil([] { return FormMain->FileListBox->Count() == 2; });
}

// A suite of its own on the same fixture. Googletest runs the inherited SetUpTestSuite once more
// before its first test, and SetUp and TearDown around each one.
class AboutWindow : public MainWindow {};

TEST_F(AboutWindow, ItClosesByEnterEscOkAndItsCloseBoxAndTheMainWindowWorksAgain) {
  // The form of the compiler's date and time with two spaces between them. A day below ten has a
  // space as its first digit, which is why the class there allows one.
  const std::regex stamp(
      "^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}  "
      "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$");
  EXPECT_TRUE(std::regex_match(FormAbout->LabelTime->Caption(), stamp)) << FormAbout->LabelTime->Caption();
  // Both keys and the button end with mrOk, Esc included; only the close box gives mrCancel.
  const struct {
    const char* how;
    std::function<void()> close;
    int result;
  } closers[] = {
      {"Esc", [] { PressKey(VK_ESCAPE); }, mrOk},
      {"Enter", [] { PressKey(VK_RETURN); }, mrOk},
      {"OK", [] { PostMessageW(HandleOf(FormAbout->OKButton), BM_CLICK, 0, 0); }, mrOk},
      {"close box", [] { PostMessageW(HandleOf(*FormAbout), WM_SYSCOMMAND, SC_CLOSE, 0); }, mrCancel},
  };
  for (const auto& c : closers) {
    bool seen = false;
    // Queued before the window is opened, because the SendMessage below does not return until the
    // modal window has closed. The task runs inside the modal loop, notes the state while the
    // window is open, then closes it.
    RunLater([&] {
      // While the window is open it must be visible, with the main window disabled and the focus
      // on OK; without that focus, keys would not test the right control.
      seen = FormAbout->Visible() && !IsWindowEnabled(HandleOf(*FormMain)) &&
             FormAbout->FocusedControl() == FormAbout->OKButton &&
             FormAbout->LabelTime->Caption() == BuildStamp();
      c.close();
    });
    // Chosen in the menu, as Alt+H A does.
    SendMessageW(HandleOf(*FormMain), WM_COMMAND, MAKEWPARAM(CommandIdOf(FormMain->About1), 0), 0);
    EXPECT_TRUE(seen) << c.how;
    EXPECT_EQ(FormAbout->ModalResult(), c.result) << c.how;
    EXPECT_FALSE(FormAbout->Visible()) << c.how;
    EXPECT_TRUE(IsWindowEnabled(HandleOf(*FormMain))) << c.how;
  }
}

TEST_F(AboutWindow, EveryLabelHoldsItsTextInsideThePanel) {
  const HWND about = HandleOf(*FormAbout);
  const int dpi = static_cast<int>(GetDpiForWindow(about));
  RECT client;
  GetClientRect(about, &client);
  EXPECT_EQ(client.right, MulDiv(336, dpi, 96));
  EXPECT_EQ(client.bottom, MulDiv(221, dpi, 96));
  const TRect panel = FormAbout->Panel1->Bounds();
  for (TLabel* label : {FormAbout->ProductName, FormAbout->Version, FormAbout->LabelNotice,
                        FormAbout->Label3, FormAbout->LabelGotoURL, FormAbout->Label1,
                        FormAbout->LabelTime}) {
    ExpectTextFits(label);
    const TRect bounds = label->Bounds();
    // In designed pixels, relative to the panel; the last two at the right and bottom must stay
    // free of text.
    EXPECT_LE(bounds.left + bounds.width, panel.width - 2) << label->Caption();
    EXPECT_LE(bounds.top + bounds.height, panel.height - 2) << label->Caption();
  }
  // The time stands right of its caption, not over it.
  const TRect caption = FormAbout->Label1->Bounds(), time = FormAbout->LabelTime->Bounds();
  EXPECT_LE(caption.left + caption.width, time.left);
}

TEST_F(AboutWindow, TheSupportAddressOpensInTheBrowserAndTheWindowStays) {
  std::vector<std::string> opened;
  // The hook takes the address in place of a browser, and true reports that it was opened.
  SetOpenUrlHook([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  bool stayed = false;
  // Queued first, since ShowModal returns only when the window closes, and closing it is this
  // task's last step.
  RunLater([&] {
    const HWND label = HandleOf(FormAbout->LabelGotoURL);
    // A click on a static control reaches its parent as WM_COMMAND: the control's id in the low
    // word, STN_CLICKED in the high word and its handle in lParam. The parent is asked for, since
    // it need not be the form.
    SendMessageW(GetParent(label), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(label), STN_CLICKED),
                 reinterpret_cast<LPARAM>(label));
    // Noted before the OK click, which closes the window itself.
    stayed = FormAbout->Visible();
    FormAbout->OKButton->Click();
  });
  FormAbout->ShowModal();
  // Cleared here because TearDown does not clear this hook, and it refers to the local vector.
  SetOpenUrlHook(nullptr);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], FormAbout->LabelGotoURL->Caption());
  // rfind from position 0 can only match at the very start, so this tests the prefix.
  EXPECT_EQ(opened[0].rfind("https://", 0), 0u);
}

// The program itself: each way of closing the main window ends it with 0.
TEST(SoraneExe, ClosingTheMainWindowEndsTheProgramWithZero) {
  std::string exe = SORANE_EXE_PATH;
  // Under Wine a path that begins with "/" belongs to the host system, whose root Wine offers as
  // drive Z:.
  if (sorane::test::UnderWine() && exe.front() == '/') exe = "Z:" + exe;
  TempDir home;
  for (const char* how : {"close box", "終了"}) {
    // Quoted, so that a space in the path does not end the program's name early.
    std::wstring command = L"\"" + WidePathOf(exe) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    sorane::test::JobChild process;
    ASSERT_TRUE(process.Start(command, WidePathOf(home.Path()).c_str(), &startup, FALSE)) << how;
    WaitForInputIdle(process.process(), 30000);
    HWND window = nullptr;
    PumpUntil([&] {
      // EnumWindows takes a plain function and one LPARAM, so the process id to look for and the
      // window found travel together in this struct.
      struct Search {
        DWORD pid;
        HWND found;
        static BOOL CALLBACK Visit(HWND hwnd, LPARAM data) {
          auto* s = reinterpret_cast<Search*>(data);
          DWORD pid = 0;
          GetWindowThreadProcessId(hwnd, &pid);
          // Matched by process and not by title, because this test's own main window has the same
          // caption. Returning false once a window is found stops the enumeration.
          if (pid == s->pid && IsWindowVisible(hwnd)) s->found = hwnd;
          return s->found == nullptr;
        }
      } search{process.id(), nullptr};
      EnumWindows(Search::Visit, reinterpret_cast<LPARAM>(&search));
      window = search.found;
      return window != nullptr;
    }, 30000);
    ASSERT_NE(window, nullptr) << how;
    EXPECT_EQ(WindowText(window), "Unicode(UCS-2) → ソラネ");
    if (std::string(how) == "close box") {
      PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
      // The control belongs to another process, so it is looked up by class and text among the
      // window's direct children instead of through the layer.
      const HWND exit_button = FindWindowExW(window, nullptr, L"Button", L"終了");
      ASSERT_NE(exit_button, nullptr);
      PostMessageW(exit_button, BM_CLICK, 0, 0);
    }
    // The exit code is read after each way of closing; a fresh process is started for each.
    EXPECT_EQ(process.Wait(30000), 0u) << how;
  }
  // The tests after this one want the keyboard back.
  PumpUntil([] {
    DWORD pid = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &pid);
    return pid == GetCurrentProcessId();
  }, 5000);
  Settle();
}

}  // namespace
